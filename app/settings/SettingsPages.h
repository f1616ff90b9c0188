#pragma once

// One builder per settings page. Each returns a widget owned by `parent`, bound to the working
// copy of the context's model.

#include <QList>

class QWidget;

namespace bramblet {

struct SettingsPageContext;
class SettingsRow;
class SettingsGroup;
class Theme;

QWidget *makeGeneralPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeNotificationsPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeLogPatternsPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeAgentsPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeExperimentalPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeAdvancedPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeAboutPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeJobsPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeHarnessesPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeSyncPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeShortcutsPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeAppearancePage(SettingsPageContext &context, QWidget *parent);
QWidget *makeBrowserAgentsPage(SettingsPageContext &context, QWidget *parent);
QWidget *makeVoicePage(SettingsPageContext &context, QWidget *parent);

// Adds rows to a group with a divider between consecutive ones.
void addSettingsRows(Theme &theme, SettingsGroup *group, const QList<QWidget *> &rows);

} // namespace bramblet
