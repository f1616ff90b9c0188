#pragma once

// What a run offers outside its own page: the entries the jobs pages put into their menu for the run
// they show ("Open Conversation", "Changes", "Show Output", "Open in Sidebar"), each computed from the
// run as it stands when the menu opens, and the opening of a run's changes that the run page's link
// row shares. Whether the run's folder lies in a git repository comes from the page store: until its
// walk (off the GUI thread) has answered, "Changes" waits hidden in its place and shows once a
// repository is found, so an open menu never stalls on the disk.

#include "jobs/JobRun.h"
#include "model/Job.h"

#include <functional>

class QMenu;

namespace bramblet {

struct JobRunPageContext;

// Adds the run's entries to `menu`; "Show Output" calls `showOutput`.
void addJobRunCommands(QMenu &menu, JobRunPageContext &context, const Job &job, const JobRun &run,
                       std::function<void()> showOutput);

// Opens the file drawer's Review Changes tab of the run's folder, named after the folder (the
// drawer titles it "Changes: " and the name). Nothing opens for a folder inside a job worktree, nor for a worktree that
// is gone or may not be opened now.
void openJobRunChanges(const JobRunPageContext &context, const JobRun &run);

} // namespace bramblet
