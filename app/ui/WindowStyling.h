#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;

namespace bramblet {

class Theme;

// How a themed window is styled. The look the program wants is a window drawn in the theme's
// colours, light or dark as the theme is, with the title bar kept out of the content's way. On
// Linux the window manager draws the decorations, so only these steps have an effect here:
//
//   - the background colour and the light or dark palette (applyThemeToWindow);
//   - a frameless window never shows a title (it has no title bar to show one in);
//   - the close button: a window whose flags were customised without a close button gets it back.
//
// The rest are deliberate no-ops, kept as calls so every window is styled through the same steps:
//   - a transparent title bar, a hidden title and no title-bar separator on decorated windows
//     (the window manager owns the title bar);
//   - content extending under the title bar (the client area is all the content there is);
//   - the empty compact toolbar that makes room for macOS window buttons (there are none).
namespace WindowStyling {

// Gives the window the theme's palette with `background` as its window colour. Sets nothing that
// already has the wanted value, so calling it again causes no change events.
void applyThemeToWindow(const Theme &theme, QWidget *window, const QColor &background);

// The title-bar steps; see above for what they mean here.
void applyTransparentTitleBar(QWidget *window);
void installEmptyToolbar(QWidget *window);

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

    QWidget *styledWindow() const { return m_window; }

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
