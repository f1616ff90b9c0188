#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;

namespace bramblet {

class Theme;

// How a themed window is styled here: it takes the theme's palette (light or dark as the theme is)
// with a background colour of its owner's, and a decorated window whose flags were customised
// without a close button gets it back. The window manager draws the title bar, so there is no
// title-bar or toolbar styling to do.
namespace WindowStyling {

// Gives the window the theme's palette with `background` as its window colour. Sets nothing that
// already has the wanted value, so calling it again causes no change events.
void applyThemeToWindow(const Theme &theme, QWidget *window, const QColor &background);

// Puts a close button back on a decorated window that lost it; returns what it changed.
QStringList ensureCloseButton(QWidget *window);

// The diagnostic record about a window's close button, one line per fact.
QString closeButtonRecord(QWidget *window, const QString &event, const QStringList &changes);

} // namespace WindowStyling

// Styles whatever window a widget ends up in and keeps it styled: on arrival, whenever the theme
// changes and whenever the window is activated. Place it on any widget of a themed window's
// content (the settings window, the process manager). It writes the close-button record once
// when it first styles a window and once a second after that window first becomes active.
class ThemedWindowStyler : public QObject {
    Q_OBJECT

public:
    ThemedWindowStyler(QWidget *content, Theme &theme, std::function<QColor()> background,
                       std::function<void(QWidget *)> onWindow = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void restyle();
    void afterActivation();

    QPointer<QWidget> m_content;
    Theme &m_theme;
    std::function<QColor()> m_background;
    std::function<void(QWidget *)> m_onWindow;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_loggedWindow;
    bool m_hasLoggedAfterActivation = false;
    QStringList m_closeButtonChanges;
};

} // namespace bramblet
