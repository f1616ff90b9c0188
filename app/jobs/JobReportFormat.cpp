/*
 * Holds the words for the report enums, and turns report values into text and text into numbers.
 * format() picks the style, and numbers go through decimalText() or a currency style to an ICU
 * formatter that each thread keeps for reuse. displayText() adds the typographic minus on top,
 * while parseNumber() works apart from ICU. Both directions use a fixed locale, so results don't
 * depend on the machine.
 */
#include "jobs/JobReportFormat.h"

#include <QByteArray>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include <locale.h>
#include <unicode/unum.h>

namespace bramblet {

// The argument's type picks the overload and its value is ignored. The catalog's examples spell
// these words by hand, so a renamed one must be changed there too.
EnumNames<JobReportFormat> enumNames(JobReportFormat)
{
    static constexpr EnumName<JobReportFormat> names[] = {{JobReportFormat::number, "number"},
                                                          {JobReportFormat::money, "money"},
                                                          {JobReportFormat::percent, "percent"},
                                                          {JobReportFormat::duration, "duration"}};
    return names;
}

EnumNames<JobReportGoodWhen> enumNames(JobReportGoodWhen)
{
    static constexpr EnumName<JobReportGoodWhen> names[] = {
        {JobReportGoodWhen::up, "up"}, {JobReportGoodWhen::down, "down"}, {JobReportGoodWhen::neutral, "neutral"}};
    return names;
}

EnumNames<JobReportChartType> enumNames(JobReportChartType)
{
    static constexpr EnumName<JobReportChartType> names[] = {{JobReportChartType::line, "line"},
                                                             {JobReportChartType::bar, "bar"}};
    return names;
}

EnumNames<JobReportColumnType> enumNames(JobReportColumnType)
{
    static constexpr EnumName<JobReportColumnType> names[] = {
        {JobReportColumnType::text, "text"},   {JobReportColumnType::number, "number"},
        {JobReportColumnType::money, "money"}, {JobReportColumnType::percent, "percent"},
        {JobReportColumnType::date, "date"},   {JobReportColumnType::link, "link"}};
    return names;
}

namespace reportvalue {

namespace {

// Closes the ICU handle when its owner goes, either at the end of the thread or on an early return
// during setup.
struct NumberFormatClose {
    void operator()(UNumberFormat *format) const { unum_close(format); }
};
using NumberFormatHandle = std::unique_ptr<UNumberFormat, NumberFormatClose>;

// A currency code, or empty for a decimal style.
using FormatterKey = std::tuple<QString, int, int, bool>;

// ICU formatters are not safe to share between threads and cost tens of microseconds to open, so
// each thread keeps the few configurations it has used. The en_US locale is a fixed name: nothing
// here reads the machine's settings.
UNumberFormat *reportFormatter(const QString &currency, int minFraction, int maxFraction, bool awayFromZero)
{
    // Entries are never removed, so a returned pointer stays valid until its thread ends. It must
    // not be passed to another thread.
    thread_local std::map<FormatterKey, NumberFormatHandle> formatters;
    // The fraction digits have no effect for a currency, and format() passes 0 for both, so each
    // code needs one entry.
    const FormatterKey key{currency, minFraction, maxFraction, awayFromZero};
    auto found = formatters.find(key);
    if (found != formatters.end())
        return found->second.get();

    UErrorCode status = U_ZERO_ERROR;
    NumberFormatHandle format(
        unum_open(currency.isEmpty() ? UNUM_DECIMAL : UNUM_CURRENCY, nullptr, 0, "en_US", nullptr, &status));
    if (U_FAILURE(status) || !format)
        return nullptr;
    if (!currency.isEmpty()) {
        // Setting the code also takes the currency's own fraction digits (none for JPY).
        unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, reinterpret_cast<const UChar *>(currency.utf16()),
                              int32_t(currency.size()), &status);
    } else {
        unum_setAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, minFraction);
        unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, maxFraction);
    }
    unum_setAttribute(format.get(), UNUM_GROUPING_USED, 1);
    // ICU's half-up mode rounds ties away from zero. With no decimals, 2.5 gives 3 in that mode
    // and 2 in half-even.
    unum_setAttribute(format.get(), UNUM_ROUNDING_MODE, awayFromZero ? UNUM_ROUND_HALFUP : UNUM_ROUND_HALFEVEN);
    // A formatter that failed isn't kept, so the next call tries again, and icuFormatted() handles
    // the null.
    if (U_FAILURE(status))
        return nullptr;
    return formatters.emplace(key, std::move(format)).first->second.get();
}

