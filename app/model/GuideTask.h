/*
 * Wraps a one-byte enum in a small value class, so a guide task can be copied, compared and
 * switched on like a plain enum and still offer its texts, buttons and JSON form. Implicit
 * conversions run both ways: a bare enumerator becomes a task, and a task becomes its enumerator
 * where one is needed. Hashing goes through the same conversion.
 */
#pragma once

#include "model/EnumText.h"

#include "model/ShortcutAction.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace bramblet {

// The tasks of the getting-started guide, stored by case name. Everything here is constant data.
class GuideTask {
public:
    enum Value : std::uint8_t {
        openProjectMenu,
        addProject,
        addService,
        startService,
        addLink,
        openBrowser,
        stackPanes,
        collapsePane,
        hideSidebar,
        connectAgents,
        openAgent,
        voiceInput,
        askAgent,
        splitPane,
        openTerminal,
        showTabRows,
        addToFocus,
        switchWorkspace,
        browserInspector,
        closeBrowserInspector,
        browserFullscreen,
        exitBrowserFullscreen,
        addQuickCommand,
        commandPalette,
        sessionRestore,
        agentScreenshot,
        agentBrowse,
        agentRecord,
        agentQuickActions,
        agentFileChanges,
        agentGallery,
        agentAddTasks,
        agentDevice,
        openDashboard,
        openFile,
        runPhoneApp,
        addJob,
        quickAddTask,
        toggleRightSidebar,
        openSettings,
    };

    enum class Section { firstSteps, basics, agents, more };

    // Buttons the guide offers beside some tasks.
    enum class Action {
        addSampleProject,
        addSampleQuickCommand,
        setUpAgents,
        enableDictation,
        skipDictation,
        allowScreenRecording,
        newPackageCheckJob
    };

    constexpr GuideTask(Value value)
        : m_value(value)
    {}
    // The result is an unscoped enum, so == and switch work on tasks without operators of their
    // own. It also means a task can turn into an integer unasked.
    constexpr operator Value() const { return m_value; }

    const QString &id() const;

    Section section() const;
    QString title() const;
    QString body() const; // Markdown
    QList<ShortcutAction> shortcutActions() const;
    QList<Action> stepActions() const;
    std::optional<QString> agentPrompt() const;

    static const QList<Section> &allSections();
    static QList<GuideTask> tasksInSection(Section section);
    static std::optional<QString> subtitle(Section section);

    // One string; a name of no task throws (the guide settings drop such names themselves).
    static GuideTask fromJson(const QJsonValue &value);
    QJsonValue toJson() const;

private:
    Value m_value;
};

inline size_t qHash(GuideTask task, size_t seed = 0)
{
    // The leading :: is needed: inside this namespace an unqualified call would find the overloads
    // declared here, which hide Qt's integer one.
    return ::qHash(static_cast<int>(GuideTask::Value(task)), seed);
}

// The unnamed parameter only picks the overload by its type.
EnumNames<GuideTask::Value> enumNames(GuideTask::Value);

} // namespace bramblet
