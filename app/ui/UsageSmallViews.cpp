/*
 * Provides the small building blocks of a statistics page: duration text, separators, headers,
 * read-outs, bar trends and cells that pair a label with a value. The cells keep their text in
 * ThemedLabel children and read it back from there, except the summary's detail, whose full form
 * is stored apart because the label shows it elided. Content enters a summary cell through
 * setContent(), and a resize elides the detail again. The session cell builds on that: a
 * one-second timer calls refresh(), which works out the elapsed time and passes new text to
 * setContent().
 */
#include "ui/UsageSmallViews.h"

#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

// Limits are tested from small to large, and from a minute up the two largest units are shown with
// the rest cut off: 3725 seconds give "1h 2m", 90000 give "1d 1h".
QString sessionDurationText(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    if (s < 60)
        return QStringLiteral("%1s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    if (s < 86400)
        return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
    return QStringLiteral("%1d %2h").arg(s / 86400).arg((s % 86400) / 3600);
}

QWidget *makeUsageSeparator(Theme &theme, Qt::Orientation orientation, QWidget *parent)
{
    // The true asks for hairline painting: the widget takes one logical pixel in the layout, while
    // the line is drawn one device pixel thick.
    auto *line = new ThemeFill(
        theme, [](const Theme &t) { return t.hairline(); }, true, parent);
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        line->setFixedWidth(1);
        line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    return line;
}

UsageSectionHeader::UsageSectionHeader(Theme &theme, const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(inset, 0, inset, 0);
    row->setSpacing(8);
    m_title =
        new ThemedLabel(theme, title, systemFont(13, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); });
    m_title->setMinimumWidth(0);
    // The title yields its width to the trailing content when the header is narrow.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    row->addSpacing(0); // with the row's spacing: at least 8 pixels before the trailing content
    m_trailing = new QHBoxLayout;
    m_trailing->setContentsMargins(0, 0, 0, 0);
    m_trailing->setSpacing(8);
    row->addLayout(m_trailing);
}

ThemedLabel *makeUsageReadout(Theme &theme, const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(
        theme, text, systemFont(12), [](const Theme &t) { return t.textSecondary(); }, parent);
    label->setObjectName(QStringLiteral("usageReadout"));
    return label;
}

UsageSmallStat::UsageSmallStat(Theme &theme, const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_value =
        new ThemedLabel(theme, value, systemFont(17, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); });
    m_label = new ThemedLabel(theme, label, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    column->addWidget(m_value);
    column->addWidget(m_label);
}

QString UsageSmallStat::label() const
{
    return m_label->text();
}

QString UsageSmallStat::value() const
{
    return m_value->text();
}

UsageTrend::UsageTrend(Theme &theme, QList<double> values, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_values(std::move(values))
{
    theme.repaintOnChange(this);
}

void UsageTrend::setValues(QList<double> values)
{
    m_values = std::move(values);
    update();
}

// The bars stand on the bottom edge, one slot per value: values 1, 0, 4 in a 30 by 20 area give
// slots of 10, a bar 9 wide and 5 high at x 0, none for the zero, and one 20 high at x 20. Empty
// input, or a largest value of zero or less, gives no bars.
QList<QRectF> UsageTrend::bars(const QList<double> &values, const QSizeF &size)
{
    QList<QRectF> result;
    if (values.isEmpty())
        return result;
    const double largest = *std::max_element(values.cbegin(), values.cend());
    if (!(largest > 0))
        return result;
    const double slot = size.width() / double(values.size());
    // The 1-pixel gap is dropped for slots under 3; slots under 1 still get a 1-pixel bar, so
    // neighbours overlap.
    const double barWidth = std::max(slot >= 3 ? slot - 1 : slot, 1.0);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double v = values[i];
        // Skipped values keep their slot, since the x position comes from the index.
        if (!(v > 0))
            continue;
        // A tiny positive value still shows as one pixel, which sets it apart from zero.
        const double h = std::max(v / largest * size.height(), 1.0);
        result.append(QRectF(double(i) * slot, size.height() - h, barWidth, h));
    }
    return result;
}

void UsageTrend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (const QRectF &bar : bars(m_values, size()))
        painter.fillRect(bar, m_theme.textMuted());
}

