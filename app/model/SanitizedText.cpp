#include "model/SanitizedText.h"

#include <QList>
#include <QStringView>

namespace bramblet {

namespace {

bool isBidiFormatting(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// Calls `f` with each scalar and the code units that carry it. QStringView::toUcs4() is not used:
// it drops U+FEFF, which both forms keep.
template<class F>
void forEachScalar(const QString &text, F &&f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            f(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()), QStringView(text).mid(i, 2));
            ++i;
        } else {
            f(char32_t(unit), QStringView(text).mid(i, 1));
        }
    }
}

} // namespace

QString sanitizedSingleLine(const QString &text)
{
    QString result;
    result.reserve(text.size());
    forEachScalar(text, [&](char32_t c, QStringView units) {
        if (isBidiFormatting(c))
            return;
        const auto category = QChar::category(c);
        if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            category == QChar::Other_Control) {
            result.append(QLatin1Char(' '));
            return;
        }
        result.append(units);
    });
    return result;
}

QString sanitizedMultilineText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    forEachScalar(text, [&](char32_t c, QStringView units) {
        if (isBidiFormatting(c))
            return;
        if (c != U'\t' && c != U'\n' && QChar::category(c) == QChar::Other_Control)
            return;
        result.append(units);
    });
    return result;
}

} // namespace bramblet
