// The Advanced page: the local API server (switch, port, status, agent set-up), the log lines
// kept per service, the configuration folder, and the backup of the whole configuration.

#include "agent_panes/MCPInfoSheet.h"
#include "agents/MCPInstaller.h"
#include "config/ConfigurationManager.h"
#include "config/FolderStorageManager.h"
#include "model/ConfirmationRequest.h"
#include "model/Error.h"
#include "model/LogLineLimits.h"
#include "settings/ConfigurationTransfer.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsDecisions.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "state/InterfaceFlagStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/StatePieces.h"
#include "ui/FixedColor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsNumberField.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace bramblet {

namespace {

using AS = Configuration::Settings;

// Light themes get the darker shade of green or red, dark themes the brighter one. Starting and
// failed share the warning orange, so the status text and the Retry button have to tell those two
// apart.
QColor apiStatusColor(ApiServerStatusText::Kind kind, bool light)
{
    switch (kind) {
    case ApiServerStatusText::Kind::running:
        return light ? QColor(0x02, 0x68, 0x4A) : QColor(0x10, 0xB9, 0x81);
    case ApiServerStatusText::Kind::notRunning:
        return light ? QColor(0xB9, 0x1C, 0x1C) : QColor(0xEF, 0x44, 0x44);
    case ApiServerStatusText::Kind::starting:
    case ApiServerStatusText::Kind::failed:
        return fixedColor(FixedColor::warningOrange, light);
    }
    // Reached only by a value outside the enumerators; the result is then an invalid QColor. With
    // no default case, a compiler can warn when a new kind is not handled above.
    return {};
}

// The dot beside the status text.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(6, 6);
    }
    void setColor(const QColor &color)
    {
        m_color = color;
        // Storing the colour draws nothing by itself; this schedules the repaint that shows it.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        // The ellipse fills the widget's whole square, so the fixed size set in the constructor is
        // also the dot's diameter.
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The "Status" row's control: the dot, the text, and "Retry" after a failure.
QWidget *apiServerStatus(SettingsPageContext &c, QWidget *owner)
{
    // Builds the widgets once and leaves every later change to refresh, which reads the current
    // state afresh each time it runs. The box is the context of the connections, so they end when
    // it is destroyed.
    auto *box = new QWidget(owner);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *dot = new StatusDot;
    auto *text = new ThemedLabel(c.theme, {}, systemFont(12), [](const Theme &t) { return t.text(); });
    text->setObjectName(QStringLiteral("apiServerStatus"));
    QPushButton *retry = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Retry"));
    row->addWidget(dot);
    row->addWidget(text);
    row->addSpacing(2);
    row->addWidget(retry);
    AppState &state = c.model.state();
    SettingsModel &model = c.model;
    Theme &theme = c.theme;
    // This lambda outlives the call, so it captures the state, model and theme themselves and not
    // the context c, which is only known to last while the page is being built.
    auto refresh = [&state, &model, &theme, dot, text, retry] {
        // Looked up again on each run, since either the pieces or the server control can be null.
        // Without a control the server counts as neither running nor starting, and only the stored
        // error can be reported.
        ApiServerControl *control = piecesOf(state) ? piecesOf(state)->apiServer() : nullptr;
        std::optional<QString> error = interfaceFlagStoreOf(state).apiServerError();
        // The control's own error takes precedence over the one in the flag store, which is the
        // fallback.
        if (control && control->error()) {
            error = control->error();
        }
        const ApiServerStatusText status = apiServerStatusText(
            control && control->isRunning(), control && control->isStarting(), error, model.settings().mcp.port);
        dot->setColor(apiStatusColor(status.kind, theme.isLight()));
        text->setText(status.text);
        retry->setVisible(status.kind == ApiServerStatusText::Kind::failed);
    };
    QObject::connect(retry, &QPushButton::clicked, box,
                     [&state] { neighboursOf(state).pieces->startAPIServer(state); });
    // The control's signals can only be connected if it exists while the page is being built. The
    // settings and theme connections below do not depend on it.
    if (piecesOf(state) && piecesOf(state)->apiServer()) {
        ApiServerControl *control = piecesOf(state)->apiServer();
        QObject::connect(control, &ApiServerControl::serverChanged, box, refresh);
        QObject::connect(control, &ApiServerControl::errorChanged, box, refresh);
        QObject::connect(control, &ApiServerControl::startFinished, box, refresh);
    }
    QObject::connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, box, refresh);
    // The dot's colour is computed from the theme inside refresh, so a switch between light and
    // dark has to run it again.
    theme.follow(box, refresh);
    followSettings(model, box, [refresh](const AS &) { refresh(); });
    return box;
}

