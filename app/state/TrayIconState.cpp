/*
 * Holds what the tray icon shows; each setter stores a changed value before emitting its signal,
 * so slots read the new state, and setting an equal value emits nothing.
 */
#include "state/TrayIconState.h"

namespace bramblet {

TrayIconState::TrayIconState(QObject *parent)
    : QObject(parent)
{}

void TrayIconState::setIconMode(TrayIconMode mode)
{
    if (mode != m_iconMode) {
        m_iconMode = mode;
        emit iconModeChanged(mode);
    }
}

void TrayIconState::setProcessCount(int count)
{
    if (count != m_processCount) {
        m_processCount = count;
        emit processCountChanged(count);
    }
}

void TrayIconState::setHasErrors(bool errors)
{
    if (errors != m_hasErrors) {
        m_hasErrors = errors;
        emit hasErrorsChanged(errors);
    }
}

} // namespace bramblet
