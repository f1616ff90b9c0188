#pragma once

// The jobs entry of the main window's status bar: whether jobs are paused, how many things wait for
// the person, which jobs run. A click opens the Jobs page where it matters most (or closes the
// dashboard while it shows the Jobs page); the context menu leads to jobs waiting for confirmation
// and pauses or resumes all jobs. It redraws whenever the runner, the job operations or the panel
// store publish a change.

#include "job_views/JobsPageModels.h"
#include "ui/RedrawBurst.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QMenu;

namespace bramblet {

class JobOperations;
class Theme;

// The item's inputs as they stand now.
JobsStatusBarInput jobsStatusBarInput(JobOperations &operations, const QDateTime &now);

class JobsStatusBarItem : public QWidget {
    Q_OBJECT

public:
    JobsStatusBarItem(JobOperations &operations, Theme &theme, QWidget *parent = nullptr);

    const JobsStatusBarModel &model() const { return m_model; }
    // The label's texts in order ("Jobs paused", "2 waiting", "Nightly").
    QStringList labelTexts() const;
    void activate();
    QMenu *buildMenu(QWidget *parent = nullptr);
    void refresh();

    std::function<QDateTime()> clock;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    JobOperations &m_operations;
    Theme &m_theme;
    JobsStatusBarModel m_model;
    QHBoxLayout *m_row;
    RedrawBurst m_burst{this, [this] { refresh(); }};
    bool m_hovered = false;
};

} // namespace bramblet
