// Built only by the Layers.WrongWayIncludeFailsToCompile test, which expects the compiler to refuse
// it: the model sits below the configuration, so not even a header-only interface of the
// configuration is visible to code that links only the model.
#include "model/Workspace.h"

// The wrong way:
#include "config/StorageProvider.h"
