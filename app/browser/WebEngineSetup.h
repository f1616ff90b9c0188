#pragma once

// What the web engine needs before the application object exists: contexts shared between the
// engine's views, and no namespace sandbox for a root user (the engine refuses to start as root
// with one). Called from the program's main and from test programs that show pages.

namespace bramblet::webengine {

void prepareProcess();

} // namespace bramblet::webengine
