#pragma once

// The call an action makes, as the action sheet of the job editor sets it up: a program Bramblet
// runs with fixed arguments ("Command"), or a tool on an MCP server from ~/.claude.json ("MCP
// Tool"), with a preview filled from an example item. Every edit is written into the action at
// once through onChanged; the sheet keeps the three texts (program, environment names, arguments)
// and reads the checks here to decide whether the action can be saved.

#include "job_runner/JobProcessEnvironment.h"
#include "job_runner/UserMCPServers.h"
#include "jobs/JobItem.h"
#include "model/Job.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

class QVBoxLayout;

namespace bramblet {

class JobClosingCalls;
class SettingsMenuPicker;
class SettingsTextField;
class Theme;

class JobActionCallFields : public QWidget {
    Q_OBJECT

public:
    // The verdict on a typed program: the full path the call runs, or the sentence shown in red.
    struct ProgramCheck {
        enum class Kind { found, problem } kind = Kind::problem;
        QString text;
        bool operator==(const ProgramCheck &) const = default;
    };
    // None while a bare name waits for the login PATH.
    static std::optional<ProgramCheck> programProblem(const QString &typed, const std::optional<QString> &loginPath,
                                                      bool loginRead, const QStringList &workspaceFolders);
    // Pretty-printed with sorted keys and plain slashes; "{}" when it can't be written.
    static QString argumentsText(const QJsonObject &arguments);
    // An object, or the problem: not JSON, or not an object. Empty text is an empty object.
    static std::variant<QJsonObject, QString> parseArguments(const QString &text);
    // "{url}, {path}, {text}, {fields.count}": {text} only for run actions, no text fields.
    static QString placeholderList(const JobAction &action, const Job &job);
    // The servers offered: stdio and http ones (and untyped), the call's own, sorted, "" first.
    static QStringList serverOptions(const std::optional<UserMCPServers::Definitions> &servers, const QString &current);
    // Why the saved server can't be used as saved; none when it can or nothing is known.
    static std::optional<QString> savedServerProblem(const std::optional<UserMCPServers::Definitions> &servers,
                                                     const JobMCPCall &call);
    // The saved server's command line or address, with its variable names after a middle dot.
    static QString savedServerLine(const JobMCPServer &server);

    struct Inputs {
        JobAction action;
        QString programText;
        QString environmentText;
        QString argumentsText;
        std::optional<QString> loginPath;
        bool loginRead = false;
        Job job;
        QStringList workspaceFolders;
        std::optional<JobItem> exampleItem;
    };
    struct Services {
        // Every change of the action and the sheet's three texts.
        std::function<void(const Inputs &inputs)> onChanged;
        // Reads ~/.claude.json's servers; empty: UserMCPServers::load of the user's file.
        std::function<std::optional<UserMCPServers::Definitions>()> loadServers;
        // The login environment, for a server started by a bare program name.
        std::function<QCoro::Task<std::optional<JobEnvironment>>()> loadEnvironment;
        QPointer<JobClosingCalls> calls; // for the preview; null: no preview
    };

    JobActionCallFields(Theme &theme, Inputs inputs, Services services, QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    // The login PATH arrived (or its read failed).
    void setLogin(const std::optional<QString> &loginPath, bool loginRead);

    // The rows' actions, as the controls call them.
    void chooseForm(JobCall::Form form);
    void setProgramText(const QString &text);
    void setArgument(int index, const QString &text);
    void addArgument();
    void removeArgument(int index);
    void setTextInput(std::optional<JobCallTextInput> input);
    void setEnvironmentText(const QString &text);
    void setTool(const QString &tool);
    void setArgumentsText(const QString &text);
    void chooseServer(const QString &name);
    std::optional<QString> serverProblem() const { return m_serverProblem; }

private:
    // Deferred work: it reaches the view only through `self`.
    static QCoro::Task<> chooseServerTask(QPointer<JobActionCallFields> self, QString name, quint64 choice);
    void applyProgramText();
    void changed(bool rebuild);
    void rebuild();
    QWidget *preview();

    Theme &m_theme;
    Inputs m_inputs;
    Services m_services;
    std::optional<UserMCPServers::Definitions> m_servers;
    bool m_serversRead = false;
    std::optional<QString> m_serverProblem;
    quint64 m_serverChoice = 0; // the newest choice wins
    QVBoxLayout *m_column;
};

} // namespace bramblet
