#pragma once

namespace bramblet {

// True when the process runs under the test harness (BRAMBLET_TEST_RUN set, non-empty and not
// "0"). Test runs keep their profile, user defaults and logs away from the user's own.
// Computed once; later changes of the environment are not seen.
bool isTestRun();

} // namespace bramblet
