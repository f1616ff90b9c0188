#pragma once

// The value types of report blocks and how their numbers are written. Every place that shows a
// report number (block views, the figures strip, plain text, table cells, the text form of JSON
// numbers) formats it here, always in en_US whatever the user's locale: a point before the
// fractions, commas between thousands, English currency symbols, ties rounded to even. ICU does the
// formatting because QLocale cannot write an arbitrary ISO currency code.

#include "model/EnumText.h"

#include <QString>

#include <optional>

namespace bramblet {

// How a value is written: a plain number, money, percent units (80.8 means 80.8%), milliseconds.
enum class JobReportFormat { number, money, percent, duration };
EnumNames<JobReportFormat> enumNames(JobReportFormat);

enum class JobReportGoodWhen { up, down, neutral };
EnumNames<JobReportGoodWhen> enumNames(JobReportGoodWhen);

enum class JobReportChartType { line, bar };
EnumNames<JobReportChartType> enumNames(JobReportChartType);

enum class JobReportColumnType { text, number, money, percent, date, link };
EnumNames<JobReportColumnType> enumNames(JobReportColumnType);

namespace reportvalue {

// The value in the format, en_US; negative values carry an ASCII "-". A money value with a
// currency code (any case) uses that currency's symbol and digits; without one, two fraction digits.
QString format(double value, JobReportFormat format, const std::optional<QString> &currency = std::nullopt);
// What the user reads: format() with every "-" written as the minus sign U+2212.
QString displayText(double value, JobReportFormat format, const std::optional<QString> &currency = std::nullopt);
// Every "-" of the text replaced by U+2212.
QString withMinusSign(QString text);

// The number in en_US with grouping and between `minFraction` and `maxFraction` fraction digits,
// ties to even; `awayFromZero` rounds halves away from zero instead.
QString decimalText(double value, int minFraction, int maxFraction, bool awayFromZero = false);

// A number an agent sent as text: spaces and tabs trimmed at both ends, then the whole rest read in
// the C locale's syntax (sign, exponent, hexadecimal forms, inf and nan). Grouping commas, currency
// signs, percent signs and units give nothing, as do an empty text and one that starts with other
// white space.
std::optional<double> parseNumber(const QString &text);

} // namespace reportvalue

} // namespace bramblet
