#pragma once

// The Appearance page's own controls: a theme's miniature, an accent's round swatch, and the
// page's groups, which are built again from the working copy and the state's workspaces and
// views whenever what they show changes (after the event that changed it has returned).

#include "model/AccentID.h"
#include "model/Configuration.h"
#include "model/ThemeColors.h"
#include "ui/RedrawBurst.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

namespace bramblet {

class SettingsMenuPicker;
class SettingsModel;
class Theme;

// 34 by 24 pixels of a theme's chrome, header, hairline, pane and accent bands inside its
// popover border, corners of radius 3.
class ThemeSwatch : public QWidget {
    Q_OBJECT

public:
    explicit ThemeSwatch(const ThemeColors &colors, QWidget *parent = nullptr);

    static constexpr int width = 34;
    static constexpr int height = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColors m_colors;
};

// A 16-pixel circle of the accent with 3 pixels around it; the theme's own accent is a ring with
// a dot. The selected swatch is ringed in the text colour.
class AccentSwatch : public QAbstractButton {
    Q_OBJECT

public:
    AccentSwatch(Theme &theme, AccentID accent, QColor themeAccent, bool isLightTheme, bool isSelected,
                 QWidget *parent = nullptr);

    AccentID accent() const { return m_accent; }
    bool isSelected() const { return m_selected; }
    QColor faceColor() const;

    static constexpr int side = 22;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    AccentID m_accent;
    QColor m_themeAccent;
    bool m_isLightTheme;
    bool m_selected;
};

class AppearanceGroups : public QWidget {
    Q_OBJECT

public:
    AppearanceGroups(SettingsModel &model, Theme &theme, QWidget *parent = nullptr);
    ~AppearanceGroups() override;

    const QList<QWidget *> &groups() const { return m_groups; }

    // What the groups show of the settings; they are built again only when it differs.
    struct Key {
        QString theme;
        QList<ThemeDefinition> customThemes;
        ThemeAssignments assignments;
        AccentID accent = AccentID::themeDefault;
        TerminalFontSettings font;
        bool operator==(const Key &) const = default;
    };

signals:
    void rebuilt();

private:
    void scheduleRebuild();
    void rebuild();
    void addThemeGroups(const Configuration::Settings &s);
    void addWorkspaceGroups(const Configuration::Settings &s);
    void addAccentGroup(const Configuration::Settings &s);
    void addFontGroup(const Configuration::Settings &s);
    SettingsMenuPicker *themePicker(const Configuration::Settings &s, const QUuid &id, bool viewPicker);

    SettingsModel &m_model;
    Theme &m_theme;
    QList<QWidget *> m_groups;
    Key m_shownKey;
    RedrawBurst m_rebuildBurst{this, [this] { rebuild(); }};
};

} // namespace bramblet
