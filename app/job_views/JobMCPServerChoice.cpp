/*
 * Holds which MCP servers are chosen and turns clicks into changes of that value.
 * loadUserServers() has to run before a server can be checked, because setServer() works from the
 * definitions it reads. Checking starts a coroutine that may wait for the login environment, and
 * its result comes back through a callback in check(). Two kinds of generation counter, one per
 * name and one for the choice, decide whether that result still counts. Changes to the list go
 * through writeServers(), which tells the host first and then the display.
 */
#include "job_views/JobMCPServerChoice.h"

#include "job_runner/JobLoginEnvironment.h"
#include "jobs/JobMCPServers.h"
#include "jobs/JobRunDetails.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bramblet {

namespace {

// Starts the check and lets it run on; the coroutine holds what it needs.
QCoro::Task<> runMCPServerCheck(QPointer<JobMCPServerChoice> choice, QString name, JobLoginEnvironment *login,
                                UserMCPServers::Definitions definitions,
                                std::function<void(std::variant<JobMCPServer, JobMCPServerError>)> done)
{
    // Only a command without a leading slash needs the PATH: `npx` waits for the login
    // environment, `/usr/bin/npx` doesn't. A missing definition or command skips the wait too. If
    // the environment has no PATH, `path` stays empty and fromUserServer() gets it that way.
    std::optional<QString> path;
    const auto found = definitions.constFind(name);
    if (found != definitions.constEnd()) {
        const std::optional<QString> command = found->trimmedCommand();
        if (command && !command->startsWith(u'/')) {
            const std::optional<JobEnvironment> environment = co_await login->load();
            // The choice may have been destroyed during the wait, in which case nobody is left to
            // take the result.
            if (!choice)
                co_return;
            if (environment && environment->contains(QStringLiteral("PATH")))
                path = environment->value(QStringLiteral("PATH"));
        }
    }
    done(UserMCPServers::fromUserServer(name, definitions, path));
}

} // namespace

JobMCPServerChoice::JobMCPServerChoice(Servers servers, QString harness, bool inWorktree, QString configPath,
                                       JobLoginEnvironment *login, QObject *parent)
    : QObject(parent)
    , m_servers(std::move(servers))
    , m_harness(std::move(harness))
    , m_inWorktree(inWorktree)
    , m_configPath(configPath.isEmpty() ? UserMCPServers::claudeConfigPath() : std::move(configPath))
    , m_login(login ? login : &JobLoginEnvironment::shared())
{}

// The saved list is kept when the harness changes, even to one that can't use it;
// offersEveryServer() exists for that case.
void JobMCPServerChoice::setHarness(const QString &harness)
{
    if (harness == m_harness)
        return;
    m_harness = harness;
    emit changed();
}

void JobMCPServerChoice::setInWorktree(bool inWorktree)
{
    if (inWorktree == m_inWorktree)
        return;
    m_inWorktree = inWorktree;
    emit changed();
}

bool JobMCPServerChoice::namesServers() const
{
    return harnessTakesChosenMCPServers(m_harness);
}

// The order of the tests matters: the harness outranks the worktree, and the worktree outranks the
// missing list, which there means no servers and not every server.
QString JobMCPServerChoice::detail() const
{
    if (!namesServers())
        return jobHarnessName(AgentType(m_harness)) + QStringLiteral(" loads every MCP server it is configured with.");
    if (m_inWorktree)
        return QStringLiteral("The run gets only the servers checked here, from your user settings in ~/.claude.json. "
                              "With none checked it gets none. A run stops when a server's settings change after the "
                              "action is saved.");
    if (!m_servers)
        return QStringLiteral(
            "Runs get every MCP server Claude Code loads in the folder, including the folder's .mcp.json.");
    return QStringLiteral("Runs get only the servers checked here, from your user settings in ~/.claude.json. "
                          "Bramblet saves each server's program, arguments, variable names and address with the job. "
                          "A run stops when a server's settings change after that.");
}

void JobMCPServerChoice::setChoice(Choice choice)
{
    if (choice == this->choice())
        return;
    // A check under way belongs to the choice it was started in.
    ++m_choiceGeneration;
    // No value means every server, while an empty list means none. Named is reached here only from
    // no value, so it starts with an empty list; going to `all` discards the saved servers, and
    // switching back doesn't restore them.
    writeServers(choice == Choice::named ? Servers(m_servers.value_or(QList<JobMCPServer>{})) : Servers());
}

QString JobMCPServerChoice::choiceTitle(Choice choice)
{
    return choice == Choice::all ? QStringLiteral("Every server Claude loads") : QStringLiteral("Only these");
}

void JobMCPServerChoice::loadUserServers()
{
    if (m_loaded)
        return;
    m_available = UserMCPServers::load(m_configPath);
    // Set even if the file couldn't be read, so a failed read isn't repeated. It must come before
    // the signal, because a redraw in answer to it calls this method again.
    m_loaded = true;
    emit changed();
}

