#pragma once

// The report of one run in a compact strip: the first block of its result rows at once (a numbers
// block as large figures), and everything else (each row's title, detail and other blocks, and the
// layout panel) behind a closed "More figures" or "More" under it.

#include "job_views/JobReportEnvironment.h"
#include "jobs/JobReportBlock.h"
#include "jobs/JobResult.h"

#include <QWidget>

#include <optional>

namespace bramblet {

class JobDetailsDisclosure;
class ThemedLabel;

// A numbers block as figures: each metric's label, its value large, and its change with an arrow.
class JobFigures : public QWidget {
    Q_OBJECT

public:
    JobFigures(Theme &theme, const std::optional<QString> &title, const JobReportBlock::Numbers &numbers,
               const std::optional<QString> &source, QWidget *parent = nullptr);

    // "↑ +20%": the change line of a metric, or none.
    static std::optional<QString> changeLine(const JobReportBlock::Metric &metric);
    // The label, and ". Previous: value" when there is one.
    static QString tooltip(const JobReportBlock::Metric &metric, const std::optional<QString> &previousLabel);

private:
    QList<QWidget *> m_metrics;
};

class JobFiguresStrip : public QWidget {
    Q_OBJECT

public:
    JobFiguresStrip(const JobReportEnvironment &environment, const QList<JobResultItem> &rows,
                    const QList<JobResultItem> &items, bool showsLayout, QWidget *parent = nullptr);

    struct Summary {
        std::optional<qsizetype> featuredRowIndex;
        std::optional<JobReportBlock> featuredBlock;
        bool hasMoreBlocks = false;
        bool canShowLayout = false;
        bool hasDetails = false;
    };
    static Summary summarize(const JobReportEnvironment &environment, const QList<JobResultItem> &rows,
                             const QList<JobResultItem> &items, bool showsLayout);

    const Summary &summary() const { return m_summary; }
    QWidget *featured() const { return m_featured; }
    JobDetailsDisclosure *disclosure() const { return m_disclosure; }

private:
    QWidget *makeDetails(const QList<JobResultItem> &rows, const QList<JobResultItem> &items, bool showsLayout);

    JobReportEnvironment m_environment;
    Summary m_summary;
    QWidget *m_featured = nullptr;
    JobDetailsDisclosure *m_disclosure = nullptr;
};

} // namespace bramblet