// A number field committed on Return or focus leaving, with a line under its row saying why a
// typed value is refused.
QWidget *committedNumberRow(SettingsPageContext &c, QWidget *owner, const QString &title, std::optional<QString> detail,
                            SettingsField<qint64> field, qint64 lower, qint64 upper,
                            std::optional<QString> (*problem)(const QString &), const QString &name)
{
    // The bound field does the committing, while the note below follows the raw text. A typed
    // value can therefore be explained as refused before Return is pressed or focus leaves.
    SettingsNumberField *number = boundNumberField(c.model, c.theme, std::move(field), lower, upper, owner);
    number->setObjectName(name);
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SettingsRow(c.theme, title, std::move(detail), number));
    auto *note = new ThemedLabel(c.theme, {}, systemFont(11),
                                 [](const Theme &t) { return fixedColor(FixedColor::dangerRed, t.isLight()); });
    // The note's name derives from the field's: "apiPort" gives "apiPortProblem". Renaming the
    // field renames both.
    note->setObjectName(name + QStringLiteral("Problem"));
    note->setWrapping(true);
    note->setContentsMargins(14, 0, 14, 10);
    note->hide();
    column->addWidget(note);
    // Runs on each change of the text, not only on commit. When problem returns nothing the note
    // is emptied and hidden, so it takes no room under a valid value.
    QObject::connect(number->lineEdit(), &QLineEdit::textChanged, note, [note, problem](const QString &typed) {
        const std::optional<QString> why = problem(typed);
        note->setText(why.value_or(QString()));
        note->setVisible(why.has_value());
    });
    return block;
}

// The installer of the bramblet-mcp this program ships, into the user's home.
MCPInstaller shippedMcpInstaller(const SettingsPorts &ports)
{
    // A fresh installer is made for each check and each install, so nothing learned by one call
    // carries over to the next.
    MCPInstaller::Options options;
    options.home = QDir::homePath();
    options.bundledBinary = ports.bundledMcpBinary;
    return MCPInstaller(options);
}

// "bramblet-mcp is out of date": shown while the server is on, the program does not manage the
// agent set-up, and the installed copy differs from the shipped one. Checked when the page is
// built, when either switch changes and after Install.
QWidget *mcpOutdatedRow(SettingsPageContext &c, QWidget *owner)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("mcpOutdated"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SettingsDivider(c.theme));
    QPushButton *install = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Install"), false, false, owner);
    install->setObjectName(QStringLiteral("installMcp"));
    // The text is filled in by update(), which uses the detail label without a null check, so this
    // row must keep having one.
    auto *row = new SettingsRow(c.theme, QStringLiteral("bramblet-mcp is out of date"), QString(), install);
    column->addWidget(row);
    // installError holds the last failure until an install succeeds. checkedFor holds the
    // {enabled, managesAgentSetup} pair of the last check and is empty before the first, so that
    // one is never skipped.
    struct OutdatedState {
        std::optional<QString> installError;
        std::optional<std::pair<bool, bool>> checkedFor;
    };
    // Shared ownership, because update and the click handler are separate closures that must see
    // the same error and the same last check.
    auto state = std::make_shared<OutdatedState>();
    SettingsModel &model = c.model;
    const SettingsPorts *ports = &c.ports;
    auto update = [block, row, state, ports, &model](bool force) {
        const AS &s = model.settings();
        const std::pair<bool, bool> switches{s.mcp.enabled, s.mcp.managesAgentSetup};
        // Settings changes unrelated to the two switches end here without comparing the binaries
        // again. Editing the port leaves the pair at, say, {true, false} and returns; turning the
        // server off makes it {false, false} and goes on.
        if (!force && state->checkedFor == switches) {
            return;
        }
        state->checkedFor = switches;
        // The binary comparison comes last, so it is skipped whenever either switch already rules
        // the notice out.
        const bool outdated =
            s.mcp.enabled && !s.mcp.managesAgentSetup && !shippedMcpInstaller(*ports).isBinaryUpToDate();
        QString notice = QStringLiteral("Bramblet's tools need the bramblet-mcp that comes with this version, and "
                                        "Bramblet doesn't update it while it doesn't manage the agent setup. Install "
                                        "it here, or copy it yourself: cp \"") +
            ports->bundledMcpBinary.value_or(QString()) + QStringLiteral("\" ~/.bramblet/bin/bramblet-mcp");
        // A failed install leaves the notice in place and adds its reason on a new line below the
        // instructions.
        if (state->installError) {
            notice += u'\n' + *state->installError;
        }
        row->detailLabel()->setText(notice);
        block->setVisible(outdated);
    };
    // Telemetry and the clearing of the old error come after installBinary(), so a throw skips
    // both and records the new error instead.
    QObject::connect(install, &QPushButton::clicked, owner, [state, ports, update, &model] {
        try {
            shippedMcpInstaller(*ports).installBinary();
            state->installError.reset();
            neighboursOf(model.state()).telemetry->track(QStringLiteral("mcp_installed"));
        } catch (const std::exception &error) {
            state->installError = QStringLiteral("Couldn't install it: ") + errorDescription(error);
        }
        // The switches have not changed, so an unforced update would return early. Forcing it
        // hides the block after a successful install or shows the error after a failed one.
        update(true);
    });
    followSettings(model, block, [update](const AS &) { update(false); });
    return block;
}

