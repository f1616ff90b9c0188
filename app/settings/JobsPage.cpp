// The Jobs page: the job worktrees no item uses any more, through the job runner's port.

#include "settings/LeftoverWorktrees.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "ui/SettingsPage.h"

namespace bramblet {

QWidget *makeJobsPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    if (c.ports.jobs) {
        page->addGroup(new LeftoverWorktreesGroup(c.theme, *c.ports.jobs, c.ports.ask));
    }
    return page;
}

} // namespace bramblet
