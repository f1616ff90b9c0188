/*
 * Loads a harness file chosen for import, turns it down when it can't be used, and spells out its
 * commands as labelled groups of text. readHarnessForImport loads and checks the definition;
 * harnessImportCommandGroups builds the groups from a definition. Words of a command are quoted
 * for a shell first and made visible by visibleCommandText last. Nothing is run here and no state
 * is kept between calls.
 */
#include "settings/HarnessImport.h"

#include "agents/AgentLaunchPreparation.h"
#include "agents/HarnessRegistry.h"

#include <QFileInfo>

#include <QRegularExpression>

namespace bramblet {

namespace {

bool isDisguising(char32_t c)
{
    // Bidirectional marks, embeddings, overrides and isolates reorder what a reader sees.
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
        return true;
    }
    // The categories add what the ranges above leave out, such as newline, tab and zero-width
    // space (U+200B). An ordinary space is in none of them and stays as it is.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph;
}

QString commandLine(const QString &binary, const QStringList &arguments)
{
    QStringList words{shellQuoteArgument(binary)};
    for (const QString &argument : arguments) {
        words.append(shellQuoteArgument(argument));
    }
    return visibleCommandText(words.join(u' '));
}

void addGroup(QList<HarnessCommandGroup> &groups, const QString &label, const QStringList &lines)
{
    if (!lines.isEmpty()) {
        groups.append({label, lines});
    }
}

} // namespace

QString visibleCommandText(const QString &text)
{
    QString shown;
    for (char32_t c : text.toUcs4()) {
        if (isDisguising(c)) {
            shown += QStringLiteral("\\u{") + QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0') + u'}';
        } else {
            shown += QString::fromUcs4(&c, 1);
        }
    }
    return shown;
}

QList<HarnessCommandGroup> harnessImportCommandGroups(const HarnessDefinition &d, const QString &loginShell)
{
    QList<HarnessCommandGroup> groups;
    groups.append({QStringLiteral("Agent"), {visibleCommandText(shellQuoteArgument(d.binary))}});
    if (d.install) {
        // The install text is a whole shell script, so it is quoted as the single argument after
        // -c and not split into words.
        addGroup(groups, QStringLiteral("Install (from the setup sheet)"),
                 {visibleCommandText(shellQuoteArgument(loginShell) + QStringLiteral(" -l -c ") +
                                     shellQuoteArgument(*d.install))});
    }
    if (d.session) {
        // An argument list the harness leaves out gives no lines, and addGroup then drops the
        // group with its label.
        const auto line = [&](const std::optional<QStringList> &arguments) {
            return arguments ? QStringList{commandLine(d.binary, *arguments)} : QStringList{};
        };
        addGroup(groups, QStringLiteral("New session with an ID"), line(d.session->assign));
        addGroup(groups, QStringLiteral("Resume"), line(d.session->resume));
        addGroup(groups, QStringLiteral("Fork"), line(d.session->fork));
        addGroup(groups, QStringLiteral("Continue latest"), line(d.session->continueLatest));
    }
    if (d.mcp) {
        QStringList lines{commandLine(d.binary, d.mcp->add)};
        if (d.mcp->list) {
            lines.append(commandLine(d.binary, *d.mcp->list));
        }
        if (d.mcp->remove) {
            lines.append(commandLine(d.binary, *d.mcp->remove));
        }
        addGroup(groups, QStringLiteral("Register Bramblet's MCP server"), lines);
    }
    QStringList actions;
    for (const HarnessDefinition::QuickAction &action : d.actions.value_or(QList<HarnessDefinition::QuickAction>())) {
        QString line;
        if (action.menu) {
            line = *action.menu + QStringLiteral(" › ");
        }
        // With menu "Git", name "Commit" and text "/commit" the line reads "Git › Commit:
        // /commit". It isn't shell-quoted, as the text is typed into the agent.
        actions.append(visibleCommandText(line + action.name + QStringLiteral(": ") + action.send));
    }
    addGroup(groups, QStringLiteral("Quick actions (typed into the agent)"), actions);
    return groups;
}

std::optional<QString> harnessImportProblem(const HarnessDefinition &definition, const QString &fileName)
{
    if (definition.binary.isEmpty()) {
        return fileName + QStringLiteral(" has no \"binary\", so it can't run an agent.");
    }
    // The id names the file the harness is copied to: letters, digits, ".", "_" and "-", not
    // starting with a dot, so it can never reach another folder or hide.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    // The first class needs one character and leaves out the dot, so an empty id and ".hidden"
    // fail, as does "a/b" on its slash.
    if (!plainName.match(definition.id).hasMatch()) {
        return fileName +
            QStringLiteral(": the id \"%1\" can't be used as a file name; use letters, digits, "
                           "\".\", \"_\" and \"-\".")
                .arg(visibleCommandText(definition.id));
    }
    return std::nullopt;
}

std::variant<HarnessDefinition, QString> readHarnessForImport(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    auto loaded = HarnessRegistry::loadDefinition(path);
    if (const auto *error = std::get_if<HarnessRegistry::LoadError>(&loaded)) {
        return fileName + QStringLiteral(": ") + visibleCommandText(error->reason);
    }
    HarnessDefinition definition = std::get<HarnessDefinition>(std::move(loaded));
    // The problem text already names the file, so it goes back without the prefix a load error
    // gets above.
    if (const std::optional<QString> problem = harnessImportProblem(definition, fileName)) {
        return *problem;
    }
    return definition;
}

} // namespace bramblet
