/*
 * Shows a centred title, a short instruction and a step counter on a plain themed page. The
 * counter is the one part that changes: refresh reads the number of finished guide tasks and
 * counterText turns it into words, once at construction and again on each settings change.
 */
#include "onboarding/TourFirstProjectView.h"

#include "state/GuideProgress.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StatePieces.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

TourFirstProjectView::TourFirstProjectView(AppState &state, Theme &theme, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("tourFirstProjectView"));
    // Equal stretches above and below centre the block in what the margins leave. The 40 px bottom
    // margin with none on top lifts it 20 px above the true centre.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 0, 24, 40);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(340);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new ThemedLabel(theme, QStringLiteral("Set up your first project"), systemFont(17, QFont::DemiBold),
                                  [](const Theme &t) { return t.textStrong(); });
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto *text = new ThemedLabel(theme,
                                 QStringLiteral("Follow the steps in Getting Started, in the sidebar on the right. "
                                                "Your project's panes show here once you add the project."),
                                 systemFont(13), [](const Theme &t) { return t.textSecondary(); });
    text->setWrapping(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(text);
    m_counter = new ThemedLabel(theme, QString(), systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    m_counter->setAlignment(Qt::AlignHCenter);
    m_counter->setContentsMargins(0, 6, 0, 0);
    column->addWidget(m_counter);
    row->addWidget(columnWidget, 1);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &TourFirstProjectView::refresh);
    // The label was created empty, so this first call gives it its text before a signal arrives.
    refresh();
}

// The step is the one being worked on, so it is one more than the tasks done: 0 gives step 1 and 5
// gives step 6. A negative count is treated as 0, and the cap at the total keeps the last step
// showing once all tasks are done.
QString TourFirstProjectView::counterText(int doneTasks)
{
    const qint64 total = GuideProgress::kFirstStepsCount;
    const qint64 step = std::min<qint64>(qint64(std::max(doneTasks, 0)) + 1, total);
    return QString::asprintf("Step %lld of %lld", static_cast<long long>(step), static_cast<long long>(total));
}

QString TourFirstProjectView::counter() const
{
    return m_counter->text();
}

void TourFirstProjectView::refresh()
{
    // The state may have no pieces; the counter then reads as if no task were done.
    StatePieces *pieces = piecesOf(m_state);
    m_counter->setText(counterText(pieces ? pieces->guideProgress().doneGuideTaskCount() : 0));
}

} // namespace bramblet
