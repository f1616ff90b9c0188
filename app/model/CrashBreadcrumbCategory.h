#pragma once

// The closed set of crash-report breadcrumb categories. A breadcrumb carries its category as the
// case's text ("app.launch", "git_sync"), which the crash-report service groups and filters by, so
// callers pick a case rather than spell the text. It sits with the records rather than with the
// crash reporter so that the lowest areas (services, processes) can name one too.

#include "model/EnumText.h"

namespace bramblet {

enum class CrashBreadcrumbCategory {
    launch,
    lifecycle,
    system,
    memory,
    workspace,
    view,
    pane,
    service,
    agent,
    terminal,
    job,
    worktree,
    browser,
    device,
    api,
    gitSync,
    update,
    config,
    voice,
    notification,
    failure,
    activity,
};

EnumNames<CrashBreadcrumbCategory> enumNames(CrashBreadcrumbCategory);

} // namespace bramblet
