// The user's MCP server definitions: reading ~/.claude.json, saving a server with a job, checking
// saved servers against the definitions as they are now, and a run's private server file.

#include "job_runner/UserMCPServers.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace bramblet;
using bramblet::test::TempDir;
namespace ums = bramblet::UserMCPServers;

namespace {

// Follows a server definition from the user's JSON to the file a run is given. load turns the JSON
// into definitions, fromUserServer makes the record saved with a job, resolve compares saved
// records with the current definitions, and writeMCPConfig writes the run's file. The saved record
// holds names of environment variables but no values, so the values have to come from the
// definitions at run time. The tests use temporary folders and small executable scripts, and no
// server is started.
std::optional<ums::Definitions> definitionsOf(const TempDir &dir, const QByteArray &json)
{
    // Each call writes the same file name again, so a test can change the definitions between
    // checks.
    return ums::load(dir.write(QStringLiteral("claude.json"), json));
}

TEST(UserMCPServersTest, LoadingIsLenientPerEntry)
{
    TempDir dir;
    // A missing file means no servers, while text that isn't JSON gives no value at all, so a
    // caller can tell "none configured" from "couldn't read". Valid JSON of the wrong shape counts
    // as no servers.
    EXPECT_EQ(ums::load(dir.filePath(QStringLiteral("missing.json"))), ums::Definitions());
    EXPECT_EQ(definitionsOf(dir, "{broken"), std::nullopt);
    EXPECT_EQ(definitionsOf(dir, "[1]"), ums::Definitions());
    EXPECT_EQ(definitionsOf(dir, R"({"mcpServers":[]})"), ums::Definitions());
    const auto loaded = definitionsOf(dir, R"({"mcpServers":{
        "db":{"command":" /usr/bin/db ","args":["-v",3],"env":{"A":"1","B":2},"headers":{"H":"x"}},
        "web":{"type":"http","url":"https://mcp.example/x","headers":{"Authorization":"Bearer t"},"env":{"K":"v"}},
        "odd":7}})");
    ASSERT_TRUE(loaded);
    // The entry "odd" is a number and is skipped without losing the two beside it.
    EXPECT_EQ(loaded->keys(), (QStringList{"db", "web"}));
    const ums::Server db = loaded->value(QStringLiteral("db"));
    EXPECT_TRUE(db.arguments.isEmpty());          // one number empties the list
    EXPECT_TRUE(db.environment.values.isEmpty()); // one number empties the table
    EXPECT_EQ(db.trimmedCommand(), QStringLiteral("/usr/bin/db"));
    const ums::Server web = loaded->value(QStringLiteral("web"));
    // Descriptions give a count in place of the contents. The checks below make sure that neither
    // the token nor the header's name gets into the text.
    EXPECT_EQ(web.headers.description(), QStringLiteral("1 hidden values"));
    EXPECT_FALSE(web.description().contains(QLatin1String("Bearer")));
    EXPECT_FALSE(web.description().contains(QLatin1String("Authorization")));
}

TEST(UserMCPServersTest, SavingAServerWithAJob)
{
    TempDir dir;
    const QString tool = dir.write(QStringLiteral("bin/tracker-mcp"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(tool).constData(), 0755);
    // One entry for each way a definition can be accepted or refused; the names come back in the
    // messages checked below.
    const auto definitions = *definitionsOf(dir, R"({"mcpServers":{
        "bare":{"command":" tracker-mcp ","args":["--stdio"],"env":{"B":"2","A":"1"}},
        "slash":{"command":"bin/tracker-mcp"},
        "abs":{"type":"stdio","command":"/opt/none"},
        "web":{"type":"sse","url":"https://x/sse"},
        "empty":{"type":"http","url":""},
        "caps":{"type":"STDIO","command":"x"},
        "none":{}}})");
    const QString path = dir.filePath(QStringLiteral("bin"));
    // The command has spaces around it and no folder. It is trimmed and then looked up in the
    // given PATH, which here is the single bin folder.
    const auto saved = std::get<JobMCPServer>(ums::fromUserServer(QStringLiteral("bare"), definitions, path));
    // The record holds the full program path, and of the environment only the names A and B. The
    // values 1 and 2 aren't saved.
    EXPECT_EQ(saved, (JobMCPServer{"bare", tool, {"--stdio"}, {"A", "B"}, std::nullopt}));
    // An absolute command needs no login PATH, and it is accepted although the test creates no
    // program there; resolve is where a missing program is noticed.
    EXPECT_EQ(std::get<JobMCPServer>(ums::fromUserServer("abs", definitions, std::nullopt)).command,
              QStringLiteral("/opt/none"));
    EXPECT_EQ(std::get<JobMCPServer>(ums::fromUserServer("web", definitions, path)).url,
              QStringLiteral("https://x/sse"));
    // std::get throws if a server comes back in place of an error, so an unexpected success fails
    // the test too.
    const auto message = [&](const char *name, const std::optional<QString> &loginPath) {
        return std::get<JobMCPServerError>(ums::fromUserServer(QString::fromLatin1(name), definitions, loginPath))
            .message();
    };
    EXPECT_EQ(message("slash", path),
              QStringLiteral("No program named bin/tracker-mcp on your login PATH, which slash starts"));
    // An unreadable login environment has its own message, so it isn't mistaken for a program that
    // isn't installed.
    EXPECT_EQ(message("bare", std::nullopt),
              QStringLiteral("Bramblet couldn't read your login environment to find tracker-mcp, which bare starts"));
    // An empty URL counts as no URL.
    EXPECT_EQ(message("empty", path), QStringLiteral("empty has neither a command nor a URL"));
    EXPECT_EQ(message("none", path), QStringLiteral("none has neither a command nor a URL"));
    // The type is compared with its case: "stdio" is accepted above, "STDIO" is not.
    EXPECT_EQ(message("caps", path), QStringLiteral("caps is a STDIO server. Bramblet passes stdio and HTTP servers."));
    EXPECT_EQ(message("gone", path), QStringLiteral("gone isn't configured"));
}

