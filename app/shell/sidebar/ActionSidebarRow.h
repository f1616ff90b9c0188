#pragma once

// The sidebar row of one project action (a quick command of a folder, a service, or the workspace
// itself): a click runs it, or shows its run in the drawer while a run is listed; the leading
// icon says whether it runs; a refusal by the parallel limit shows "n of m running" for a moment.

#include "shell/sidebar/SidebarContext.h"
#include "shell/sidebar/SidebarItemRow.h"

#include <QTimer>

namespace bramblet {

class ActionSidebarRow : public SidebarItemRow {
    Q_OBJECT

public:
    ActionSidebarRow(SidebarContext &context, QWidget *parent = nullptr);

    void setRow(const SidebarRow &row) override;
    void fillMenu(QMenu &menu) override;

    QString ownerName() const;
    std::optional<QString> limitMessage() const { return m_limitMessage; }
    bool isRunning() const;

    // How long the limit message stays.
    static constexpr int limitMessageMilliseconds = 2500;

protected:
    void activate() override;

private:
    void refresh();

    SidebarContext &m_context;
    std::optional<QString> m_limitMessage;
    QTimer m_limitTimer;
};

} // namespace bramblet
