/*
 * Checks how the JSON reader, the writer and the profile output treat values at the edge of what
 * they accept. Input is literal text parsed into an object, from which a Reader takes typed values
 * by key; bad values must throw JsonError. What a Writer builds is inspected as a plain
 * QJsonObject or read back through a Reader, which holds both sides to one format. A small struct
 * and a two-value enumeration show the shape the helpers expect from model types. The cases share
 * no state and can run in any order.
 */
#include "model/Json.h"
#include "model/TestRun.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace bramblet;
using namespace bramblet::json;

namespace {

// A literal that does not parse throws JsonError too, so one used inside EXPECT_THROW must be well
// formed or the check passes for the wrong reason.
QJsonObject jsonObject(const char *text)
{
    return parseObject(QByteArray(text));
}

struct Small {
    QUuid id;
    QString name;
    std::optional<qint64> port;
    bool operator==(const Small &) const = default;

    static Small fromJson(const QJsonObject &o)
    {
        Reader r(o);
        // Braced initialisers run left to right, so with several bad fields the error is about the
        // first: id, then name, then port.
        return {r.uuid("id"), r.string("name"), r.optionalInteger("port", 0, 65535)};
    }
    // An empty port leaves its key out altogether, which fromJson reads back as no port.
    QJsonObject toJson() const { return Writer().set("id", id).set("name", name).set("port", port); }
};

enum class Colour { Red, Green };
// The argument only selects the overload for this enumeration; its value is not used. Being in the
// same namespace as Colour lets the templates in bramblet find it by argument type.
bramblet::EnumNames<Colour> enumNames(Colour)
{
    // Both reading and writing use this table, and its order is the order enumCases gives. It is
    // static so that it outlives the call.
    static constexpr bramblet::EnumName<Colour> names[] = {{Colour::Red, "red"}, {Colour::Green, "green"}};
    return names;
}

} // namespace

TEST(JsonTest, TestRunSwitchIsOnUnderTheHarness)
{
    EXPECT_TRUE(isTestRun());
}

// Passing a default makes a key optional, and null then counts as missing. A value of the wrong
// type throws even with a default, so damaged input is not silently replaced.
TEST(JsonTest, MissingAndNullTakeDefaultsWrongTypeThrows)
{
    const Reader r(jsonObject(R"({"s": null, "b": "yes", "n": 3})"));
    EXPECT_EQ(r.string("s", "def"), "def");
    EXPECT_EQ(r.string("absent", "def"), "def");
    EXPECT_EQ(r.int64("n", 0), 3);
    EXPECT_FALSE(r.optionalString("s").has_value());
    EXPECT_THROW(r.boolean("b", false), JsonError);
    EXPECT_THROW(r.string("n", ""), JsonError);
    EXPECT_THROW(r.string("s"), JsonError);      // required and null
    EXPECT_THROW(r.string("absent"), JsonError); // required and missing
}

TEST(JsonTest, ErrorsNameTheKeyPath)
{
    const QJsonObject o = jsonObject(R"({"items": [{"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C",
                                             "name": "a"},
                                            {"id": "not-a-uuid", "name": "b"}]})");
    try {
        Reader(o).list("items", &Small::fromJson);
        // Without this the test would pass when nothing is thrown.
        FAIL() << "expected an error";
    } catch (const JsonError &e) {
        // Items count from 0 and the first one is good, so the path must carry the index of the
        // failing item as well as both keys.
        EXPECT_EQ(e.path(), "items[1].id");
        EXPECT_TRUE(e.description().startsWith("items[1].id: expected a UUID")) << e.description().toStdString();
    }
}

