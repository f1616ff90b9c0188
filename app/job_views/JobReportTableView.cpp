/*
 * Draws a table as a grid and builds its widgets anew when more rows are to be shown. The
 * constructor and showAll() both go through rebuild(), which works from the view's own copies of
 * the table and the environment. Two limits shape the result: how many rows are kept at all, and
 * how many of those show at first.
 */
#include "job_views/JobReportTableView.h"

#include "job_views/JobReportGrid.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

JobReportTableView::JobReportTableView(const JobReportEnvironment &environment, const JobReportBlock::Table &table,
                                       QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_table(table)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    rebuild();
}

void JobReportTableView::showAll()
{
    m_showsAll = true;
    rebuild();
}

void JobReportTableView::rebuild()
{
    // All three are null on the first build, and the button or the note may be null later too.
    for (QWidget *old :
         {static_cast<QWidget *>(m_grid), static_cast<QWidget *>(m_showAllButton), static_cast<QWidget *>(m_note)}) {
        if (!old)
            continue;
        m_layout->removeWidget(old);
        old->hide();
        // showAll() is the Show All button's own callback, so the button must outlive this call;
        // deletion waits for the event loop while hide() takes effect at once.
        old->deleteLater();
    }
    m_grid = nullptr;
    m_showAllButton = nullptr;
    m_note = nullptr;
    Theme &theme = *m_environment.theme;

    // With 350 rows, kept is 200 and shown is 10, then 200 after showAll(). With 8 rows both are
    // 8.
    const qsizetype kept = std::min<qsizetype>(m_table.rows.size(), keptRowLimit);
    const qsizetype shown = m_showsAll || kept <= shownRowLimit ? kept : shownRowLimit;
    QList<JobReportGridColumn> columns;
    for (const JobReportBlock::Column &column : m_table.columns) {
        const bool numeric = column.type == JobReportColumnType::number || column.type == JobReportColumnType::money ||
            column.type == JobReportColumnType::percent;
        columns.append({column.title, numeric});
    }
    QList<QList<JobReportGridCell>> rows;
    rows.reserve(shown);
    for (qsizetype r = 0; r < shown; ++r) {
        QList<JobReportGridCell> row;
        for (const JobReportBlock::Cell &cell : m_table.rows.at(r))
            row.append({cell.text, std::nullopt, QFont::Normal, cell.link});
        rows.append(row);
    }
    const JobReportEnvironment environment = m_environment;
    m_grid = new JobReportGrid(
        theme, columns, rows, [environment](const QString &link) { return environment.allowsLinkText(link); },
        [environment](const QString &link) {
            if (environment.openLink)
                environment.openLink(link);
        });
    m_layout->addWidget(m_grid);
    if (shown < kept) {
        m_showAllButton =
            new JobReportShowAllButton(theme, QStringLiteral("Show All %1 Rows").arg(kept), [this] { showAll(); });
        m_layout->addWidget(m_showAllButton, 0, Qt::AlignLeft);
    }
    // Exactly 200 rows give no note, as nothing is left out. The note and the button exclude each
    // other, since one needs shown equal to kept and the other needs it smaller.
    if (m_table.rows.size() > keptRowLimit && shown == kept) {
        m_note = new ThemedLabel(
            theme, QStringLiteral("Bramblet draws the first %1 of %2 rows.").arg(kept).arg(m_table.rows.size()),
            systemFont(13), [](const Theme &t) { return t.textSecondary(); });
        m_note->setWrapping(true);
        m_layout->addWidget(m_note);
    }
}

} // namespace bramblet