QWidget *mcpSetupCommandsRow(SettingsPageContext &c, QWidget *owner)
{
    QPushButton *show = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Show…"), false, false, owner);
    show->setObjectName(QStringLiteral("showMcpCommands"));
    AppState &state = c.model.state();
    Theme &theme = c.theme;
    QObject::connect(show, &QPushButton::clicked, owner, [&state, &theme, owner] {
        // The sheet's own close calls onDismiss, which closes its dialog.
        auto dialog = std::make_shared<QPointer<QDialog>>();
        // The close callback has to exist before the dialog does, so it holds a shared slot that
        // is filled once the sheet is presented. The QPointer in that slot turns null when the
        // dialog is destroyed, which makes a late call harmless.
        MCPInfoSheet *sheet = makeMCPInfoSheet(
            state, theme, true, {},
            [dialog] {
                if (*dialog) {
                    (*dialog)->close();
                }
            },
            nullptr);
        *dialog = sheet->presentAsSheet(owner);
    });
    return new SettingsRow(c.theme, QStringLiteral("Setup commands"),
                           QStringLiteral("The same changes as commands and JSON to copy, to make them yourself."),
                           show);
}

SettingsGroup *mcpGroup(SettingsPageContext &c, QWidget *owner)
{
    SettingsModel &m = c.model;
    auto *group =
        new SettingsGroup(c.theme, QStringLiteral("MCP Integration"),
                          QStringLiteral("Lets AI agents (Claude Code, Codex, Copilot, pi) control Bramblet."));
    // Settings fields work in qint64, while the port is stored as quint16. The cast keeps the
    // value only because the field's upper bound, maximumApiPort, limits what is committed; a
    // bound above 65535 would wrap.
    auto *port = committedNumberRow(
        c, owner, QStringLiteral("Port"), std::nullopt,
        {[](const AS &s) { return qint64(s.mcp.port); }, [](AS &s, qint64 v) { s.mcp.port = quint16(v); }},
        minimumApiPort, maximumApiPort, &apiPortProblem, QStringLiteral("apiPort"));
    // A port is a name, not an amount: "9847", never "9,847".
    if (auto *field = port->findChild<SettingsNumberField *>(QStringLiteral("apiPort"))) {
        field->setGrouping(false);
    }
    auto *status = new SettingsRow(c.theme, QStringLiteral("Status"), std::nullopt, apiServerStatus(c, owner));
    auto *setup = new SettingsRow(
        c.theme, QStringLiteral("Manage agent setup"),
        QStringLiteral("At each launch, installs or updates the bramblet command and skill, each agent's MCP config "
                       "and the Claude Code hooks."),
        boundSwitch(
            m, c.theme,
            {[](const AS &s) { return s.mcp.managesAgentSetup; }, [](AS &s, bool v) { s.mcp.managesAgentSetup = v; }},
            owner));
    // The list order is the order on the page. The out-of-date block has no divider before it here
    // because it contains its own, which disappears together with it.
    QList<QWidget *> dependent = {
        new SettingsDivider(c.theme), port,  new SettingsDivider(c.theme), status,
        new SettingsDivider(c.theme), setup, mcpOutdatedRow(c, owner),     new SettingsDivider(c.theme),
        mcpSetupCommandsRow(c, owner)};
    // The server switch is kept out of the dependent list: it has to stay visible while the server
    // is off, or there would be no way to turn it on again.
    group->addRow(new SettingsRow(
        c.theme, QStringLiteral("MCP API server"), std::nullopt,
        boundSwitch(m, c.theme, {[](const AS &s) { return s.mcp.enabled; }, [](AS &s, bool v) { s.mcp.enabled = v; }},
                    owner)));
    for (QWidget *w : dependent) {
        group->addRow(w);
    }
    // Showing the out-of-date block from here would override the result of its own check, so it is
    // skipped by object name. Changing that name in mcpOutdatedRow() means changing it here too.
    followSettings(m, group, [dependent](const AS &s) {
        for (QWidget *w : dependent) {
            // The out-of-date notice decides its own visibility, and only shows while the server is on.
            if (w->objectName() != u"mcpOutdated") {
                w->setVisible(s.mcp.enabled);
            }
        }
    });
    return group;
}