UsageSummaryCell::UsageSummaryCell(Theme &theme, const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(4);
    m_title =
        new ThemedLabel(theme, title, systemFont(12, QFont::Medium), [](const Theme &t) { return t.textSecondary(); });
    column->addWidget(m_title);
    auto *valueRow = new QHBoxLayout;
    valueRow->setContentsMargins(0, 0, 0, 0);
    valueRow->setSpacing(12);
    m_value = new ThemedLabel(theme, QString(), systemFont(24, QFont::DemiBold),
                              [](const Theme &t) { return t.textStrong(); });
    valueRow->addWidget(m_value, 0, Qt::AlignBottom);
    m_trend = new UsageTrend(theme, {});
    m_trend->setFixedSize(trendWidth, trendHeight);
    // Stays hidden until setContent() is given a trend.
    m_trend->hide();
    auto *trendBox = new QVBoxLayout;
    trendBox->setContentsMargins(0, 0, 0, 4);
    trendBox->addWidget(m_trend);
    valueRow->addLayout(trendBox);
    valueRow->setAlignment(trendBox, Qt::AlignBottom);
    valueRow->addStretch(1);
    column->addLayout(valueRow);
    m_detail = new ThemedLabel(theme, QString(), systemFont(11), [](const Theme &t) { return t.textTertiary(); });
    // Without this, the detail's own length would hold the cell wide and work against the eliding.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detail->setMinimumWidth(0);
    column->addWidget(m_detail);
}

void UsageSummaryCell::setContent(const QString &value, const QString &detail, std::optional<QList<double>> trend,
                                  std::optional<QString> help)
{
    m_value->setText(value);
    // Stored before eliding, since elideDetail() cuts its text from here.
    m_fullDetail = detail;
    elideDetail();
    // A trend that is present but empty still shows the widget, without bars.
    m_trend->setVisible(trend.has_value());
    m_trend->setValues(trend.value_or(QList<double>()));
    // Without a help text the tooltip carries the full detail, which the label may show cut short.
    setToolTip(help.value_or(detail));
}

QString UsageSummaryCell::title() const
{
    return m_title->text();
}

QString UsageSummaryCell::value() const
{
    return m_value->text();
}

QString UsageSummaryCell::detail() const
{
    return m_fullDetail;
}

void UsageSummaryCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideDetail();
}

void UsageSummaryCell::elideDetail()
{
    // 28 is the left and right margin of 14 set in the constructor: a cell 200 wide leaves 172.
    const int room = std::max(0, width() - 28);
    m_detail->setText(room > 0 ? m_detail->fontMetrics().elidedText(m_fullDetail, Qt::ElideRight, room) : m_fullDetail);
}

UsageFactRow::UsageFactRow(Theme &theme, const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    m_label = new ThemedLabel(theme, label, systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    m_value = new ThemedLabel(theme, value, systemFont(12, QFont::Medium), [](const Theme &t) { return t.text(); });
    row->addWidget(m_label);
    row->addStretch(1);
    row->addWidget(m_value);
}

QString UsageFactRow::label() const
{
    return m_label->text();
}

QString UsageFactRow::value() const
{
    return m_value->text();
}

void UsageFactRow::setValue(const QString &value)
{
    m_value->setText(value);
}

// An empty `now` falls back to the system clock in UTC; a caller's function lets the clock be
// replaced.
UsageSessionCell::UsageSessionCell(Theme &theme, const QDateTime &startedAt, std::function<QDateTime()> now,
                                   QWidget *parent)
    : UsageSummaryCell(theme, QStringLiteral("Current session"), parent)
    , m_startedAt(startedAt)
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &UsageSessionCell::refresh);
    m_timer->start();
    // Fills the cell at once; otherwise it would stay blank until the first tick a second later.
    refresh();
}

void UsageSessionCell::setStartedAt(const QDateTime &startedAt)
{
    m_startedAt = startedAt;
    refresh();
}

void UsageSessionCell::refresh()
{
    // A start time in the future or an invalid one counts as zero seconds.
    const qint64 seconds = m_startedAt.isValid() ? std::max<qint64>(m_startedAt.secsTo(m_now()), 0) : 0;
    const QLocale locale;
    // The elapsed time comes from absolute instants, so converting to local time affects the shown
    // start alone.
    const QDateTime local = m_startedAt.toLocalTime();
    const QString started = locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
        locale.toString(local.time(), QLocale::ShortFormat);
    setContent(sessionDurationText(seconds), QStringLiteral("Started ") + started);
}

} // namespace bramblet
