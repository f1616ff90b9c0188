#pragma once

// The profile's file form written straight into bytes, without building a JSON tree first. A
// large record (state.json with thousands of remembered palette uses) spends most of its save
// inserting into QJsonObjects and copying them; this writer gives the same bytes as
// json::profileBytes of the tree: four-space indents, "key": value, the layout of
// QJsonDocument's indented form (an empty container keeps its line break and indent), numbers as
// it writes them, non-finite numbers made finite and null members of objects left out.
//
// The caller writes members in the order QJsonObject keeps them: keys sorted as texts.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

namespace bramblet::json {

class ProfileTextWriter {
public:
    explicit ProfileTextWriter(QByteArray &out)
        : m_out(out)
    {}

    // A document is one object: beginObject() first, endObject() last, then a line break.
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The next member's key; its value follows with one of the calls below.
    void key(QStringView name);

    void boolean(bool value);
    void integer(qint64 value);
    // A number that is not finite is written as json::finiteNumber makes it.
    void number(double value);
    void string(QStringView text);
    void null();
    // Any value of a tree, written as profileBytes writes it.
    void value(const QJsonValue &value);

    // A JSON string literal as QJsonDocument writes it: quotes, backslash and controls escaped,
    // "/" and DEL as they are, a lone surrogate as \uXXXX, the rest UTF-8.
    static void appendQuoted(QByteArray &out, QStringView text);
    // A number as QByteArray::number(value, 'g', QLocale::FloatingPointShortest) writes it, once
    // made finite, without the text that function makes on the way.
    static void appendNumber(QByteArray &out, double value);

private:
    void open(char bracket);
    void close(char bracket);
    // The separator and indent before an array element; a member's value follows its key.
    void element();
    void appendIndent(qsizetype depth);

    QByteArray &m_out;
    // For each open container, outermost first: whether it holds anything yet.
    QVarLengthArray<bool, 16> m_filled;
    bool m_afterKey = false;
};

} // namespace bramblet::json
