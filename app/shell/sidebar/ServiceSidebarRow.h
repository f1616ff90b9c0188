#pragma once

// The sidebar row of one service: its state as a coloured dot (a warning sign when its folder is
// gone), its name, and a detail of the worktree it runs from, its folder inside the project and
// how many views show it. A click reveals the service; the menu starts, stops, restarts, runs it
// from another worktree, edits, re-points and deletes it.

#include "shell/sidebar/SidebarContext.h"
#include "shell/sidebar/SidebarItemRow.h"

#include <QPointer>

namespace bramblet {

class ServiceViewModel;

class ServiceSidebarRow : public SidebarItemRow {
    Q_OBJECT

public:
    ServiceSidebarRow(SidebarContext &context, QWidget *parent = nullptr);

    void setRow(const SidebarRow &row) override;
    void fillMenu(QMenu &menu) override;

    // The service as its view model holds it now.
    Service service() const;
    bool isFolderMissing() const;
    QString detailText() const;
    static QColor statusColor(ProcessState state, bool light);

protected:
    bool event(QEvent *event) override;
    void activate() override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refresh();
    void chooseNewFolder();
    void confirmDelete();
    void confirmFolderMissing();

    SidebarContext &m_context;
    QPointer<ServiceViewModel> m_model;
    QMetaObject::Connection m_modelConnection;
    QPoint m_pressPosition;
};

} // namespace bramblet
