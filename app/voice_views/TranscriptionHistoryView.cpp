/*
 * Holds the transcript list and the statistics pane in one box layout whose direction follows the
 * widget's width. The constructor puts both panes and both separators into the box once; after
 * that arrange() only turns the box, swaps the visible separator and resets the size limits. It
 * runs at construction and at each resize, and isSideBySide() reads its outcome back from the
 * box's direction.
 */
#include "voice_views/TranscriptionHistoryView.h"

#include "ui/Theme.h"
#include "ui/UsageSmallViews.h"
#include "voice_views/VoiceAnalytics.h"
#include "voice_views/VoiceTranscriptList.h"

#include <QBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bramblet {

TranscriptionHistoryView::TranscriptionHistoryView(Theme &theme, VoiceInputManager &manager, ProjectName projectName,
                                                   std::function<QDateTime()> now, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_list(new VoiceTranscriptList(theme, manager))
    , m_analytics(new VoiceAnalytics(theme, manager, std::move(projectName), std::move(now)))
    , m_betweenColumns(makeUsageSeparator(theme, Qt::Vertical))
    , m_betweenRows(makeUsageSeparator(theme, Qt::Horizontal))
{
    setObjectName(QStringLiteral("TranscriptionHistoryView"));
    m_box = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->setSpacing(0);
    m_box->addWidget(m_list);
    // Both separators stay in the box; the hidden one takes no room in the layout.
    m_box->addWidget(m_betweenColumns);
    m_box->addWidget(m_betweenRows);
    m_box->addWidget(m_analytics);
    arrange();
    // Stock widgets inside (the search field, scroll bars, menus) take this theme's colours.
    theme.follow(this, [this] {
        setPalette(m_theme.palette());
        update();
    });
}

void TranscriptionHistoryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

bool TranscriptionHistoryView::isSideBySide() const
{
    return m_box->direction() == QBoxLayout::LeftToRight;
}

// Each branch lifts the limits the other one set: setFixedWidth and setFixedHeight pin minimum and
// maximum alike, so a list still at its fixed width could not fill the stacked layout.
void TranscriptionHistoryView::arrange()
{
    const bool sideBySide = width() >= sideBySideWidth;
    m_box->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_betweenColumns->setVisible(sideBySide);
    m_betweenRows->setVisible(!sideBySide);
    if (sideBySide) {
        // A width of 1200 gives the list 600 pixels, 1400 gives it 680.
        m_list->setFixedWidth(std::min(width() / 2, widestList));
        m_list->setMinimumHeight(0);
        m_list->setMaximumHeight(QWIDGETSIZE_MAX);
        m_analytics->setMinimumHeight(0);
        m_analytics->setMaximumHeight(QWIDGETSIZE_MAX);
        m_box->setStretchFactor(m_list, 0);
        m_box->setStretchFactor(m_analytics, 1);
    } else {
        m_list->setMinimumWidth(0);
        m_list->setMaximumWidth(QWIDGETSIZE_MAX);
        // At a height of 1000 the statistics get 460 pixels; at 600, 46% would be 276, so they get
        // 320.
        m_analytics->setFixedHeight(std::max(int(std::lround(height() * 0.46)), lowestAnalytics));
        m_box->setStretchFactor(m_list, 1);
        m_box->setStretchFactor(m_analytics, 0);
    }
}

void TranscriptionHistoryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pane());
}

} // namespace bramblet
