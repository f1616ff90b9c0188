#pragma once

// Turning the report of a run into the job's saved layout, or removing it. The panel lists the
// layout with the two commands and a note; the commands are the same two buttons with their help
// as tooltips, for a menu of a run's commands. Both derive the layout from the items they are
// given, compare it with the job's saved one, and save through updateJobKeepingApproval, so a job
// the user had confirmed stays confirmed.

#include "job_views/JobReportEnvironment.h"
#include "jobs/JobResult.h"
#include "model/JobReportLayout.h"

#include <QWidget>

#include <optional>

class QMenu;
class QPushButton;

namespace bramblet {

// What both views offer for a job and its run's items.
struct JobReportLayoutOffer {
    std::optional<JobReportLayout> saved;
    std::optional<JobReportLayout> derived;

    static JobReportLayoutOffer of(const JobReportEnvironment &environment, const QList<JobResultItem> &items);
    bool offersUse() const { return derived && (!saved || *derived != *saved); }
    bool offersRemove() const { return saved.has_value(); }
};

// Sets the current job's layout (none removes it) and saves the job.
void saveReportLayout(const JobReportEnvironment &environment, const std::optional<JobReportLayout> &layout);

class JobReportLayoutPanel : public QWidget {
    Q_OBJECT

public:
    JobReportLayoutPanel(const JobReportEnvironment &environment, const QList<JobResultItem> &items,
                         QWidget *parent = nullptr);

    // Builds the panel again from the current job: after a save, or when the job changed.
    void refresh();
    bool isEmpty() const { return m_empty; }
    QPushButton *useButton() const { return m_use; }
    QPushButton *removeButton() const { return m_remove; }
    QStringList rowTexts() const { return m_rowTexts; }
    QString noteText() const { return m_noteText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JobReportEnvironment m_environment;
    QList<JobResultItem> m_items;
    QWidget *m_body = nullptr;
    bool m_empty = true;
    QPushButton *m_use = nullptr;
    QPushButton *m_remove = nullptr;
    QStringList m_rowTexts;
    QString m_noteText;
};

class JobReportLayoutCommands : public QWidget {
    Q_OBJECT

public:
    JobReportLayoutCommands(const JobReportEnvironment &environment, const QList<JobResultItem> &items,
                            QWidget *parent = nullptr);

    void refresh();
    QPushButton *useButton() const { return m_use; }
    QPushButton *removeButton() const { return m_remove; }

    // An empty line, the note, then "name: kind" for each entry of the layout.
    static QString helpText(const QString &note, const JobReportLayout &layout);
    // The same commands as entries of a menu of a run's commands, each with its help as tooltip;
    // the offer is worked out when the menu is built, the save reads the job again at the click.
    static void addTo(QMenu &menu, const JobReportEnvironment &environment, const QList<JobResultItem> &items);

private:
    JobReportEnvironment m_environment;
    QList<JobResultItem> m_items;
    QPushButton *m_use = nullptr;
    QPushButton *m_remove = nullptr;
};

} // namespace bramblet
