/*
 * Holds one table with each section's stored name, title and icon, and answers all lookups from
 * it. Titles and icons are found by position, stored names through the enum text helpers that
 * enumNames() feeds.
 */
#include "settings/SettingsSection.h"

#include <array>

namespace bramblet {

namespace {

struct SectionRow {
    SettingsSection section;
    // The text kept in the interface state. If it is renamed, a section saved under the old name
    // opens as General.
    const char *name;
    const char *title;
    const char *icon;
};

// Rows must stand in the order of the enum, because sectionRow() uses the enum value as index:
// jobs has value 6 and is row 6, counted from 0. A row out of place would give a section another
// one's title and icon.
constexpr SectionRow kSectionRows[] = {
    {SettingsSection::general, "general", "General", "gearshape"},
    {SettingsSection::appearance, "appearance", "Appearance", "paintpalette"},
    {SettingsSection::notifications, "notifications", "Notifications", "bell.badge"},
    {SettingsSection::logPatterns, "logPatterns", "Log Patterns", "text.magnifyingglass"},
    {SettingsSection::agents, "agents", "Agents", "terminal"},
    {SettingsSection::browserAgents, "browserAgents", "Browser Agents", "globe"},
    {SettingsSection::jobs, "jobs", "Jobs", "clock.arrow.circlepath"},
    {SettingsSection::harnesses, "harnesses", "Harnesses", "puzzlepiece.extension"},
    {SettingsSection::shortcuts, "shortcuts", "Shortcuts", "command"},
    {SettingsSection::voice, "voice", "Voice", "mic"},
    {SettingsSection::sync, "sync", "Sync", "arrow.triangle.2.circlepath"},
    {SettingsSection::advanced, "advanced", "Advanced", "slider.horizontal.3"},
    {SettingsSection::experimental, "experimental", "Experimental", "flask"},
    {SettingsSection::about, "about", "About", "info.circle"},
};

const SectionRow &sectionRow(SettingsSection section)
{
    // There is no range check, so a new enum value needs its row here before it is used.
    return kSectionRows[static_cast<int>(section)];
}

} // namespace

EnumNames<SettingsSection> enumNames(SettingsSection)
{
    // Built once, on the first call, and sized from kSectionRows, so a new row needs no change
    // here.
    static const auto names = [] {
        std::array<EnumName<SettingsSection>, std::size(kSectionRows)> table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = {kSectionRows[i].section, kSectionRows[i].name};
        }
        return table;
    }();
    return names;
}

QString settingsSectionTitle(SettingsSection section)
{
    // The table's text is read as Latin-1, one character per byte; a title beyond ASCII would need
    // another conversion.
    return QString::fromLatin1(sectionRow(section).title);
}

QString settingsSectionIcon(SettingsSection section)
{
    return QString::fromLatin1(sectionRow(section).icon);
}

QList<SettingsSection> allSettingsSections()
{
    return enumCases<SettingsSection>();
}

SettingsSection settingsSectionFromStored(const std::optional<QString> &stored)
{
    if (!stored) {
        return SettingsSection::general;
    }
    return enumFromText<SettingsSection>(*stored).value_or(SettingsSection::general);
}

} // namespace bramblet
