/*
 * Supplies what the report views share: the current job, the decision whether a link may be
 * opened, two change colours and a font whose digits line up. The font functions build on each
 * other: a family is chosen by measuring its digits, remembered, and then applied to the requested
 * size and weight.
 */
#include "job_views/JobReportEnvironment.h"

#include "jobs/JobItemFiling.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>

namespace bramblet {

Job JobReportEnvironment::currentJob() const
{
    // An unset function and a job that is no longer found both lead to the view's own copy.
    if (jobWithId) {
        if (std::optional<Job> found = jobWithId(job.id))
            return *found;
    }
    return job;
}

bool JobReportEnvironment::allowsLink(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    // The hosts come from the view's own copy of the job, not from currentJob().
    return JobItemFiling::linkURL(url.toString(), true, true, job.linkHosts).has_value();
}

bool JobReportEnvironment::allowsLinkText(const QString &text) const
{
    return allowsLink(QUrl(text));
}

QColor reportGoodColor(bool isLight)
{
    return Theme::colorFromHex(isLight ? u"1F6FD6" : u"8CC2FF");
}

QColor reportBadColor(bool isLight)
{
    return Theme::colorFromHex(isLight ? u"C2570C" : u"FFA45C");
}

bool hasEqualDigits(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        // The widths are fractional, so they are compared with a relative tolerance.
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero))
            return false;
    }
    return true;
}

namespace {

// The family whose default digits have equal width, decided once per UI family.
QString equalDigitsFamily()
{
    static QHash<QString, QString> chosen;
    const QString ui = uiFontFamily();
    auto found = chosen.constFind(ui);
    if (found != chosen.constEnd())
        return *found;
    QString family = ui;
    QFont probe = systemFont(13);
    if (!hasEqualDigits(probe)) {
        const QStringList installed = QFontDatabase::families();
        for (const QString &candidate : {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")}) {
            // Qt substitutes another font for a family that is not installed, and the probe would
            // then measure that one.
            if (!installed.contains(candidate))
                continue;
            probe.setFamily(candidate);
            if (hasEqualDigits(probe)) {
                family = candidate;
                break;
            }
        }
    }
    // Also remembers the UI family itself when no candidate fits, so the search is not repeated.
    chosen.insert(ui, family);
    return family;
}

} // namespace

QFont reportDigitsFont(int pixelSize, QFont::Weight weight)
{
    QFont font = systemFont(pixelSize, weight);
    const QString family = equalDigitsFamily();
    if (family != font.family())
        font.setFamilies({family});
    return font;
}

} // namespace bramblet
