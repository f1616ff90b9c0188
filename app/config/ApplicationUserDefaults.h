#pragma once

#include <QSettings>

namespace bramblet {

// The user-defaults store of the whole application (an INI file), made once on first use. In test
// runs it is a throw-away suite "dev.bramblet.app.tests" whose values are removed when it is made.
// Main thread only.
QSettings &applicationUserDefaults();

} // namespace bramblet
