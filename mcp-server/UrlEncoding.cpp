/*
 * Walks the UTF-8 bytes of a text, copying unreserved ones and writing the others as "%" and two
 * uppercase hex digits.
 */
#include "UrlEncoding.h"

namespace bramblet::mcp {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~';
}

} // namespace

QString percentEncoded(const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (isUnreserved(c)) {
            out += QLatin1Char(c);
        } else {
            // Plain char may be signed; a negative value would index outside hex. "é" becomes
            // %C3%A9.
            const auto byte = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0x0F]);
        }
    }
    return out;
}

} // namespace bramblet::mcp