QString icuFormatted(UNumberFormat *format, double value)
{
    if (!format)
        return QString::number(value);
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unum_formatDouble(format, value, buffer, 128, nullptr, &status);
    // A result of exactly 128 units has no terminator, which ICU reports as a warning and not a
    // failure. The string is built from the length, so none is needed.
    if (U_FAILURE(status) || length > 128)
        return QString::number(value);
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

// The size picks the unit and the signed value is written, so -90000 ms gives "-1.5 min".
QString reportDurationText(double milliseconds)
{
    const double m = std::fabs(milliseconds);
    // The unit is chosen before rounding: 59999 ms is "60 s", never "1 min".
    if (m < 1000)
        return decimalText(milliseconds, 0, 1) + QStringLiteral(" ms");
    if (m < 60000)
        return decimalText(milliseconds / 1000, 0, 1) + QStringLiteral(" s");
    if (m < 3600000)
        return decimalText(milliseconds / 60000, 0, 1) + QStringLiteral(" min");
    return decimalText(milliseconds / 3600000, 0, 1) + QStringLiteral(" h");
}

} // namespace

// An empty currency selects ICU's decimal style.
QString decimalText(double value, int minFraction, int maxFraction, bool awayFromZero)
{
    return icuFormatted(reportFormatter({}, minFraction, maxFraction, awayFromZero), value);
}

QString format(double value, JobReportFormat format, const std::optional<QString> &currency)
{
    switch (format) {
    case JobReportFormat::number:
        return decimalText(value, 0, 2);
    case JobReportFormat::percent:
        // The value is already in percent, so 80.8 becomes "80.8%".
        return decimalText(value, 0, 2) + QLatin1Char('%');
    case JobReportFormat::money:
        if (currency && !currency->isEmpty()) {
            // Upper case lets "usd" and "USD" share one formatter.
            const QString code = currency->toUpper();
            if (code.size() == 3)
                return icuFormatted(reportFormatter(code, 0, 0, false), value);
            // ICU reads only the first three letters of a longer code ("DOLLARS" would show as
            // "DOL"): such a code is written whole, the way ICU writes a code it has no symbol for.
            return (value < 0 ? QStringLiteral("-") : QString()) + code + QChar(0x00a0) +
                decimalText(std::fabs(value), 2, 2);
        }
        // Money without a code is written as a plain number with two decimals.
        return decimalText(value, 2, 2);
    case JobReportFormat::duration:
        return reportDurationText(value);
    }
    return decimalText(value, 0, 2);
}

QString withMinusSign(QString text)
{
    return text.replace(QLatin1Char('-'), QChar(0x2212));
}

QString displayText(double value, JobReportFormat format, const std::optional<QString> &currency)
{
    // The qualified name is needed because the parameter called format hides the function.
    return withMinusSign(reportvalue::format(value, format, currency));
}

// Accepts the text only if all of it is one number, apart from spaces and tabs around it.
std::optional<double> parseNumber(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
        ++start;
    while (end > start && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    const QByteArray bytes = text.mid(start, end - start).toUtf8();
    // strtod skips leading white space of its own accord, so a leading line break has to be turned
    // away here.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    // Created once and kept, so that the decimal separator is a point whatever locale the process
    // has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *stop = nullptr;
    const double value = strtod_l(bytes.constData(), &stop, cLocale);
    // Anything left over fails the whole text, so "12%" and "1,234" give nothing.
    if (stop != bytes.constData() + bytes.size())
        return std::nullopt;
    // strtod also reads "inf" and "nan", so the result may not be finite, a case
    // JobReportChange::of checks for.
    return value;
}

} // namespace reportvalue

} // namespace bramblet
