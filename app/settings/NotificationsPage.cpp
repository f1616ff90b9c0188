// The Notifications page (which notices are posted) and the Log Patterns page (the global list of
// patterns that flag lines of service output).

#include "layout/sheets/LogPatternListView.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSwitch.h"

#include <QPointer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

using NS = Configuration::Settings;

// The member pointer picks the setting, so one function serves the plain on/off fields of
// NotificationSettings. Both closures copy it, which lets them outlive this call.
SettingsRow *notificationSwitchRow(SettingsPageContext &c, QWidget *page, const QString &title,
                                   std::optional<QString> detail, bool NotificationSettings::*field)
{
    return new SettingsRow(c.theme, title, std::move(detail),
                           boundSwitch(c.model, c.theme,
                                       {[field](const NS &s) { return s.notifications.*field; },
                                        [field](NS &s, bool v) { s.notifications.*field = v; }},
                                       page));
}

// Follows the master switch: dimmed while notifications are off, values kept.
template<class W>
W *followsNotifications(SettingsModel &model, W *widget)
{
    // followSettings() runs the lambda at once, so the widget starts in the right state. The
    // widget is its own owner here, which ends the connection before the captured pointer could
    // dangle. Disabling a group also disables the rows inside it, as Qt passes the state to child
    // widgets.
    followSettings(model, widget, [widget](const NS &s) { widget->setEnabled(s.notifications.enabled); });
    return widget;
}

} // namespace

// Builds three groups from top to bottom. The master switch is the one row not passed through
// followsNotifications(): if it were dimmed with the others, notifications could not be turned on
// again from here.
QWidget *makeNotificationsPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    QWidget *owner = page->content();
    SettingsModel &m = c.model;

    auto *general = new SettingsGroup(c.theme, QStringLiteral("General"), std::nullopt);
    addSettingsRows(
        c.theme, general,
        {notificationSwitchRow(c, owner, QStringLiteral("Notifications"), std::nullopt, &NotificationSettings::enabled),
         followsNotifications(m,
                              notificationSwitchRow(c, owner, QStringLiteral("Play sounds"), std::nullopt,
                                                    &NotificationSettings::playSounds))});
    page->addGroup(general);

    // The group as a whole follows the master switch, so its rows need no binding to it of their
    // own.
    auto *quick = followsNotifications(m, new SettingsGroup(c.theme, QStringLiteral("Quick Actions"), std::nullopt));
    addSettingsRows(c.theme, quick,
                    {notificationSwitchRow(c, owner, QStringLiteral("When an action succeeds"), std::nullopt,
                                           &NotificationSettings::notifyOnQuickActionSuccess),
                     notificationSwitchRow(c, owner, QStringLiteral("When an action fails"), std::nullopt,
                                           &NotificationSettings::notifyOnQuickActionFailure),
                     notificationSwitchRow(c, owner, QStringLiteral("When an action needs input"), std::nullopt,
                                           &NotificationSettings::notifyOnInputRequired)});
    page->addGroup(quick);

    // This setting sits directly in Settings and not in NotificationSettings, so the member
    // pointer of notificationSwitchRow() cannot name it and the getter and setter are written out.
    auto *agents = followsNotifications(m, new SettingsGroup(c.theme, QStringLiteral("Agents"), std::nullopt));
    agents->addRow(new SettingsRow(c.theme, QStringLiteral("When an agent is idle"),
                                   QStringLiteral("Shows a system notification when Claude finishes working."),
                                   boundSwitch(m, c.theme,
                                               {[](const NS &s) { return s.agentNotificationsEnabled; },
                                                [](NS &s, bool v) { s.agentNotificationsEnabled = v; }},
                                               owner)));
    page->addGroup(agents);
    return page;
}

QWidget *makeLogPatternsPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    // A fixed place on the page for the list view, which may be deleted and built again inside it.
    // It also owns the binding below.
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    page->addGroup(holder);
    SettingsModel &m = c.model;
    Theme &theme = c.theme;
    // Shared so that the refresh lambda, which is stored as a copyable std::function and cannot
    // change its own captures, can still replace the view. The QPointer inside starts out null.
    auto list = std::make_shared<QPointer<LogPatternListView>>();
    // The list view keeps its own copy; a list changed elsewhere builds it afresh.
    followSettings(m, holder, [&m, &theme, holder, layout, list](const NS &s) {
        // An edit made in the view comes back here through settingsChanged. When the view already
        // holds the same patterns it is kept, so it is not deleted in the middle of its own
        // callback. The null test comes first, so the first run builds a view even for an empty
        // list.
        if (*list && (*list)->patterns() == s.notifications.logPatterns) {
            return;
        }
        // On the first run this deletes a null pointer, which does nothing. Later it removes the
        // old view, and Qt takes a deleted widget out of its layout, so the new one does not end
        // up below it.
        delete list->data();
        *list = new LogPatternListView(
            theme, s.notifications.logPatterns, QStringLiteral("Global Log Patterns"),
            QStringLiteral("These patterns apply to all projects. Override at workspace or project level for "
                           "specific behavior."),
            [&m](const QList<LogPattern> &patterns) {
                // Replaces the whole stored list with the one the view reports; `patterns` is only
                // read during this call, so capturing it by reference is enough.
                m.edit([&](NS &next) { next.notifications.logPatterns = patterns; });
            },
            holder);
        layout->addWidget(list->data());
    });
    return page;
}

} // namespace bramblet