SettingsGroup *logsGroup(SettingsPageContext &c, QWidget *owner)
{
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Logs"), std::nullopt);
    // This row only changes the stored limit; it removes no log lines itself. Both bounds and the
    // refusal text come from the log line limits, so the field and its note must agree on the same
    // range.
    group->addRow(committedNumberRow(
        c, owner, QStringLiteral("Lines kept per project"), QStringLiteral("Older lines are removed to save memory."),
        {[](const AS &s) { return s.maxLogsPerProject; }, [](AS &s, qint64 v) { s.maxLogsPerProject = v; }},
        minimumLogLinesKept, maximumLogLinesKept, &logLinesProblem, QStringLiteral("logLines")));
    return group;
}

// The profile folder can only be shown: the storage always uses the folder it was opened on, so
// choosing another would store a path that nothing reads.
SettingsGroup *folderGroup(SettingsPageContext &c, QWidget *owner)
{
    AppState &state = c.model.state();
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Configuration Folder"), std::nullopt);
    QPushButton *show =
        SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Show in File Manager"), false, false, owner);
    show->setObjectName(QStringLiteral("showConfigFolder"));
    // The path is worked out at the click, not when the page is built. The folder the storage is
    // really using comes first; the path in the settings serves only when there is no folder
    // storage.
    QObject::connect(show, &QPushButton::clicked, owner, [&state] {
        const FolderStorageManager *folder = configManagerOf(state).folderStorage();
        const QString path = folder ? folder->configFolderPath() : settingsStoreOf(state).settings().configFolderPath;
        neighboursOf(state).desktop->openUrl(QUrl::fromLocalFile(path));
    });
    auto *row = new SettingsRow(c.theme, QStringLiteral("Folder"), c.model.settings().configFolderPath, show);
    // Keeps the shown path in step with the settings while the page is open.
    followSettings(c.model, row, [row](const AS &s) {
        if (row->detailLabel()) {
            row->detailLabel()->setText(s.configFolderPath);
        }
    });
    group->addRow(row);
    return group;
}

// The parameters are a QPointer and plain pointers, not the page context: a coroutine copies its
// parameters into its frame, but a reference to the caller's short-lived context would dangle
// after the first suspension.
QCoro::Task<> reloadFromAdvancedPage(QPointer<QWidget> page, SettingsModel *model, AppState *state)
{
    co_await reloadAfterImport(*state);
    // The page can be closed during the wait. The QPointer is then null and the model is left
    // alone.
    if (page) {
        model->setHeld(false);
    }
}

