#pragma once

// The content of the settings window: a sidebar of the fourteen sections (188 pixels, on
// `chrome`), a hairline, and the detail column with the selected section's title above its page.
// Pages are built the first time their section is chosen and kept while the window lives, so a
// page's own state (a recorder, a sheet) survives switching away and back. Escape closes the
// window while it is the active window and no key recorder records.

#include "settings/SettingsSection.h"

#include <QAbstractButton>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace bramblet {

class SettingsModel;
class Theme;
class ThemedLabel;
class SettingsPorts;

// One row of the sidebar: the section's icon and title, 28 pixels high, on `selection` when
// selected and `hover` while the pointer is over it.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    SettingsSidebarRow(Theme &theme, SettingsSection section, QWidget *parent = nullptr);

    SettingsSection section() const { return m_section; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    static constexpr int rowHeight = 28;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    SettingsSection m_section;
    bool m_selected = false;
    bool m_hovered = false;
};

class SettingsView : public QWidget {
    Q_OBJECT

public:
    // The ports stay owned by the caller and outlive the view.
    SettingsView(SettingsModel &model, Theme &theme, SettingsPorts &ports, QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsModel &model() const { return m_model; }
    SettingsSection shownSection() const { return m_shown; }
    // The page of a section, built on demand.
    QWidget *page(SettingsSection section);
    QWidget *currentPage() const;
    SettingsSidebarRow *sidebarRow(SettingsSection section) const { return m_rows.value(section); }
    ThemedLabel *headerLabel() const { return m_header; }
    // Builds every page now (the benchmark's open with all pages).
    void buildAllPages();

    static constexpr int sidebarWidth = 188;
    static constexpr int contentWidth = 780;
    static constexpr int minimumContentHeight = 640;
    static constexpr int sidebarTopInset = 44;
    static constexpr int headerHeight = 40;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showSection(SettingsSection section);

    SettingsModel &m_model;
    Theme &m_theme;
    SettingsPorts &m_ports;
    QMap<SettingsSection, SettingsSidebarRow *> m_rows;
    QMap<SettingsSection, QWidget *> m_pages;
    QStackedWidget *m_stack;
    ThemedLabel *m_header;
    SettingsSection m_shown = SettingsSection::general;
    bool m_filterInstalled = false;
};

} // namespace bramblet