TEST(JsonTest, IntegersAreWholeAndInRange)
{
    struct Case {
        const char *json;
        bool ok;
        qint64 value;
    };
    // The test is on the value, not the spelling: 5.0 is whole and passes, 5.5 is not, and 1e30 is
    // whole but far beyond qint64. The largest qint64 would round up to 2^63 as a double, so it
    // must be read as an integer.
    const Case cases[] = {
        {R"({"v": 5})", true, 5},    {R"({"v": 5.0})", true, 5},
        {R"({"v": -7})", true, -7},  {R"({"v": 9223372036854775807})", true, std::numeric_limits<qint64>::max()},
        {R"({"v": 5.5})", false, 0}, {R"({"v": 1e30})", false, 0},
        {R"({"v": "5"})", false, 0}, {R"({"v": true})", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const Reader r(jsonObject(c.json));
        if (c.ok)
            EXPECT_EQ(r.int64("v"), c.value);
        else
            EXPECT_THROW(r.int64("v"), JsonError);
    }
}

TEST(JsonTest, RangedAndClampedNumbers)
{
    const Reader r(jsonObject(R"({"port": 70000, "neg": -1, "ok": 8080, "c": 20, "low": -5, "size": 6.5})"));
    EXPECT_THROW(r.optionalInteger("port", 0, 65535), JsonError);
    EXPECT_THROW(r.optionalInteger("neg", 0, 65535), JsonError);
    EXPECT_EQ(r.optionalInteger("ok", 0, 65535), 8080);
    // The arguments after the key are default, lowest and highest. So 20 becomes 8 and -5 becomes
    // 1, where optionalInteger above throws for a value out of range.
    EXPECT_EQ(r.clampedInt("c", 3, 1, 8), 8);
    EXPECT_EQ(r.clampedInt("low", 3, 1, 8), 1);
    EXPECT_EQ(r.clampedInt("absent", 3, 1, 8), 3);
    EXPECT_DOUBLE_EQ(r.clampedNumber("size", 12, 9, 24), 9);
    // This is 2^31, one more than an int32 can hold.
    EXPECT_THROW(Reader(jsonObject(R"({"v": 2147483648})")).int32("v"), JsonError);
}

TEST(JsonTest, UuidsReadEitherCaseAndWriteUpperCase)
{
    const QString lower = "9b2f6a3e-0f61-4b8c-9e0a-3c5d1f2a4b6c";
    const QUuid id = Reader(jsonObject(R"({"id": "9b2f6a3e-0f61-4b8c-9e0a-3c5d1f2a4b6c"})")).uuid("id");
    EXPECT_EQ(uuidText(id), lower.toUpper());
    // Only the plain dashed form is accepted. Braces, missing dashes, a non-hex last digit, empty
    // text and a "+" where the last dash belongs are all refused, although QUuid::fromString
    // itself takes braces.
    for (const char *bad : {"{9b2f6a3e-0f61-4b8c-9e0a-3c5d1f2a4b6c}", "9b2f6a3e0f614b8c9e0a3c5d1f2a4b6c",
                            "9b2f6a3e-0f61-4b8c-9e0a-3c5d1f2a4b6g", "", "9b2f6a3e-0f61-4b8c-9e0a+3c5d1f2a4b6c"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseUuid(QString::fromUtf8(bad)).has_value());
    }
    EXPECT_THROW(Reader(jsonObject(R"({"id": 5})")).uuid("id"), JsonError);
}

TEST(JsonTest, DatesAreSecondsSince2001)
{
    const QDateTime date = Reader(jsonObject(R"({"d": 0})")).date("d");
    EXPECT_EQ(date, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    const QDateTime later = QDateTime(QDate(2024, 3, 5), QTime(12, 30, 15, 250), Qt::UTC);
    const QJsonObject written = Writer().set("d", later);
    // 978307200 is the number of seconds from 1970 to 2001. The 250 ms must survive as a fraction
    // of a second.
    EXPECT_DOUBLE_EQ(written.value("d").toDouble(), later.toMSecsSinceEpoch() / 1000.0 - 978307200.0);
    EXPECT_EQ(Reader(written).date("d"), later);
    // A finite number, but too large to be a date in milliseconds.
    EXPECT_THROW(Reader(jsonObject(R"({"d": 1e300})")).date("d"), JsonError);
    EXPECT_THROW(Reader(jsonObject(R"({"d": "2024-01-01"})")).date("d"), JsonError);
}

TEST(JsonTest, UuidMapsAlternateKeysAndValues)
{
    const QUuid a = QUuid::fromString(QStringLiteral("11111111-1111-1111-1111-111111111111"));
    const QUuid b = QUuid::fromString(QStringLiteral("22222222-2222-2222-2222-222222222222"));
    // The map becomes one flat array of key, value, key, value. QMap sorts its keys, so a comes
    // first although b was given first, and two entries make four elements.
    const QJsonObject written = Writer().uuidMap("pids", QMap<QUuid, int>{{b, 42}, {a, 7}});
    const QJsonArray array = written.value("pids").toArray();
    ASSERT_EQ(array.size(), 4);
    EXPECT_EQ(array.at(0).toString(), uuidText(a));
    EXPECT_EQ(array.at(1).toInt(), 7);
    const auto back = Reader(written).uuidMap("pids", &toInt32);
    EXPECT_EQ(back.value(b), 42);
    EXPECT_EQ(back.size(), 2);

    // An odd number of elements leaves a key without a value.
    EXPECT_THROW(Reader(jsonObject(R"({"m": ["11111111-1111-1111-1111-111111111111"]})")).uuidMap("m", &toBool),
                 JsonError);
    try {
        Reader(jsonObject(R"({"m": ["11111111-1111-1111-1111-111111111111", "x"]})")).uuidMap("m", &toBool);
        FAIL();
    } catch (const JsonError &e) {
        // The index is the position in the flat array, not the number of the pair.
        EXPECT_EQ(e.path(), "m[1]");
    }
}

TEST(JsonTest, EnumerationsStrictOrLenient)
{
    const Reader r(jsonObject(R"({"a": "green", "b": "purple", "c": 3})"));
    EXPECT_EQ(r.enumValue("a", Colour::Red), Colour::Green);
    EXPECT_EQ(r.enumValue("absent", Colour::Green), Colour::Green);
    EXPECT_THROW(r.enumValue("b", Colour::Red), JsonError);
    // Unknown text gives the last argument instead of an error, but a value that is not text still
    // throws, as the next line shows.
    EXPECT_EQ(r.lenientEnum("b", Colour::Green, Colour::Red), Colour::Red);
    EXPECT_THROW(r.lenientEnum("c", Colour::Green, Colour::Red), JsonError);
    EXPECT_FALSE(r.optionalEnum<Colour>("absent").has_value());
    // Case matters, and the error names the key.
    try {
        r.requiredEnum<Colour>("b");
        ADD_FAILURE() << "an unknown text was accepted";
    } catch (const JsonError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("b: unknown value \"purple\""));
    }
    EXPECT_FALSE(bramblet::enumFromText<Colour>(u"Green").has_value());
    // Written by the same table.
    EXPECT_EQ(Writer().set("c", Colour::Green).object().value("c"), QJsonValue("green"));
    EXPECT_EQ(bramblet::enumCases<Colour>(), (QList<Colour>{Colour::Red, Colour::Green}));
}

TEST(JsonTest, WriterLeavesOutAbsentOptionals)
{
    const Small withPort{QUuid::createUuid(), "x", 80};
    const Small without{QUuid::createUuid(), "y", std::nullopt};
    EXPECT_TRUE(withPort.toJson().contains("port"));
    EXPECT_FALSE(without.toJson().contains("port"));
    EXPECT_EQ(Small::fromJson(without.toJson()), without);
    const QJsonObject listed = Writer().list("items", QList<Small>{withPort, without}, &Small::toJson);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Reader(listed).list("items", &Small::fromJson), (QList<Small>{withPort, without}));
}