// Goes through choosing a file, confirming, importing and reloading, and stops at the first step
// that is cancelled or fails. Nothing is changed before the confirmation.
void runImport(SettingsPageContext &c, QWidget *owner)
{
    if (!c.ports.files) {
        return;
    }
    const std::optional<QString> chosen = c.ports.files->chooseOpenFile(owner, QStringLiteral("Import Configuration"));
    if (!chosen) {
        return;
    }
    const std::optional<int> answer = c.ports.ask(importConfirmationRequest(QFileInfo(*chosen).fileName()), c.theme);
    // Only button 0 goes ahead. A dismissed question gives an empty optional, which also compares
    // unequal to 0 and so counts as a refusal.
    if (answer != 0) {
        return;
    }
    AppState &state = c.model.state();
    try {
        importConfigurationFrom(state, *chosen);
    } catch (const std::exception &error) {
        // A failed import is reported and ends here, so it is not counted in telemetry and neither
        // holds the model nor starts a reload.
        c.ports.ask(ConfirmationRequest::forError(errorDescription(error)), c.theme);
        return;
    }
    neighboursOf(state).telemetry->track(QStringLiteral("config_imported"));
    // Must come before the reload starts. A QCoro task runs at once up to its first suspension, so
    // a reload that finished without waiting would release the hold first, and setting it
    // afterwards would leave the buttons disabled.
    c.model.setHeld(true);
    reloadFromAdvancedPage(owner, &c.model, &state);
}

// Unlike an import, this replaces none of the application's data, so it asks for no confirmation
// and needs neither hold nor reload. The telemetry event is sent only once the file has been
// written.
void runExport(SettingsPageContext &c, QWidget *owner)
{
    if (!c.ports.files) {
        return;
    }
    const std::optional<QString> chosen = c.ports.files->chooseSaveFile(owner, QStringLiteral("Export Configuration"),
                                                                        QStringLiteral("bramblet-config.json"));
    if (!chosen) {
        return;
    }
    AppState &state = c.model.state();
    try {
        exportConfigurationTo(state, *chosen);
    } catch (const std::exception &error) {
        c.ports.ask(ConfirmationRequest::forError(errorDescription(error)), c.theme);
        return;
    }
    neighboursOf(state).telemetry->track(QStringLiteral("config_exported"));
}

SettingsGroup *backupGroup(SettingsPageContext &c, QWidget *owner)
{
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Backup"), std::nullopt);
    QPushButton *exportButton =
        SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Export…"), false, false, owner);
    exportButton->setObjectName(QStringLiteral("exportConfiguration"));
    QPushButton *importButton =
        SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Import…"), false, false, owner);
    importButton->setObjectName(QStringLiteral("importConfiguration"));
    // The model, theme and ports outlive the window's pages.
    QObject::connect(exportButton, &QPushButton::clicked, owner,
                     [ports = &c.ports, model = &c.model, theme = &c.theme, owner] {
                         // The context is rebuilt for each click from the captured pointers, since
                         // the c passed to backupGroup() may be gone by then.
                         SettingsPageContext here{*model, *theme, *ports};
                         runExport(here, owner);
                     });
    QObject::connect(importButton, &QPushButton::clicked, owner,
                     [ports = &c.ports, model = &c.model, theme = &c.theme, owner] {
                         SettingsPageContext here{*model, *theme, *ports};
                         runImport(here, owner);
                     });
    // While the model is held, as during the reload after an import, both buttons are disabled. A
    // second import cannot start, nor can an export save a configuration that is still being
    // reloaded.
    QObject::connect(&c.model, &SettingsModel::heldChanged, importButton, [importButton, exportButton](bool held) {
        importButton->setEnabled(!held);
        exportButton->setEnabled(!held);
    });
    addSettingsRows(
        c.theme, group,
        {new SettingsRow(c.theme, QStringLiteral("Export"), QStringLiteral("Saves all configuration to one JSON file."),
                         exportButton),
         new SettingsRow(c.theme, QStringLiteral("Import"),
                         QStringLiteral("Replaces all current data with the file's contents."), importButton)});
    return group;
}

} // namespace

// The groups appear in the order they are added. The content widget is passed to each as owner: it
// is the context of the click handlers and the parent of the dialogs they open.
QWidget *makeAdvancedPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    QWidget *owner = page->content();
    page->addGroup(mcpGroup(c, owner));
    page->addGroup(logsGroup(c, owner));
    page->addGroup(folderGroup(c, owner));
    page->addGroup(backupGroup(c, owner));
    return page;
}

} // namespace bramblet
