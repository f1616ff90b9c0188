#pragma once

// The first-run page, shown in place of the view's panes while the profile's first launch is at
// its welcome stage: a greeting, every built-in theme as a clickable miniature of the window (dark
// and light in two groups), and the two ways on, the guided tour or straight to work. A chosen
// theme is applied and saved at once, so the whole window changes while the page is up. The arrow
// keys move the theme through the grid; Return starts the tour, or skips it from the skip button.

#include "model/ThemeDefinition.h"

#include <QAbstractButton>
#include <QScrollArea>

#include <functional>
#include <optional>

namespace bramblet {

class AppState;
class Theme;
class WelcomeButton;
class WelcomeThemeTile;

class WelcomeView : public QScrollArea {
    Q_OBJECT

public:
    enum class Focus { themes, skip };

    struct Actions {
        // Default: the guide's own operations on the state.
        std::function<void()> beginTour;
        std::function<void()> skipTour;
    };

    WelcomeView(AppState &state, Theme &theme, Actions actions = {}, QWidget *parent = nullptr);

    // The id of the theme in use: the settings' theme when it names one, else graphite.
    QString currentThemeID() const;
    const QList<ThemeDefinition> &darkThemes() const { return m_dark; }
    const QList<ThemeDefinition> &lightThemes() const { return m_light; }
    // Dark themes in rows of six, then light ones; a light row never continues a dark one.
    QList<QList<ThemeDefinition>> themeRows() const;

    void selectTheme(const ThemeDefinition &definition);
    void moveSelection(int offset);
    void moveSelectionByRow(int offset);
    void handleReturn();
    std::optional<Focus> focus() const;

    QList<WelcomeThemeTile *> tiles() const { return m_tiles; }
    QAbstractButton *tourButton() const;
    QAbstractButton *skipButton() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void apply(const ThemeDefinition &definition);
    void refreshSelection();
    bool handleKey(QKeyEvent *event);

    AppState &m_state;
    Theme &m_theme;
    Actions m_actions;
    QList<ThemeDefinition> m_dark, m_light;
    QList<WelcomeThemeTile *> m_tiles;
    QWidget *m_page;
    WelcomeButton *m_tour;
    WelcomeButton *m_skip;
};

// One theme on the welcome page: a miniature of the window drawn in that theme's colours, with the
// user's accent, and the theme's name under it. It never takes keyboard focus.
class WelcomeThemeTile : public QAbstractButton {
    Q_OBJECT

public:
    WelcomeThemeTile(ThemeDefinition definition, Theme &appTheme, QWidget *parent = nullptr);

    const ThemeDefinition &definition() const { return m_definition; }
    void setAccent(AccentID accent);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The colours the miniature is drawn in.
    const ThemeColors &tileColors() const { return m_colors; }
    // The terminal's green, or 98C379 when the palette has fewer than three colours.
    static QColor greenOf(const ThemeDefinition &definition);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ThemeDefinition m_definition;
    Theme &m_appTheme;
    ThemeColors m_colors;
    AccentID m_accent = AccentID::themeDefault;
    bool m_selected = false;
    double m_lift = 0;
};

// The page's two buttons: the prominent one filled with the accent, the plain one clear until
// hovered. Drawn at 80% while pressed.
class WelcomeButton : public QAbstractButton {
    Q_OBJECT

public:
    WelcomeButton(Theme &theme, bool prominent, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Theme &m_theme;
    bool m_prominent;
    bool m_hovered = false;
};

} // namespace bramblet