TEST(JsonTest, ProfileBytesAreSortedFiniteAndWithoutNull)
{
    QJsonObject o;
    o.insert("zeta", 1);
    o.insert("alpha", QJsonValue(std::numeric_limits<double>::quiet_NaN()));
    o.insert("mid", QJsonValue(QJsonValue::Null));
    o.insert("inf", QJsonArray{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
    o.insert("nested", QJsonObject{{"b", 1}, {"a", QJsonValue::Null}});
    const QByteArray bytes = profileBytes(o);
    // Qt writes a non-finite number as null, so finding no "null" shows both that null members
    // were dropped and that NaN and infinity were replaced.
    EXPECT_FALSE(bytes.contains("null")) << bytes.constData();
    // The keys were inserted with zeta first, so this order comes from sorting.
    EXPECT_LT(bytes.indexOf("\"alpha\""), bytes.indexOf("\"inf\""));
    EXPECT_LT(bytes.indexOf("\"inf\""), bytes.indexOf("\"nested\""));
    EXPECT_LT(bytes.indexOf("\"nested\""), bytes.indexOf("\"zeta\""));
    EXPECT_TRUE(bytes.contains("\n    \"")); // indented
    const QJsonObject back = parseObject(bytes);
    EXPECT_EQ(back.value("alpha").toDouble(), 0.0);
    // Infinity becomes the largest finite double with its sign kept, while NaN becomes 0.
    EXPECT_EQ(back.value("inf").toArray().at(0).toDouble(), std::numeric_limits<double>::max());
    EXPECT_EQ(back.value("inf").toArray().at(1).toDouble(), -std::numeric_limits<double>::max());
    EXPECT_FALSE(back.contains("mid"));
    EXPECT_EQ(Writer().set("x", std::nan("")).object().value("x").toDouble(), 0.0);
}

TEST(JsonTest, ParseObjectRejectsOtherDocuments)
{
    EXPECT_THROW(parseObject("[1, 2]"), JsonError);
    EXPECT_THROW(parseObject("{\"a\": "), JsonError);
    EXPECT_THROW(parseObject(""), JsonError);
    EXPECT_NO_THROW(parseObject("{}"));
}
