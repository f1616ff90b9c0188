#pragma once

// The toolbar button of the announcement on show: an info symbol and the title, hidden while there
// is none. A click opens a popover with the title, the text, "Dismiss" and, when the announcement
// has an allowed link, a button that opens it in the default browser (the link rule is checked
// again before it opens).

#include "shell/ServerMessages.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

#include <functional>

namespace bramblet {

class Theme;

class ServerMessageButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;

    ServerMessageButton(ServerMessages &messages, Theme &theme, QWidget *parent = nullptr);

    // How links leave the application; the desktop's handler by default.
    void setOpenUrl(std::function<void(const QUrl &)> open) { m_openUrl = std::move(open); }
    QFrame *popover() const { return m_popover; }
    bool isShowingPopover() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refresh();
    void togglePopover();
    void closePopover();

    ServerMessages &m_messages;
    Theme &m_theme;
    QPointer<QFrame> m_popover;
    std::function<void(const QUrl &)> m_openUrl;
    bool m_hovered = false;
};

} // namespace bramblet
