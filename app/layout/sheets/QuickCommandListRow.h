#pragma once

// One quick command of a service as a clickable line of the edit sheet's Commands tab: its icon,
// its name over its command, and a chevron. The row shows a copy; clicking it asks the presenter
// to open the command's own sheet.

#include "model/QuickCommand.h"

#include <QAbstractButton>

#include <functional>

namespace bramblet {

class Theme;

class QuickCommandListRow : public QAbstractButton {
    Q_OBJECT

public:
    QuickCommandListRow(Theme &theme, const QuickCommand &command, std::function<void()> onEdit,
                        QWidget *parent = nullptr);

    const QuickCommand &command() const { return m_command; }
    // The two lines as drawn: the name (or "Unnamed") and the command (or "No command").
    QString nameText() const;
    QString commandText() const;
    QColor nameColor() const;

    QSize sizeHint() const override;

    static constexpr int verticalPadding = 6;
    static constexpr int iconFrameWidth = 18;
    static constexpr int spacing = 10;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QuickCommand m_command;
};

} // namespace bramblet
