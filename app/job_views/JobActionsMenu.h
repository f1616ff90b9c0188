#pragma once

// The job actions menu as entries of a QMenu: the entries come from jobActionsMenu(), the effects
// go through the job operations and the one start rule (JobConfirmation.h). A job is looked up
// again by id when an entry acts, so an entry never changes an older copy of it.

#include "job_views/JobsPageModels.h"

#include <functional>

class QMenu;

namespace bramblet {

class JobOperations;

// The entries' inputs for the job as it stands now.
JobMenuInput jobMenuInput(JobOperations &operations, const Job &job, bool includesRunNow);

// Adds the entries; `onStarted` receives a run that Run Now or Test Run started (also after the
// review), `onDelete` asks for the deletion.
void addJobActions(QMenu *menu, JobOperations &operations, const QList<JobMenuEntry> &entries, const QUuid &jobId,
                   std::function<void(const JobRun &)> onStarted, std::function<void()> onDelete);

// What an entry does, for menus and tests alike.
void performJobMenuEntry(JobOperations &operations, const JobMenuEntry &entry, const QUuid &jobId,
                         std::function<void(const JobRun &)> onStarted, std::function<void()> onDelete);

} // namespace bramblet
