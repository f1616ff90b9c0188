/*
 * Gives the process inspector a set of callbacks over the application state, and the process list
 * a table of services. The callbacks read the state each time they are called, so their answers
 * follow services as they start and stop. Those that need the state hold a guarded pointer and
 * give an empty, false or no-op result once it is gone.
 */
#include "state/StateProcessInspector.h"

#include "agents/HarnessRegistry.h"
#include "state/AppState.h"
#include "state/ServiceRunStore.h"

#include <QFileInfo>
#include <QPointer>

namespace bramblet {

namespace {

// A coroutine of its own, so that nothing it needs lives in a lambda's captures.
QCoro::Task<void> stopServiceOfState(QPointer<AppState> state, QUuid id)
{
    if (state)
        co_await state->stopService(id);
}

} // namespace

ProcessInspector::Environment processInspectorEnvironment(AppState &state)
{
    ProcessInspector::Environment environment;
    QPointer<AppState> self(&state);
    environment.servicePids = [self] {
        QHash<std::int32_t, QUuid> pids;
        if (!self)
            return pids;
        // Services without a model or a pid are left out. Should two report the same pid, the
        // later one replaces the earlier in the hash.
        for (const auto &[id, model] : self->serviceRunStore().viewModels())
            if (model && model->project().pid)
                pids.insert(*model->project().pid, id);
        return pids;
    };
    environment.serviceWorkingDirectories = [self] {
        QSet<QString> folders;
        if (!self)
            return folders;
        for (const Service &service : self->allServices())
            if (!service.workingDirectory.isEmpty())
                folders.insert(service.workingDirectory);
        return folders;
    };
    environment.harnessBinaries = [] {
        QSet<QString> binaries;
        // Only the file name is kept, so a definition of "/opt/tools/agent" gives "agent".
        for (const HarnessDefinition &definition : HarnessRegistry::shared().sortedDefinitions())
            if (!definition.binary.isEmpty())
                binaries.insert(QFileInfo(definition.binary).fileName());
        return binaries;
    };
    environment.isServiceActive = [self](const QUuid &id) {
        const ServiceViewModel *model = self ? self->viewModel(id) : nullptr;
        return model != nullptr && model->project().state.isRunningOrStarting();
    };
    environment.stopService = [self](QUuid id) { return stopServiceOfState(self, id); };
    return environment;
}

ProcessListServices processListServices(const AppState &state)
{
    ProcessListServices services;
    for (const auto &[id, model] : state.serviceRunStore().viewModels()) {
        // Only a missing model is skipped; unlike servicePids above, a service without a pid is
        // still listed.
        if (!model)
            continue;
        services.insert(id, {model->project().name, model->project().pid});
    }
    return services;
}

} // namespace bramblet
