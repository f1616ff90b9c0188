// Whether a run's conversation can still be continued, read from the agents' own files in a home
// folder of the test's own: a Claude Code conversation file under any project folder, a Codex
// session file found by its first line, other agents taken at their word, and ids that are no
// file name refused.

#include "job_runner/JobConversationCheck.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

TEST(JobConversationCheck, FollowsTheAgentsOwnFiles)
{
    TempDir home;
    home.write(QStringLiteral(".claude/projects/-srv-shop/3f1c9a2e-claude.jsonl"), "{}\n");
    home.write(QStringLiteral(".claude/projects/-srv-shop/elsewhere/deeper.jsonl"), "{}\n");
    home.write(QStringLiteral(".claude/stray.jsonl"), "{}\n");
    home.write(QStringLiteral(".codex/sessions/2026/12/19/rollout-2026-12-19-7a7a.jsonl"),
               R"({"type":"session_meta","payload":{"id":"7a7a"}})"
               "\n");
    home.write(QStringLiteral(".codex/sessions/2026/12/19/rollout-renamed.jsonl"),
               R"({"type":"session_meta","payload":{"id":"b0b0"}})"
               "\n");
    struct Case {
        const char *name;
        const char *harness;
        const char *session;
        bool exists;
    };
    const Case cases[] = {
        {"a Claude conversation kept", "claude", "3f1c9a2e-claude", true},
        {"a Claude run whose agent never started", "claude", "0000-never", false},
        {"only directly under a project folder", "claude", "deeper", false},
        {"not beside the project folders", "claude", "stray", false},
        {"a Codex session named after it", "codex", "7a7a", true},
        {"a Codex session found by its first line", "codex", "b0b0", true},
        {"a Codex run without a session file", "codex", "c1c1", false},
        {"another agent", "gemini", "anything", true},
        {"an id that climbs out", "claude", "../../.claude/projects/-srv-shop/3f1c9a2e-claude", false},
        {"an id with a folder", "claude", "-srv-shop/3f1c9a2e-claude", false},
        {"no id", "gemini", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jobConversationExists(QString::fromLatin1(c.harness), QString::fromLatin1(c.session), home.path()),
                  c.exists)
            << c.name;
}
