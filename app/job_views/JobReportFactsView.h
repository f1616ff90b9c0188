#pragma once

// A facts block: labels and values side by side, the first 30 until "Show All N Facts"; a value
// takes at most three lines.

#include "jobs/JobReportBlock.h"

#include <QWidget>

class QPushButton;
class QGridLayout;

namespace bramblet {

class Theme;

class JobReportFactsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int shownFactLimit = 30;

    JobReportFactsView(Theme &theme, const QList<JobReportBlock::Fact> &facts, QWidget *parent = nullptr);

    bool showsAll() const { return m_showsAll; }
    void showAll();
    int shownCount() const { return m_shownCount; }
    QPushButton *showAllButton() const { return m_showAllButton; }

private:
    void addFacts(qsizetype from, qsizetype to);

    Theme &m_theme;
    QList<JobReportBlock::Fact> m_facts;
    bool m_showsAll = false;
    int m_shownCount = 0;
    QGridLayout *m_grid;
    QPushButton *m_showAllButton = nullptr;
};

} // namespace bramblet
