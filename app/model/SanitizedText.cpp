#include "model/SanitizedText.h"

#include <QList>
#include <QStringView>

namespace bramblet {

namespace {

bool isBidiFormatting(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

} // namespace

QString sanitizedSingleLine(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (isBidiFormatting(c)) {
            continue;
        }
        const auto category = QChar::category(c);
        if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            category == QChar::Other_Control) {
            result.append(QLatin1Char(' '));
            continue;
        }
        result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

} // namespace bramblet
