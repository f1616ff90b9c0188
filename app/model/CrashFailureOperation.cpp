/*
 * Maps each reportable operation to its snake_case text. The templates in EnumText.h scan the
 * table from the top, by value for enumText and by text for enumFromText, so one row serves both
 * directions.
 */
#include "model/CrashFailureOperation.h"

namespace bramblet {

// The argument only selects this overload by its type. Its value is not used, which lets
// enumFromText and enumCases pass a plain E{}.
EnumNames<CrashFailureOperation> enumNames(CrashFailureOperation)
{
    using O = CrashFailureOperation;
    // Keep every text distinct: enumFromText returns the first row that matches, so a repeated
    // text would hide the later case. For example, configSave is found at the fifth row and gives
    // "config_save".
    static constexpr EnumName<O> names[] = {
        {O::configLoad, "config_load"},
        {O::configBootstrap, "config_bootstrap"},
        {O::configMigration, "config_migration"},
        {O::configMigrationBackup, "config_migration_backup"},
        {O::configSave, "config_save"},
        {O::configDelete, "config_delete"},
        {O::configMove, "config_move"},
        {O::configItemLoad, "config_item_load"},
        {O::configFolderNormalize, "config_folder_normalize"},
        {O::gitSyncSetup, "git_sync_setup"},
        {O::gitCommit, "git_commit"},
        {O::metricsStore, "metrics_store"},
        {O::kanbanLoad, "kanban_load"},
        {O::kanbanSave, "kanban_save"},
        {O::jobRunStore, "job_run_store"},
        {O::jobItemStore, "job_item_store"},
        {O::jobMemoryStore, "job_memory_store"},
        {O::jobRunFolder, "job_run_folder"},
        {O::apiServerStart, "api_server_start"},
        {O::apiServerListener, "api_server_listener"},
        {O::mcpBinaryInstall, "mcp_binary_install"},
        {O::mcpSkillsUpdate, "mcp_skills_update"},
        {O::runToolInstall, "run_tool_install"},
        {O::voiceRecording, "voice_recording"},
        {O::voiceTranscription, "voice_transcription"},
        {O::voiceRetry, "voice_retry"},
        {O::voiceHistorySave, "voice_history_save"},
        {O::serviceStart, "service_start"},
        {O::serviceLaunchDelayed, "service_launch_delayed"},
        {O::quickCommandLaunchDelayed, "quick_command_launch_delayed"},
        {O::quickCommandStart, "quick_command_start"},
        {O::agentTerminalStart, "agent_terminal_start"},
        {O::slowLayoutSwitch, "slow_layout_switch"},
        {O::updateCheck, "update_check"},
        {O::slowLaunch, "slow_launch"},
    };
    return names;
}

} // namespace bramblet
