#pragma once

// Helpers the job runner's tests share: a harness registry with the shipped definitions and a few
// of the tests' own (Grok, OpenCode and plain-text agents), and the pinned agent programs.

#include "agents/HarnessRegistry.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <memory>

namespace bramblet::test {

// The shipped harnesses plus test definitions in a temporary user folder.
class TestHarnesses {
public:
    TestHarnesses()
    {
        m_dir.write(QStringLiteral("grok.json"), R"({"id":"grok","name":"Grok","binary":"grok",
            "headless":{"arguments":["--json"],"assign":["--session","{sessionId}"],
            "model":["--model","{model}"],"effort":["--effort={effort}"],"events":{"native":"grok"}}})");
        m_dir.write(QStringLiteral("opencode.json"), R"({"id":"opencode","name":"OpenCode","binary":"opencode",
            "headless":{"arguments":["run","--format","json"],"name":["--title","{jobName}"],
            "model":["-m","{model}"],
            "permissions":[{"id":"ask","name":"Ask","detail":"d","arguments":["--ask"]},
                           {"id":"all","name":"All","detail":"d","arguments":["--yes","--all"]}],
            "events":{"native":"opencode"}}})");
        m_dir.write(QStringLiteral("plain.json"), R"({"id":"plain","name":"Plain","binary":"plain",
            "headless":{"arguments":["--cwd={workingDirectory}","--schema={schemaFile}"],
            "prompt":["-p","{prompt}"],"events":{"format":"text"}}})");
        m_dir.write(QStringLiteral("interactive.json"), R"({"id":"interactive","name":"Interactive Only",
            "binary":"interactive"})");
        m_registry = std::make_unique<HarnessRegistry>(
            HarnessRegistry::Folders{HarnessRegistry::defaultFolders().bundled, m_dir.path()});
        m_registry->load();
    }
    const HarnessRegistry &registry() const { return *m_registry; }

private:
    TempDir m_dir;
    std::unique_ptr<HarnessRegistry> m_registry;
};

// A pinned agent program installed for the tests (tests/agent-programs), or empty.
inline QString pinnedAgentProgram(const QString &name)
{
    const QString path = QStringLiteral(BRAMBLET_AGENT_PROGRAMS_BIN "/") + name;
    return QFileInfo(path).isExecutable() ? path : QString();
}

} // namespace bramblet::test
