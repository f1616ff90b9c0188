#pragma once

// One report block with its title and source, its content drawn by kind: numbers and tables as
// grids, a chart, a quote, facts, Markdown text (links open only where the job allows), and an
// unreadable block as the monospaced text of what was sent. JobReportBlocksView draws an item's
// list of blocks, the first 12 until "Show All N Blocks".

#include "job_views/JobReportEnvironment.h"
#include "jobs/JobReportBlock.h"

#include <QJsonValue>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace bramblet {

class ThemedLabel;

class JobReportBlockView : public QWidget {
    Q_OBJECT

public:
    JobReportBlockView(const JobReportEnvironment &environment, const JobReportBlock &block, QWidget *parent = nullptr);

    // The view that draws the block's content.
    QWidget *content() const { return m_content; }
    ThemedLabel *titleLabel() const { return m_title; }

    static QWidget *makeContent(const JobReportEnvironment &environment, const JobReportBlock &block);

private:
    QWidget *m_content;
    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_source = nullptr;
};

class JobReportBlocksView : public QWidget {
    Q_OBJECT

public:
    static constexpr int shownBlockLimit = 12;

    JobReportBlocksView(const JobReportEnvironment &environment, const std::optional<QList<QJsonValue>> &blocks,
                        QWidget *parent = nullptr);

    bool showsAll() const { return m_showsAll; }
    void showAll();
    QList<JobReportBlockView *> blockViews() const { return m_views; }
    QPushButton *showAllButton() const { return m_showAllButton; }

private:
    void addBlocks(qsizetype from, qsizetype to);

    JobReportEnvironment m_environment;
    QList<JobReportBlock> m_blocks;
    bool m_showsAll = false;
    QVBoxLayout *m_layout;
    QList<JobReportBlockView *> m_views;
    QPushButton *m_showAllButton = nullptr;
};

} // namespace bramblet
