#include "model/SanitizedText.h"

#include <QList>
#include <QStringView>

#include <optional>

namespace bramblet {

namespace {

bool isBidiFormatting(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

bool isPlainAscii(char16_t unit)
{
    return unit >= 0x20 && unit < 0x7F;
}

// Copies `text` with each scalar that `rule` marks changed: removed, or replaced by `replacement`
// when it has one. Runs of kept text are copied whole, and a text with nothing to change is given
// back as it is (shared, not copied): a 2 MiB diff is mostly plain ASCII. Scalars are decoded from
// surrogate pairs (an unpaired surrogate stands for itself); U+FEFF is a scalar like any other.
template<class Rule>
QString withScalarsChanged(const QString &text, Rule &&rule, std::optional<QChar> replacement)
{
    const qsizetype n = text.size();
    QString result;
    bool changed = false;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t unit = text.at(i).unicode();
        if (isPlainAscii(unit)) {
            ++i;
            continue;
        }
        char32_t scalar = unit;
        qsizetype length = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            scalar = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
            length = 2;
        }
        if (rule(scalar)) {
            if (!changed) {
                result.reserve(n);
                changed = true;
            }
            result.append(QStringView(text).mid(runStart, i - runStart));
            if (replacement)
                result.append(*replacement);
            runStart = i + length;
        }
        i += length;
    }
    if (!changed)
        return text;
    result.append(QStringView(text).mid(runStart));
    return result;
}

} // namespace

QString sanitizedSingleLine(const QString &text)
{
    // Bidirectional formatting goes; separators and control characters become a space.
    QString withoutBidi = withScalarsChanged(text, isBidiFormatting, std::nullopt);
    return withScalarsChanged(
        withoutBidi,
        [](char32_t c) {
            const auto category = QChar::category(c);
            return category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
                category == QChar::Other_Control;
        },
        QChar(u' '));
}

QString sanitizedMultilineText(const QString &text)
{
    return withScalarsChanged(
        text,
        [](char32_t c) {
            return isBidiFormatting(c) || (c != U'\t' && c != U'\n' && QChar::category(c) == QChar::Other_Control);
        },
        std::nullopt);
}

} // namespace bramblet
