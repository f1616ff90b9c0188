// A profile folder with a token and the published port of a FakeApiServer, and handlers that use
// it, so a test calls tools as an agent would and reads what reached the "application".

#pragma once

#include "FakeApiServer.h"
#include "MCPHandlers.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

inline bramblet::mcp::ToolArguments argumentsOf(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

class McpApiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(profile.isValid());
        qputenv("BRAMBLET_API_TOKEN_FILE", tokenPath().toUtf8());
        qunsetenv("BRAMBLET_API_PORT");
        writeFile(tokenPath(), "0123abcd\n");
        writeFile(profile.filePath(QStringLiteral("api-port")), QByteArray::number(server.port()) + "\n");
    }
    void TearDown() override
    {
        qunsetenv("BRAMBLET_API_TOKEN_FILE");
        qunsetenv("BRAMBLET_API_PORT");
    }

    QString tokenPath() const { return profile.filePath(QStringLiteral("api-token")); }

    bramblet::mcp::MCPToolCallResult call(const char *tool, const char *arguments = "{}")
    {
        return handlers.handleToolCall(QString::fromLatin1(tool), argumentsOf(arguments));
    }
    QString textOf(const bramblet::mcp::MCPToolCallResult &result)
    {
        return result.content.size() == 1 ? result.content.first().text.value_or(QString()) : QStringLiteral("<items>");
    }

    QTemporaryDir profile;
    FakeApiServer server;
    bramblet::mcp::MCPHandlers handlers{bramblet::mcp::MCPHandlers::Options{QStringLiteral("AGENT-1"), std::nullopt}};
};
