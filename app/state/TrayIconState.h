#pragma once

// The tray icon's state: what the icon shows (a running count, a status colour or a plain icon) and
// how many services run and whether one failed. The program's shell makes the icon, its panel and
// its menu (shell/TrayIconPanel.h), keeps these counts current from the services and draws the icon
// from them; this object holds no widget.

#include "model/Configuration.h"

#include <QObject>

namespace bramblet {

using TrayIconMode = Configuration::MenuBarIconMode;

class TrayIconState : public QObject {
    Q_OBJECT
public:
    explicit TrayIconState(QObject *parent = nullptr);

    TrayIconMode iconMode() const { return m_iconMode; }
    int processCount() const { return m_processCount; }
    bool hasErrors() const { return m_hasErrors; }
    void setIconMode(TrayIconMode mode);
    void setProcessCount(int count);
    void setHasErrors(bool errors);

signals:
    void iconModeChanged(TrayIconMode mode);
    void processCountChanged(int count);
    void hasErrorsChanged(bool errors);

private:
    TrayIconMode m_iconMode = TrayIconMode::processCount;
    int m_processCount = 0;
    bool m_hasErrors = false;
};

} // namespace bramblet
