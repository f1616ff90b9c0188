// The Git Sync page: versioning of the profile folder with git, its remote, the last sync and a
// sync on demand. The remote is taken when committed (Return or leaving the field), since every
// change of it sets the synchronisation up again.

#include "config/ConfigurationManager.h"
#include "model/Error.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsDecisions.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "state/StateAccess.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

using GS = Configuration::Settings;

QColor syncErrorRed(const Theme &t)
{
    return t.isLight() ? QColor(0xB9, 0x1C, 0x1C) : QColor(0xEF, 0x44, 0x44);
}

// The page's own state while it lives: a sync started here and its failure.
struct SyncPageState : QObject {
    // Set before a run starts and cleared when it ends. While it holds, the button is disabled and
    // a click is ignored, so this page starts no second sync beside the first.
    bool isSyncing = false;
    // The failure of the last run started from this page. While set, it is shown in place of the
    // stored lastSyncError.
    std::optional<QString> syncError;
    // Redraws the page from the settings and this state. It is filled in only after the widgets it
    // captures exist, and must be set before anything calls it.
    std::function<void()> changed;
};

// The page is held weakly, because it can be destroyed while the sync is awaited. After the wait
// neither model nor state is touched unless the page is still there.
QCoro::Task<> runSyncFromPage(QPointer<SyncPageState> page, SettingsModel *model, AppState *state)
{
    std::optional<QString> failure;
    try {
        co_await configManagerOf(*state).syncNow();
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }
    if (!page) {
        co_return;
    }
    // After a failure the working copy is left alone here, and the message reaches the page
    // through syncError.
    if (!failure) {
        // The stored outcome (date, error, count) comes into the working copy.
        model->setSettings(configManagerOf(*state).configuration().settings);
    }
    // Both fields are set before changed() runs, so one redraw drops "Syncing…" and shows the new
    // error, or clears it when failure is empty.
    page->syncError = failure;
    page->isSyncing = false;
    page->changed();
}

} // namespace