QStringList JobMCPServerChoice::serverNames() const
{
    QStringList names;
    if (m_available)
        names = m_available->keys();
    // Saved names are added so that a server since removed from the user's settings still has a
    // row to uncheck.
    if (m_servers) {
        for (const JobMCPServer &server : *m_servers)
            names.append(server.name);
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    // unique() drops only neighbouring duplicates, so it depends on the sort above: b, a with
    // saved a, c becomes a, b, c.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<JobMCPServer> JobMCPServerChoice::savedServer(const QString &name) const
{
    if (!m_servers)
        return std::nullopt;
    for (const JobMCPServer &server : *m_servers) {
        if (server.name == name)
            return server;
    }
    return std::nullopt;
}

// Without definitions, whether not read yet or unreadable, there is nothing to compare with and so
// no warning.
std::optional<QString> JobMCPServerChoice::savedServerProblem(const JobMCPServer &saved) const
{
    if (!m_available)
        return std::nullopt;
    const auto found = m_available->constFind(saved.name);
    if (found == m_available->constEnd())
        return saved.name + QStringLiteral(" isn't configured");
    if (found->matchesJobServer(saved))
        return std::nullopt;
    return QStringLiteral("Its settings in ~/.claude.json changed after it was saved here. Uncheck and check it to "
                          "save them again.");
}

QString JobMCPServerChoice::savedServerLine(const JobMCPServer &saved)
{
    // Relies on the display text starting with the name and a separator of two characters: for
    // `files` the line starts at index 7.
    return mcpServerDisplayCommand(saved).mid(saved.name.size() + 2);
}

// The flag is true for an error and false for a plain remark. An unreadable file is reported even
// if saved servers give rows; the "No MCP servers" text needs the combined list to be empty.
std::optional<std::pair<QString, bool>> JobMCPServerChoice::listMessage() const
{
    if (!m_loaded)
        return std::nullopt;
    if (!m_available)
        return std::pair(QStringLiteral("Bramblet couldn't read the MCP servers in ~/.claude.json"), true);
    if (serverNames().isEmpty())
        return std::pair(QStringLiteral("No MCP servers in ~/.claude.json"), false);
    return std::nullopt;
}

void JobMCPServerChoice::setServer(const QString &name, bool checked)
{
    m_problem.reset();
    // Whatever a check of this name started earlier finds, this toggle decides now.
    const quint64 generation = ++m_toggleGenerations[name];
    if (!checked) {
        if (m_servers) {
            QList<JobMCPServer> list = *m_servers;
            list.removeIf([&name](const JobMCPServer &server) { return server.name == name; });
            writeServers(list);
        }
        emit changed();
        return;
    }
    // Nothing can be saved without a definition, so the signal just lets the display return the
    // box to its saved state.
    if (!m_available) {
        emit changed();
        return;
    }
    emit changed();
    check(name, generation, m_choiceGeneration, *m_available);
}

void JobMCPServerChoice::check(QString name, quint64 toggleGeneration, quint64 choiceGeneration,
                               UserMCPServers::Definitions definitions)
{
    // Counted before the task starts, since a check that needn't wait calls the callback within
    // the call below.
    ++m_pending;
    QPointer<JobMCPServerChoice> self(this);
    QCoro::Task<> task = runMCPServerCheck(
        self, name, m_login, std::move(definitions),
        [self, name, toggleGeneration, choiceGeneration](std::variant<JobMCPServer, JobMCPServerError> result) {
            if (!self)
                return;
            // Lowered before the test for a stale result, so dropped checks don't stay pending.
            --self->m_pending;
            // Checking a server makes its generation 1 and unchecking makes it 2; a late result
            // carrying 1 no longer matches and is dropped.
            const bool current = self->m_toggleGenerations.value(name) == toggleGeneration &&
                self->m_choiceGeneration == choiceGeneration;
            if (!current) {
                emit self->changed();
                return;
            }
            if (const auto *error = std::get_if<JobMCPServerError>(&result)) {
                self->m_problem = error->message();
                emit self->changed();
                return;
            }
            // In a worktree the rows show even without a list, so the first checked server may
            // have to create it.
            QList<JobMCPServer> list = self->m_servers.value_or(QList<JobMCPServer>{});
            list.removeIf([&name](const JobMCPServer &server) { return server.name == name; });
            list.append(std::get<JobMCPServer>(result));
            // Sorting keeps the saved order independent of which check finishes first.
            std::sort(list.begin(), list.end(),
                      [](const JobMCPServer &a, const JobMCPServer &b) { return a.name.compare(b.name) < 0; });
            self->writeServers(list);
        });
    // The continuation is empty because the result has already gone through the callback.
    QCoro::connect(std::move(task), this, [] {});
}

// The value is stored before either signal, so receivers that read servers() see the new list.
void JobMCPServerChoice::writeServers(Servers servers)
{
    m_servers = std::move(servers);
    emit serversChanged(m_servers);
    emit changed();
}

} // namespace bramblet
