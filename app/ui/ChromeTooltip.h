#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace bramblet {

class Theme;

// The themed tooltip of the view tabs: a small borderless window that hangs 4 pixels below its
// anchor, kept 4 pixels inside the anchor's window left and right. One serves the whole
// application, so at most one is visible; showing it for another anchor moves it there.
class ChromeTooltipWindow : public QWidget {
    Q_OBJECT

public:
    static ChromeTooltipWindow &shared();

    // Shows (or moves) the tooltip for the anchor. An anchor outside any visible window shows
    // nothing; the same text for the same anchor while visible changes nothing.
    void show(const QString &text, const Theme &theme, QWidget *anchor);
    // Hides the tooltip only when it belongs to this anchor.
    void hide(QWidget *anchor);

    QWidget *anchor() const { return m_anchor; }
    QString shownText() const { return m_text; }
    // How often the content was rebuilt; lets tests see that a repeat show did nothing.
    int contentBuilds() const { return m_builds; }

    static constexpr int fixedHeight = 24;
    static constexpr int horizontalPadding = 8;
    static constexpr int gap = 4;
    static constexpr int windowMargin = 4;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChromeTooltipWindow();

    QPointer<QWidget> m_anchor;
    QMetaObject::Connection m_anchorGone;
    QString m_text;
    QColor m_fill;
    QColor m_border;
    QColor m_textColor;
    int m_builds = 0;
};

// Attaches the chrome tooltip to a widget; the owner says when it shows. A show takes effect on
// the next turn of the event loop, so a request withdrawn before then shows nothing; a hide is
// immediate, and so is the hide when the anchor goes away.
class ChromeTooltipAnchor : public QObject {
    Q_OBJECT

public:
    ChromeTooltipAnchor(QWidget *anchor, Theme &theme);
    ~ChromeTooltipAnchor() override;

    void setText(const QString &text);
    void setShown(bool shown);
    bool isShown() const { return m_shown; }

private:
    void showIfStillWanted();

    QPointer<QWidget> m_anchor;
    Theme &m_theme;
    QString m_text;
    bool m_shown = false;
};

} // namespace bramblet
