// The Advanced page: the local API server (switch, port, status, agent set-up), the log lines
// kept per service, the configuration folder, and the backup of the whole configuration.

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
#include "state/AppState.h"
#include "state/InterfaceFlagStore.h"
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
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The "Status" row's control: the dot, the text, and "Retry" after a failure.
QWidget *apiServerStatus(SettingsPageContext &c, QWidget *owner)
{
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
    auto refresh = [&state, &model, &theme, dot, text, retry] {
        ApiServerControl *control = state.pieces() ? state.pieces()->apiServer() : nullptr;
        std::optional<QString> error = state.interfaceFlagStore().apiServerError();
        if (control && control->error()) {
            error = control->error();
        }
        const ApiServerStatusText status = apiServerStatusText(
            control && control->isRunning(), control && control->isStarting(), error, model.settings().mcp.port);
        dot->setColor(apiStatusColor(status.kind, theme.isLight()));
        text->setText(status.text);
        retry->setVisible(status.kind == ApiServerStatusText::Kind::failed);
    };
    QObject::connect(retry, &QPushButton::clicked, box, [&state] { state.neighbours().pieces->startAPIServer(state); });
    if (state.pieces() && state.pieces()->apiServer()) {
        ApiServerControl *control = state.pieces()->apiServer();
        QObject::connect(control, &ApiServerControl::serverChanged, box, refresh);
        QObject::connect(control, &ApiServerControl::errorChanged, box, refresh);
        QObject::connect(control, &ApiServerControl::startFinished, box, refresh);
    }
    QObject::connect(&state, &AppState::settingsChanged, box, refresh);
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
    SettingsNumberField *number = boundNumberField(c.model, c.theme, std::move(field), lower, upper, owner);
    number->setObjectName(name);
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SettingsRow(c.theme, title, std::move(detail), number));
    auto *note = new ThemedLabel(c.theme, {}, systemFont(11),
                                 [](const Theme &t) { return fixedColor(FixedColor::dangerRed, t.isLight()); });
    note->setObjectName(name + QStringLiteral("Problem"));
    note->setWrapping(true);
    note->setContentsMargins(14, 0, 14, 10);
    note->hide();
    column->addWidget(note);
    QObject::connect(number->lineEdit(), &QLineEdit::textChanged, note, [note, problem](const QString &typed) {
        const std::optional<QString> why = problem(typed);
        note->setText(why.value_or(QString()));
        note->setVisible(why.has_value());
    });
    return block;
}

SettingsGroup *mcpGroup(SettingsPageContext &c, QWidget *owner)
{
    SettingsModel &m = c.model;
    auto *group =
        new SettingsGroup(c.theme, QStringLiteral("MCP Integration"),
                          QStringLiteral("Lets AI agents (Claude Code, Codex, Copilot, pi) control Bramblet."));
    auto *port = committedNumberRow(
        c, owner, QStringLiteral("Port"), std::nullopt,
        {[](const AS &s) { return qint64(s.mcp.port); }, [](AS &s, qint64 v) { s.mcp.port = quint16(v); }},
        minimumApiPort, maximumApiPort, &apiPortProblem, QStringLiteral("apiPort"));
    auto *status = new SettingsRow(c.theme, QStringLiteral("Status"), std::nullopt, apiServerStatus(c, owner));
    auto *setup = new SettingsRow(
        c.theme, QStringLiteral("Manage agent setup"),
        QStringLiteral("At each launch, installs or updates the bramblet command and skill, each agent's MCP config "
                       "and the Claude Code hooks."),
        boundSwitch(
            m, c.theme,
            {[](const AS &s) { return s.mcp.managesAgentSetup; }, [](AS &s, bool v) { s.mcp.managesAgentSetup = v; }},
            owner));
    QList<QWidget *> dependent = {new SettingsDivider(c.theme), port, new SettingsDivider(c.theme), status,
                                  new SettingsDivider(c.theme), setup};
    group->addRow(new SettingsRow(
        c.theme, QStringLiteral("MCP API server"), std::nullopt,
        boundSwitch(m, c.theme, {[](const AS &s) { return s.mcp.enabled; }, [](AS &s, bool v) { s.mcp.enabled = v; }},
                    owner)));
    for (QWidget *w : dependent) {
        group->addRow(w);
    }
    followSettings(m, group, [dependent](const AS &s) {
        for (QWidget *w : dependent) {
            w->setVisible(s.mcp.enabled);
        }
    });
    return group;
}

SettingsGroup *logsGroup(SettingsPageContext &c, QWidget *owner)
{
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Logs"), std::nullopt);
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
    QObject::connect(show, &QPushButton::clicked, owner, [&state] {
        const FolderStorageManager *folder = state.configManager().folderStorage();
        const QString path = folder ? folder->configFolderPath() : state.settings().configFolderPath;
        state.neighbours().desktop->openUrl(QUrl::fromLocalFile(path));
    });
    auto *row = new SettingsRow(c.theme, QStringLiteral("Folder"), c.model.settings().configFolderPath, show);
    followSettings(c.model, row, [row](const AS &s) {
        if (row->detailLabel()) {
            row->detailLabel()->setText(s.configFolderPath);
        }
    });
    group->addRow(row);
    return group;
}

QCoro::Task<> reloadFromAdvancedPage(QPointer<QWidget> page, SettingsModel *model, AppState *state)
{
    co_await reloadAfterImport(*state);
    if (page) {
        model->setHeld(false);
    }
}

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
    if (answer != 0) {
        return;
    }
    AppState &state = c.model.state();
    try {
        importConfigurationFrom(state, *chosen);
    } catch (const std::exception &error) {
        c.ports.ask(ConfirmationRequest::forError(errorDescription(error)), c.theme);
        return;
    }
    state.neighbours().telemetry->track(QStringLiteral("config_imported"));
    c.model.setHeld(true);
    reloadFromAdvancedPage(owner, &c.model, &state);
}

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
    state.neighbours().telemetry->track(QStringLiteral("config_exported"));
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
                         SettingsPageContext here{*model, *theme, *ports};
                         runExport(here, owner);
                     });
    QObject::connect(importButton, &QPushButton::clicked, owner,
                     [ports = &c.ports, model = &c.model, theme = &c.theme, owner] {
                         SettingsPageContext here{*model, *theme, *ports};
                         runImport(here, owner);
                     });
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
