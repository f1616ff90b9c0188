#pragma once

// The close button of a drawer tab, in the top row and in the bottom section alike: an "xmark" on a
// hover square while its tab is selected or hovered, or the "not saved" dot while the tab holds
// edits that are not on disk and the pointer is elsewhere.

#include <QAbstractButton>

namespace bramblet {

class PressButtonStyle;
class Theme;

class DrawerTabCloseButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DrawerTabCloseButton(Theme &theme, QWidget *parent = nullptr);

    void setState(bool edited, bool tabHovered, bool tabSelected);
    // A tooltip of its own instead of "Close".
    void setFixedToolTip(const QString &text);
    bool showsDot() const { return m_edited && !m_tabHovered; }
    // Whether the "xmark" is drawn now.
    bool showsMark() const { return !showsDot() && (m_tabHovered || m_tabSelected); }

    static constexpr int side = 18;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    PressButtonStyle *m_press;
    QString m_toolTip;
    bool m_edited = false;
    bool m_tabHovered = false;
    bool m_tabSelected = false;
};

} // namespace bramblet
