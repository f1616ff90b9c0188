/*
 * Builds tool answers as a JSON array of content items and extends them in place. The two make
 * functions start a result with one text item and the error flag, appendNote and appendImage add
 * to it, and toJsonBytes turns it into the text to send.
 */
#include "model/ToolResult.h"

#include <QJsonDocument>

namespace bramblet {

namespace {

QJsonObject textItem(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

} // namespace

QJsonObject ToolResult::toJson() const
{
    return QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("isError"), isError}};
}

QByteArray ToolResult::toJsonBytes() const
{
    // QJsonObject keeps its keys sorted, so the document comes out in the order clients expect.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

QString ToolResult::text() const
{
    for (const QJsonValue &item : content) {
        const QJsonObject object = item.toObject();
        if (object.value(QStringLiteral("type")).toString() == QLatin1String("text")) {
            return object.value(QStringLiteral("text")).toString();
        }
    }
    return {};
}

void ToolResult::appendNote(const QString &note)
{
    if (note.isEmpty()) {
        return;
    }
    for (qsizetype i = 0; i < content.size(); ++i) {
        QJsonObject item = content.at(i).toObject();
        if (item.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("text"))) {
            continue;
        }
        const QJsonValue old = item.value(QStringLiteral("text"));
        if (!old.isString()) {
            // A text item whose text is not a string ends the search: the note then becomes a new
            // item in front, even if a later text item could have taken it.
            break;
        }
        const QString text = old.toString();
        item.insert(QStringLiteral("text"), text.isEmpty() ? note : text + QStringLiteral("\n\n") + note);
        // The item taken from the array is a copy, so the change has to be put back.
        content.replace(i, item);
        return;
    }
    content.insert(0, textItem(note));
}

// Expects data that is already base64; the bytes are only turned into text here.
void ToolResult::appendImage(const QByteArray &base64, const QString &mimeType)
{
    content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                               {QStringLiteral("data"), QString::fromLatin1(base64)},
                               {QStringLiteral("mimeType"), mimeType}});
}

ToolResult makeToolTextResult(const QString &text)
{
    return ToolResult{QJsonArray{textItem(text)}, false};
}

ToolResult makeToolErrorResult(const QString &text)
{
    return ToolResult{QJsonArray{textItem(text)}, true};
}

} // namespace bramblet
