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
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <functional>
#include <optional>
#include <utility>

namespace bramblet::json {

// The two forms of a JSON string literal we write. The profile's is QJsonDocument's: "/" as it
// is, a lone surrogate as \uXXXX. The API's escapes "/" and writes a lone surrogate as Qt's UTF-8
// encoder does. Both escape quotes, backslashes and controls and write the rest as UTF-8.
enum class QuotedForm { profile, api };
// The room a literal of `length` UTF-16 units may take: "\u001f" is the longest form of one unit.
constexpr qsizetype quotedBound(qsizetype length)
{
    return length * 6 + 2;
}
// Writes the literal at `p`, which has quotedBound(text.size()) bytes of room; gives its end.
char *writeQuoted(char *p, QStringView text, QuotedForm form);

// Members a record does not know, kept from the file it rewrites (a key of a newer version), in
// QJsonObject's key order.
using ProfileMembers = QList<std::pair<QString, QJsonValue>>;

// Members of the outermost object whose stored value holds more than this version reads from it
// (keys of a newer version inside, or a key the file left out): the record gives the member's
// tree, as its toJson would hold it (none when it leaves the member out), and the function the
// value to write in its place (none: leave the member out).
using ProfileMemberMerge = std::function<std::optional<QJsonValue>(const std::optional<QJsonValue> &mine)>;
using ProfileMemberMerges = QHash<QString, ProfileMemberMerge>;

class ProfileTextWriter {
public:
    // Writes at the end of `out`; `out` holds the text once the writer is gone. `kept` members go
    // into the outermost object among the caller's, each at its key's place; a key the caller
    // writes itself is written as the caller gives it.
    explicit ProfileTextWriter(QByteArray &out, const ProfileMembers *kept = nullptr)
        : m_out(out)
        , m_length(out.size())
        , m_kept(kept)
    {}
    ~ProfileTextWriter();
    ProfileTextWriter(const ProfileTextWriter &) = delete;
    ProfileTextWriter &operator=(const ProfileTextWriter &) = delete;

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
    // Room for `n` more bytes at the end of what was written; advance() then marks what was used.
    // `out` grows ahead of the text and is cut to it when the writer goes.
    char *room(qsizetype n);
    void advance(char *end) { m_length = end - m_out.data(); }
    void append(char c) { *room(1) = c, ++m_length; }
    void append(const char *text, qsizetype n);
    static char *writeNumber(char *p, double value);
    // Writes the kept members whose keys come before `name` (all with none), and steps over one
    // with that key.
    void writeKept(const QStringView *name);
    void writeKey(QStringView name);

    QByteArray &m_out;
    qsizetype m_length;
    const ProfileMembers *m_kept;
    qsizetype m_nextKept = 0;
    // For each open container, outermost first: whether it holds anything yet.
    QVarLengthArray<bool, 16> m_filled;
    bool m_afterKey = false;
};

// Writes the member through `merges` when they name its key (true), else leaves it to the caller
// (false). `tree` gives the member's tree value, built only when it is needed.
template<class Tree>
bool writeMergedMember(ProfileTextWriter &w, const ProfileMemberMerges *merges, const QString &key, Tree &&tree)
{
    if (merges == nullptr)
        return false;
    const auto it = merges->constFind(key);
    if (it == merges->cend())
        return false;
    // Null members are left out, as the tree's own writer leaves them out.
    if (const std::optional<QJsonValue> value = (*it)(tree()); value && !value->isNull() && !value->isUndefined()) {
        w.key(key);
        w.value(*value);
    }
    return true;
}

} // namespace bramblet::json
