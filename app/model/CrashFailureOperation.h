#pragma once

// The closed set of operations whose failure is sent as a crash report. Each case's text names the
// operation in the report's message ("config_save failed"), its "operation" tag and its
// fingerprint, so the service groups every failure of one operation together; callers pick a case
// rather than spell the text. It sits with the records so that the lowest areas can report too.

#include "model/EnumText.h"

namespace bramblet {

enum class CrashFailureOperation {
    configLoad,
    configBootstrap,
    configMigration,
    configMigrationBackup,
    configSave,
    configDelete,
    configMove,
    configItemLoad,
    configFolderNormalize,
    gitSyncSetup,
    gitCommit,
    metricsStore,
    kanbanLoad,
    kanbanSave,
    jobRunStore,
    jobItemStore,
    jobMemoryStore,
    jobRunFolder,
    apiServerStart,
    apiServerListener,
    mcpBinaryInstall,
    mcpSkillsUpdate,
    runToolInstall,
    voiceRecording,
    voiceTranscription,
    voiceRetry,
    voiceHistorySave,
    serviceStart,
    serviceLaunchDelayed,
    quickCommandLaunchDelayed,
    quickCommandStart,
    agentTerminalStart,
    slowLayoutSwitch,
    updateCheck,
    slowLaunch,
};

EnumNames<CrashFailureOperation> enumNames(CrashFailureOperation);

} // namespace bramblet
