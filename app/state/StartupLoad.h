#pragma once

// Turns a freshly built AppState into a working session: loads the profile, adopts its model,
// restores the interface state and the last selection, reconciles panes with sessions, completes
// the load (the main window then leaves its splash), brings up the late parts and resumes what ran
// at the last quit, as the stored preference says. A run after the first completed load is a
// reload and skips the first-load-only steps. The caller serialises runs.

#include <qcoro/qcorotask.h>

namespace bramblet {

class AppState;

class StartupLoad {
public:
    explicit StartupLoad(AppState &state);
    QCoro::Task<> run();

private:
    void adoptConfiguration();
    void restoreInterfaceState();
    void recordLaunch();
    void restoreSelection();
    void restoreLayoutSelection();
    QCoro::Task<> resumeAsPreferred();

    AppState &m_state;
    bool m_reload = false;
};

} // namespace bramblet
