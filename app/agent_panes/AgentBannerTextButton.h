#pragma once

// The flat text button of the agent pane's banners and covers: a 24-pixel rounded rectangle in the
// control colour that turns to the hover colour, with a stronger title, under the pointer.

#include "ui/HoverButton.h"

#include <functional>

namespace bramblet {

class Theme;

class AgentBannerTextButton : public HoverButton {
    Q_OBJECT

public:
    AgentBannerTextButton(Theme &theme, const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

} // namespace bramblet
