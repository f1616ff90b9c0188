/*
 * Holds the name table that turns breadcrumb categories into the text reports carry, and back
 * again through the templates in EnumText.h.
 */
#include "model/CrashBreadcrumbCategory.h"

namespace bramblet {

EnumNames<CrashBreadcrumbCategory> enumNames(CrashBreadcrumbCategory)
{
    using C = CrashBreadcrumbCategory;
    // A case and its text can differ, as with memory and "system.memory". A case without a row
    // makes enumText assert, or return an empty text where assertions are off.
    static constexpr EnumName<C> names[] = {
        {C::launch, "app.launch"},
        {C::lifecycle, "app.lifecycle"},
        {C::system, "system"},
        {C::memory, "system.memory"},
        {C::workspace, "workspace"},
        {C::view, "view"},
        {C::pane, "pane"},
        {C::service, "service"},
        {C::agent, "agent"},
        {C::terminal, "terminal"},
        {C::job, "job"},
        {C::worktree, "worktree"},
        {C::browser, "browser"},
        {C::device, "device"},
        {C::api, "api"},
        {C::gitSync, "git_sync"},
        {C::update, "update"},
        {C::config, "config"},
        {C::voice, "voice"},
        {C::notification, "notification"},
        {C::failure, "failure"},
        {C::activity, "activity"},
    };
    return names;
}

} // namespace bramblet
