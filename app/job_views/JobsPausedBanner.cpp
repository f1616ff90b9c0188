/*
 * Builds two small widgets whose texts are set at construction: a banner with a heading, an
 * explanation, an optional failure and a Resume button, and a one-line red warning that shortens
 * itself to fit. Static functions produce the sentences, so they can be had without a widget. The
 * banner changes no job state itself and hands a click to the callback it was given. The warning
 * keeps its full sentence and cuts it anew whenever its label is resized.
 */
#include "job_views/JobsPausedBanner.h"

#include "jobs/JobSnooze.h"
#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

QString JobsPausedBanner::title(const QDateTime &pausedAt, const QDateTime &now, const QString &locale,
                                const QByteArray &zoneId)
{
    // The distant past marks a start that could not be established, so no date is printed for it.
    if (pausedAt == JobInbox::distantPast())
        return QStringLiteral("Jobs are paused");
    return QStringLiteral("Jobs have been paused since ") + jobLogDateText(pausedAt, now, locale, zoneId);
}

QString JobsPausedBanner::explanation()
{
    return QStringLiteral(
        "Slots that come due are skipped and runs started through the API are refused. You can still start runs here.");
}

JobsPausedBanner::JobsPausedBanner(Theme &theme, const QDateTime &pausedAt, std::optional<QString> failure,
                                   const QDateTime &now, std::function<void()> onResume, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(
        new SymbolView(theme, QStringLiteral("pause.circle.fill"), 13, [](const Theme &t) { return t.textStrong(); }));
    // The class name is needed in the call: inside its own initializer the local variable already
    // hides the static function title().
    auto *title = new ThemedLabel(theme, JobsPausedBanner::title(pausedAt, now), systemFont(13, QFont::Medium),
                                  [](const Theme &t) { return t.textStrong(); });
    title->setTextFormat(Qt::PlainText);
    m_title = title;
    heading->addWidget(title, 1);
    column->addLayout(heading);
    auto *text =
        new ThemedLabel(theme, explanation(), systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    text->setTextFormat(Qt::PlainText);
    text->setWrapping(true);
    column->addWidget(text);
    // Without a failure no label is made and failureLabel() stays null, so callers must check it.
    if (failure) {
        auto *label = new ThemedLabel(theme, *failure, systemFont(12),
                                      [](const Theme &t) { return t.fixed(FixedColor::dangerRed); });
        // Plain text shows the message letter for letter, even when it contains angle brackets,
        // and the selection flag below lets the user copy it.
        label->setTextFormat(Qt::PlainText);
        label->setWrapping(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_failure = label;
        column->addWidget(label);
    }
    m_resume = SettingsButtonStyle::makeButton(theme, QStringLiteral("Resume"), true);
    m_resume->setToolTip(QStringLiteral("Start scheduled runs again from the next slot"));
    setHoverCursor(m_resume);
    // Calling an empty std::function throws, so a banner made without a callback ignores the
    // click.
    connect(m_resume, &QPushButton::clicked, this, [onResume] {
        if (onResume)
            onResume();
    });
    column->addWidget(m_resume, 0, Qt::AlignLeft);
}

QString JobStaleLine::text(const QDateTime &since, const QDateTime &now, const QString &locale,
                           const QByteArray &zoneId)
{
    return QStringLiteral("No successful run since ") + jobLogDateText(since, now, locale, zoneId);
}

// m_text keeps the whole sentence, because the label may hold a shortened form from which the rest
// could not be recovered when the row widens.
JobStaleLine::JobStaleLine(Theme &theme, const JobStaleJob &stale, const QDateTime &now, QWidget *parent)
    : QWidget(parent)
    , m_text(text(stale.since, now))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const auto red = [](const Theme &t) { return t.fixed(FixedColor::dangerRed); };
    row->addWidget(new SymbolView(theme, QStringLiteral("xmark.octagon.fill"), 12, red));
    auto *label = new ThemedLabel(theme, m_text, systemFont(12, QFont::Medium), red);
    label->setTextFormat(Qt::PlainText);
    // A minimum of 1 and an ignored width hint let the row become narrower than its text. They
    // also keep the text set by elide() from influencing the label's width, so one resize does not
    // lead to another.
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label = label;
    label->installEventFilter(this);
    row->addWidget(label, 1);
    setToolTip(
        QStringLiteral("The schedule is on, but no run succeeded for more than twice the time between its runs"));
}

bool JobStaleLine::eventFilter(QObject *watched, QEvent *event)
{
    // The label already has its new width when the event arrives. The event is passed on, not
    // consumed, so the label still handles the resize itself.
    if (watched == m_label && event->type() == QEvent::Resize)
        elide();
    return QWidget::eventFilter(watched, event);
}

void JobStaleLine::elide()
{
    // Measures with the label's own font and starts from m_text each time: a sentence that fits
    // comes back whole, a longer one ends in an ellipsis.
    m_label->setText(QFontMetrics(m_label->font()).elidedText(m_text, Qt::ElideRight, m_label->width()));
}

} // namespace bramblet
