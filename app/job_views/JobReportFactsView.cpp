/*
 * Lays out facts as rows of a two-column grid and adds the rest on request. The constructor and
 * showAll() both go through addFacts(), which records how far it has come, so that the second call
 * carries on where the first stopped. The two label classes keep long lists cheap to lay out and
 * long values short.
 */
#include "job_views/JobReportFactsView.h"

#include "job_views/JobReportGrid.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

constexpr int kFactValueLines = 3;

// A fact's text, selectable once the pointer comes over it: a label that can be selected lays its
// text out as a whole document, which a report of many facts pays for on every layout.
class FactTextLabel : public ThemedLabel {
public:
    using ThemedLabel::ThemedLabel;

protected:
    void enterEvent(QEnterEvent *event) override
    {
        // Set at the first entry only; the label stays selectable after the pointer leaves.
        if (!(textInteractionFlags() & Qt::TextSelectableByMouse))
            setTextInteractionFlags(Qt::TextSelectableByMouse);
        ThemedLabel::enterEvent(event);
    }
};

// A value cut after its third line: the label is never taller than three lines.
class FactValueLabel : public FactTextLabel {
public:
    using FactTextLabel::FactTextLabel;

    // Capped here as well as in sizeHint(), since a layout asks this one for the height of wrapped
    // text.
    int heightForWidth(int width) const override
    {
        return std::min(FactTextLabel::heightForWidth(width), maximumTextHeight());
    }
    QSize sizeHint() const override
    {
        const QSize hint = FactTextLabel::sizeHint();
        return {hint.width(), std::min(hint.height(), maximumTextHeight())};
    }

private:
    int maximumTextHeight() const
    {
        const QMargins m = contentsMargins();
        // Rounded up so that the third line is not clipped: a line spacing of 18.4 makes 55.2,
        // hence 56 plus the margins.
        return qCeil(QFontMetricsF(font()).lineSpacing() * kFactValueLines) + m.top() + m.bottom();
    }
};

} // namespace

JobReportFactsView::JobReportFactsView(Theme &theme, const QList<JobReportBlock::Fact> &facts, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_facts(facts)
    , m_grid(new QGridLayout)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(8);
    // The value column takes the spare width, so the labels stay narrow and values wrap late.
    m_grid->setColumnStretch(1, 1);
    layout->addLayout(m_grid);
    const qsizetype shown = facts.size() <= shownFactLimit ? facts.size() : shownFactLimit;
    addFacts(0, shown);
    if (shown < facts.size()) {
        m_showAllButton = new JobReportShowAllButton(theme, QStringLiteral("Show All %1 Facts").arg(facts.size()),
                                                     [this] { showAll(); });
        layout->addWidget(m_showAllButton, 0, Qt::AlignLeft);
    }
}

void JobReportFactsView::showAll()
{
    if (m_showsAll)
        return;
    m_showsAll = true;
    // With 35 facts the constructor has added rows 0 to 29 and this adds 30 to 34. When everything
    // is already shown the range is empty.
    addFacts(m_shownCount, m_facts.size());
    if (m_showAllButton) {
        // Hidden at once but deleted later, because this can run from the button's own callback,
        // which must not lose its button midway.
        m_showAllButton->hide();
        m_showAllButton->deleteLater();
        m_showAllButton = nullptr;
    }
}

void JobReportFactsView::addFacts(qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const JobReportBlock::Fact &fact = m_facts.at(i);
        auto *label =
            new FactTextLabel(m_theme, fact.label, systemFont(14), [](const Theme &t) { return t.textSecondary(); });
        label->setMinimumWidth(96);
        auto *value = new FactValueLabel(m_theme, fact.value, systemFont(14), [](const Theme &t) { return t.text(); });
        value->setWrapping(true);
        // The index in the full list is also the grid row, so facts added later land below the
        // earlier ones.
        m_grid->addWidget(label, int(i), 0, Qt::AlignTop | Qt::AlignLeft);
        m_grid->addWidget(value, int(i), 1, Qt::AlignTop);
    }
    m_shownCount = int(to);
}

} // namespace bramblet
