#pragma once

// The sheet that connects the user's agent programs to the application's MCP server. The set-up
// page explains what agents can do and what Set Up changes, then runs the steps (the command, the
// skills, the registration with each agent program, the Claude Code hooks) off the GUI thread and
// shows each step's own outcome; a failed step keeps its message and a "Try Again" that runs that
// step alone. The manual page shows every change as a command or JSON to copy. The hook lines and
// their description name the port the application publishes, never a fixed one.

#include "agents/MCPInstaller.h"
#include "ui/ModalSheet.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class AppState;
class ChromeIconButton;
class ModalSheet;
class Theme;

// One command or JSON text with a copy button; the button shows a check mark for 1.5 seconds
// after a copy.
class CopyableText : public QWidget {
    Q_OBJECT

public:
    CopyableText(Theme &theme, const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    bool isCopied() const { return m_copied; }
    void copy();
    ChromeIconButton *copyButton() const { return m_button; }

    static constexpr int copiedMilliseconds = 1500;

private:
    void setCopied(bool copied);

    QString m_text;
    ChromeIconButton *m_button;
    bool m_copied = false;
    int m_copyRound = 0;
};

class MCPInfoSheet : public QWidget {
    Q_OBJECT

public:
    // The skills step comes from the skills installer: its manual step and its install, which
    // throws on failure. Absent: the application ships no skills and the step is left out.
    struct SkillsStep {
        MCPInstaller::SetupStep manual;
        std::function<void()> install;
    };

    struct Options {
        MCPInstaller::Options installer;
        QString claudeSettingsPath; // empty: ~/.claude/settings.json
        std::optional<SkillsStep> skills;
        bool startsWithManualSteps = false;
        std::function<void()> onEnable;
        std::function<void()> onDismiss;
    };

    // What one step of the last run gave. `step` is "binary", "skills", "agent-<id>" or "hooks".
    struct Outcome {
        QString step;
        QString title;
        bool ok = false;
        QString message;
        bool operator==(const Outcome &) const = default;
    };

    MCPInfoSheet(AppState &state, Theme &theme, Options options, QWidget *parent = nullptr);

    bool showsManualSteps() const { return m_showsManualSteps; }
    void setShowsManualSteps(bool shows);
    bool isInstalling() const { return m_installing; }
    QString installStatus() const { return m_status; }
    std::optional<QString> installError() const { return m_error; }
    QList<Outcome> outcomes() const { return m_outcomes; }
    bool hasFailedSteps() const;

    // The steps as the manual page shows them, the hooks naming the published port.
    QList<MCPInstaller::SetupStep> steps() const;
    // The set-up page's numbered rows: title and detail.
    QList<std::pair<QString, QString>> summaryRows() const;

    // "Set Up", and "Try Again" after the command or the skills failed: every step, in order.
    void startSetUp();
    // A failed step's "Try Again": that step alone.
    void retryStep(const QString &step);

    ModalSheet *sheet() const { return m_sheet; }
    // Shows the sheet as a window-modal dialog over `parent`'s window; the dialog owns the sheet.
    QDialog *presentAsSheet(QWidget *parent);

signals:
    // A run (whole or one step) ended.
    void runFinished();

private:
    struct Work;
    void rebuild();
    QWidget *setUpPage();
    QWidget *manualPage();
    void fillSetUpFooter();
    void fillManualFooter();
    void runQueue(QStringList queue, bool wholeRun);
    void finishRun(bool wholeRun);
    void record(const QList<Outcome> &outcomes);
    void turnOnServer(bool managesAgentSetup);
    QString hooksDetail() const;
    QString hooksText() const;
    std::optional<HarnessDefinition> harness(const QString &id) const;

    AppState &m_state;
    Theme &m_theme;
    Options m_options;
    bool m_showsManualSteps;
    bool m_installing = false;
    QString m_status;
    std::optional<QString> m_error;
    QList<Outcome> m_outcomes;
    bool m_enabled = false;
    QVBoxLayout *m_layout;
    QPointer<ModalSheet> m_sheet;
};

} // namespace bramblet

namespace bramblet {

// The sheet over the real installer: this user's home, the bramblet-mcp shipped beside the
// program, the registered harnesses. Callers: the settings window's MCP page (manual steps only),
// the onboarding guide and the agent start button (the set-up page).
MCPInfoSheet *makeMCPInfoSheet(AppState &state, Theme &theme, bool startsWithManualSteps,
                               std::function<void()> onEnable, std::function<void()> onDismiss,
                               QWidget *parent = nullptr);

// What the agent launcher shows before the first agent that wants the MCP server: the set-up page
// as a sheet over the anchor's window (without an anchor, over `fallbackParent()`'s), closed once
// set-up succeeded or "Not Now" was chosen. A sheet closed any other way still lets the waiting
// agent start, and remembers no choice.
std::function<void(QWidget *anchor, std::function<void()> onEnable, std::function<void()> onDismiss)>
makeMCPSetupPresenter(AppState &state, Theme &theme, std::function<QWidget *()> fallbackParent);

} // namespace bramblet