QWidget *makeSyncPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    QWidget *owner = page->content();
    SettingsModel &m = c.model;
    AppState &state = m.state();
    auto *pageState = new SyncPageState;
    // Parented to the page's content, the state dies with it. That is what empties the QPointer
    // held by a sync still running.
    pageState->setParent(owner);

    auto *group = new SettingsGroup(c.theme, QStringLiteral("Git Sync"), std::nullopt);
    group->addRow(new SettingsRow(
        c.theme, QStringLiteral("Version configuration with Git"), std::nullopt,
        boundSwitch(m, c.theme,
                    {[](const GS &s) { return s.gitSync.enabled; }, [](GS &s, bool v) { s.gitSync.enabled = v; }},
                    owner)));

    auto *remote = new SettingsTextField(c.theme, QStringLiteral("git@example.com:you/bramblet-config.git"),
                                         m.settings().gitSync.remoteUrl.value_or(QString()), true, false, false, owner);
    remote->setObjectName(QStringLiteral("gitRemote"));
    remote->setFixedWidth(280);
    auto *remoteRow = new SettingsRow(c.theme, QStringLiteral("Remote"),
                                      QStringLiteral("Leave empty for local-only versioning."), remote);
    auto *remoteProblem = new ThemedLabel(c.theme, {}, systemFont(11), [](const Theme &t) { return syncErrorRed(t); });
    remoteProblem->setObjectName(QStringLiteral("gitRemoteProblem"));
    remoteProblem->setWrapping(true);
    remoteProblem->setContentsMargins(14, 0, 14, 10);
    remoteProblem->hide();
    // A text that gitRemoteProblem objects to stays in the field under its message, and the stored
    // remote is unchanged. An accepted text is stored as typed, without trimming.
    const auto commitRemote = [&m, remote, remoteProblem] {
        const QString typed = remote->text();
        if (const std::optional<QString> why = gitRemoteProblem(typed)) {
            remoteProblem->setText(*why);
            remoteProblem->show();
            return;
        }
        remoteProblem->hide();
        // An empty field is stored as none rather than as an empty string.
        m.edit([&](GS &s) { s.gitSync.remoteUrl = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed); });
    };
    QObject::connect(remote, &SettingsTextField::submitted, owner, commitRemote);
    QObject::connect(remote, &SettingsTextField::focusChanged, owner, [commitRemote](bool focused) {
        if (!focused) {
            commitRemote();
        }
    });

    auto *syncControl = new QWidget;
    auto *syncRowLayout = new QHBoxLayout(syncControl);
    syncRowLayout->setContentsMargins(0, 0, 0, 0);
    syncRowLayout->setSpacing(8);
    auto *busy = new ThemedLabel(c.theme, QStringLiteral("Syncing…"), systemFont(11),
                                 [](const Theme &t) { return t.textSecondary(); });
    QPushButton *syncNow = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Sync Now"));
    syncNow->setObjectName(QStringLiteral("syncNow"));
    syncRowLayout->addWidget(busy);
    syncRowLayout->addWidget(syncNow);
    // The blank detail is replaced by the status text in changed().
    auto *syncRow = new SettingsRow(c.theme, QStringLiteral("Sync"), QStringLiteral(" "), syncControl);

    auto *errorRow = new ThemedLabel(c.theme, {}, systemFont(12), [](const Theme &t) { return syncErrorRed(t); });
    errorRow->setObjectName(QStringLiteral("gitSyncError"));
    errorRow->setWrapping(true);
    errorRow->setContentsMargins(14, 10, 14, 10);

    // These rows show only while sync is enabled. remoteProblem is listed to get its place under
    // the remote row, but changed() never shows it: that is left to commitRemote.
    QList<QWidget *> dependent = {new SettingsDivider(c.theme), remoteRow, remoteProblem, new SettingsDivider(c.theme),
                                  syncRow};
    // Kept out of the list above, since this divider and the error row also need an error to show.
    auto *errorDivider = new SettingsDivider(c.theme);
    for (QWidget *w : dependent) {
        group->addRow(w);
    }
    group->addRow(errorDivider);
    group->addRow(errorRow);

    QPointer<SyncPageState> weakState(pageState);
    QObject::connect(syncNow, &QPushButton::clicked, owner, [weakState, &m, &state] {
        if (!weakState || weakState->isSyncing) {
            return;
        }
        // The flag must be set before the coroutine starts. A sync that ended without waiting
        // would clear it first, and setting it afterwards would leave the page busy for good.
        weakState->isSyncing = true;
        weakState->syncError.reset();
        weakState->changed();
        runSyncFromPage(weakState, &m, &state);
    });

    pageState->changed = [&m, pageState, dependent, remoteProblem, remote, busy, syncNow, syncRow, errorDivider,
                          errorRow] {
        const GS &s = m.settings();
        for (QWidget *w : dependent) {
            if (w != remoteProblem) {
                w->setVisible(s.gitSync.enabled);
            }
        }
        // This comes before the reload below, so switching sync off also lets a refused text be
        // replaced by the stored remote.
        if (!s.gitSync.enabled) {
            remoteProblem->hide();
        }
        // The stored remote does not overwrite a text being typed, nor a refused one still shown
        // with its message. isHidden() is asked because isVisible() is also false when just a
        // parent is hidden.
        if (!remote->isFocused() && remoteProblem->isHidden()) {
            const QString stored = s.gitSync.remoteUrl.value_or(QString());
            if (remote->text() != stored) {
                remote->setText(stored);
            }
        }
        busy->setVisible(pageState->isSyncing);
        // The stored remote counts here, not the text in the field. With local-only versioning
        // there is none, so the button stays disabled.
        syncNow->setEnabled(!pageState->isSyncing && s.gitSync.remoteUrl && !s.gitSync.remoteUrl->isEmpty());
        syncRow->detailLabel()->setText(gitSyncStatusText(s.gitSync, QDateTime::currentDateTimeUtc()));
        const std::optional<QString> error = pageState->syncError ? pageState->syncError : s.gitSync.lastSyncError;
        errorRow->setText(error ? QStringLiteral("⚠ ") + *error : QString());
        errorDivider->setVisible(s.gitSync.enabled && error.has_value());
        errorRow->setVisible(s.gitSync.enabled && error.has_value());
    };
    // Connected last, because the callback calls changed, and calling an empty std::function
    // throws.
    followSettings(m, owner, [pageState](const GS &) { pageState->changed(); });
    page->addGroup(group);
    return page;
}

} // namespace bramblet