TEST(UserMCPServersTest, SavedServersMustStillMatch)
{
    TempDir dir;
    const QString tool = dir.write(QStringLiteral("tracker"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(tool).constData(), 0755);
    const JobMCPServer saved{"db", tool, {"-v"}, {"A"}, std::nullopt};
    // An empty string stands for success, so each check below compares one message.
    const auto failure = [&](const QByteArray &json) {
        const auto resolved = ums::resolve({saved}, definitionsOf(dir, json), QStringLiteral("job"));
        return std::holds_alternative<JobMCPServerError>(resolved) ? std::get<JobMCPServerError>(resolved).message()
                                                                   : QString();
    };
    // Same program, arguments and variable name as the saved record, with a different value for A.
    const QByteArray same = "{\"mcpServers\":{\"db\":{\"command\":\"" + tool.toUtf8() +
        "\",\"args\":[\"-v\"],\"env\":{\"A\":\"new value\"}}}}";
    EXPECT_EQ(failure(same), QString()); // values are never compared
    EXPECT_EQ(failure("{\"mcpServers\":{\"db\":{\"command\":\"" + tool.toUtf8() +
                      "\",\"args\":[\"-v\",\"-x\"],\"env\":{\"A\":\"1\"}}}}"),
              QStringLiteral("The db server's settings changed since you approved this job"));
    // One more variable name is a change, even though A is still there.
    EXPECT_EQ(failure("{\"mcpServers\":{\"db\":{\"command\":\"" + tool.toUtf8() +
                      "\",\"args\":[\"-v\"],\"env\":{\"A\":\"1\",\"B\":\"2\"}}}}"),
              QStringLiteral("The db server's settings changed since you approved this job"));
    EXPECT_EQ(failure("{bad"), QStringLiteral("Bramblet couldn't read the MCP servers in ~/.claude.json"));
    EXPECT_EQ(failure("{}"), QStringLiteral("db isn't configured"));
    // The definition still matches after this, so only the check for the program on disk can
    // refuse it.
    QFile::remove(tool);
    EXPECT_EQ(failure(same), QStringLiteral("db's program is no longer at ") + tool);
}

TEST(UserMCPServersTest, TheRunFileIsPrivateAndHoldsTheCurrentValues)
{
    TempDir dir;
    const QString tool = dir.write(QStringLiteral("tracker"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(tool).constData(), 0755);
    const auto definitions = definitionsOf(
        dir,
        "{\"mcpServers\":{\"db\":{\"command\":\"" + tool.toUtf8() +
            "\",\"args\":[\"a/b\"]},\"web\":{\"type\":\"http\",\"url\":\"https://x/mcp\"},"
            "\"mail\":{\"type\":\"http\",\"url\":\"https://m/mcp\",\"headers\":{\"Authorization\":\"Bearer t\"}}}}");
    // The mail record says nothing about headers, so the Authorization value expected below can
    // come only from the definitions.
    const QList<JobMCPServer> saved = {{"db", tool, {"a/b"}, {}, std::nullopt},
                                       {"web", std::nullopt, {}, {}, QStringLiteral("https://x/mcp")},
                                       {"mail", std::nullopt, {}, {}, QStringLiteral("https://m/mcp")}};
    // The folder doesn't exist yet; writeMCPConfig has to create it, and its mode is checked
    // below.
    const QString folder = dir.filePath(QStringLiteral("private"));
    const QString path = folder + QStringLiteral("/RUN.json");
    ums::writeMCPConfig(saved, QStringLiteral("job"), path, definitions);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file is a single line of JSON, with slashes in paths and URLs left unescaped.
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("\\/"));
    const QJsonObject servers = QJsonDocument::fromJson(bytes).object().value("mcpServers").toObject();
    // A stdio entry has args and env even when env is empty, while the web entry has neither env
    // nor headers.
    EXPECT_EQ(servers.value("db").toObject(),
              (QJsonObject{{"type", "stdio"}, {"command", tool}, {"args", QJsonArray{"a/b"}}, {"env", QJsonObject()}}));
    EXPECT_EQ(servers.value("web").toObject(), (QJsonObject{{"type", "http"}, {"url", "https://x/mcp"}}));
    EXPECT_EQ(servers.value("mail").toObject().value("headers").toObject().value("Authorization").toString(),
              QStringLiteral("Bearer t"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask removes the file type bits from st_mode. The file holds a bearer token, so only its
    // owner may read it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link planted where the folder goes is refused rather than followed.
    const QString planted = dir.filePath(QStringLiteral("planted"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), planted));
    // The link's target is made a real folder so that following the link would succeed; the
    // exception then comes from the link and not from a missing folder.
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    EXPECT_THROW(ums::writeMCPConfig(saved, QStringLiteral("job"), planted + QStringLiteral("/RUN.json"), definitions),
                 ums::Failure);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere/RUN.json"))));

    // A changed definition writes nothing.
    QFile::remove(path);
    // The exception is caught by hand because its text is checked too. The saved record has no
    // arguments while the definition has "a/b", and the word passed as the second argument ends
    // the message.
    try {
        ums::writeMCPConfig({{"db", tool, {}, {}, std::nullopt}}, QStringLiteral("action"), path, definitions);
        ADD_FAILURE() << "a changed server was written";
    } catch (const ums::Failure &failure) {
        EXPECT_EQ(failure.description(),
                  QStringLiteral("The db server's settings changed since you approved this action"));
    }
    // The file from the first write was removed above, so one found here would have come from the
    // refused call.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
