// The job-file JSON writer against python3's json module, its number and date forms, the strict
// date reader, and the text and digest helpers of the job code.

#include "jobs/JobFileJson.h"
#include "jobs/JobDigest.h"
#include "model/SanitizedText.h"

#include "JobsTestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Non-ASCII keys on both sides of the UTF-16 surrogate range (U+FF5E sorts before U+1F600 by code
// point, after it by UTF-16 unit), slashes, quotes, control characters and fractions.
QJsonObject awkwardDocument()
{
    // Used twice in the document below, as a value and inside an array, so the indented form is
    // compared at two depths. It holds an empty object and an empty array because Python prints
    // those as {} and [] even when indenting.
    QJsonObject inner{{QStringLiteral("path"), QStringLiteral("/usr/local/bin")},
                      {QStringLiteral("url"), QStringLiteral("https://example.com/a/b?c=d")},
                      {QStringLiteral("quote\"back\\slash"), QStringLiteral("tab\tline\ncr\rbell\x07del\x7f")},
                      {QStringLiteral("empty"), QJsonObject()},
                      {QStringLiteral("none"), QJsonArray()}};
    // The values sit where number forms change: 0.0001 is the smallest power of ten Python writes
    // without an exponent, and 1e-05 the first with one. 9007199254740993 is 2^53 + 1, which no
    // double can hold, so it keeps its last digit only if it stays an integer all the way.
    QJsonArray numbers{0.1,     1e-05,  0.0001,    0.000123, 1.5e300,   -2.5,
                       123.456, 1e16,   3,         -0.0,     2.0 / 3.0, qint64(9007199254740993),
                       1e-300,  5e-324, 12345678.9};
    // U+1F600 is stored as the units D83D DE00, and D83D is below FF5E, which is why a plain
    // QString comparison puts the face first and Python puts the tilde first. The default
    // QJsonValue is null, not undefined: an undefined value would drop the key "apple".
    return QJsonObject{{QString::fromUtf8("\xef\xbd\x9e tilde"), 1},
                       {QString::fromUtf8("\xf0\x9f\x98\x80 face"), 2},
                       {QString::fromUtf8("\xc3\xa9t\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9 \xe2\x80\xae")},
                       {QStringLiteral("Zebra"), true},
                       {QStringLiteral("apple"), QJsonValue()},
                       {QStringLiteral("inner"), inner},
                       {QStringLiteral("numbers"), numbers},
                       {QStringLiteral("list"), QJsonArray{inner, QJsonArray{1, 2}, QStringLiteral("x/y")}}};
}

} // namespace

TEST(JobFileJson, CompactFormIsPythonsSortedCanonicalText)
{
    const QByteArray ours = jobfile::compactBytes(awkwardDocument());
    const QByteArray oracle = python(QStringLiteral("import json,sys\n"
                                                    "d=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                                    "sys.stdout.buffer.write(json.dumps(d, sort_keys=True, "
                                                    "separators=(',', ':'), ensure_ascii=False).encode())"),
                                     ours);
    EXPECT_EQ(ours.toStdString(), oracle.toStdString());
    // JSON also allows a slash to be written as \/, and both spellings parse alike, but the bytes
    // differ and so would a digest taken of them.
    EXPECT_FALSE(ours.contains("\\/"));
    EXPECT_TRUE(ours.contains("\"/usr/local/bin\""));
}

TEST(JobFileJson, FileFormIsPythonsIndentedSortedText)
{
    const QByteArray ours = jobfile::fileBytes(awkwardDocument());
    // json.dumps ends without a line feed, so the script adds the single one that the file form
    // must end with.
    const QByteArray oracle = python(QStringLiteral("import json,sys\n"
                                                    "d=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                                    "sys.stdout.buffer.write((json.dumps(d, sort_keys=True, "
                                                    "indent=2, ensure_ascii=False)+'\\n').encode())"),
                                     ours);
    EXPECT_EQ(ours.toStdString(), oracle.toStdString());
}

TEST(JobFileJson, NumbersReadBackEqual)
{
    // 0.2 + 0.1 needs 17 significant digits to read back as the same double, and 1e15 + 0.5 has a
    // fraction just below the range where doubles stop having one. The comparison is exact on
    // purpose: a tolerance would hide a lost digit.
    const double values[] = {0.1,     0.2 + 0.1,  1.0 / 3.0, 1e-7,    123456.789, -1e-5, 4.35,  1e21,
                             1.5e-10, 1e15 + 0.5, 0.0001,    9.99e15, 6.02e23,    -7.0,  1e100, 2.5e-8};
    for (const double value : values) {
        const QByteArray text = jobfile::numberText(value);
        EXPECT_EQ(std::strtod(text.constData(), nullptr), value) << text.constData();
        // A plus sign can only come from a positive exponent, and Python starts using those at
        // 1e16. So 9.99e15 has to be written out in digits, while 1e21 may carry the sign.
        EXPECT_FALSE(text.contains('+') && value < 1e16 && value > -1e16) << text.constData();
    }
    EXPECT_EQ(jobfile::numberText(3.0), "3");
    // Negative zero loses its sign, so two values that compare equal also give the same text.
    EXPECT_EQ(jobfile::numberText(-0.0), "0");
    EXPECT_EQ(jobfile::numberText(0.0001), "0.0001");
    EXPECT_EQ(jobfile::numberText(0.00001), "1e-05");
    // JSON has no spelling for NaN or infinity. The writer throws instead of putting out a
    // substitute, and the same refusal has to come through when the value sits inside a document.
    EXPECT_THROW(jobfile::numberText(std::numeric_limits<double>::quiet_NaN()), JsonError);
    EXPECT_THROW(jobfile::numberText(std::numeric_limits<double>::infinity()), JsonError);
    EXPECT_THROW(jobfile::compactBytes(QJsonObject{{QStringLiteral("x"), std::numeric_limits<double>::infinity()}}),
                 JsonError);
}

TEST(JobFileJson, DatesAreWholeSecondsInUtc)
{
    // Berlin is one hour ahead of UTC on this day, so 10:05:00.999 becomes 09:05:00Z. The 999
    // milliseconds are cut off; rounding would give 09:05:01.
    const QDateTime berlin(QDate(2026, 3, 1), QTime(10, 5, 0, 999), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(jobfile::dateText(berlin), QStringLiteral("2026-03-01T09:05:00Z"));
    EXPECT_EQ(jobfile::compactBytes(QJsonObject{{QStringLiteral("at"), jobfile::dateValue(berlin)}}),
              "{\"at\":\"2026-03-01T09:05:00Z\"}");
    const std::optional<QDateTime> back = jobfile::parseDate(QStringLiteral("2026-03-01T09:05:00Z"));
    ASSERT_TRUE(back);
    // Compared in whole seconds because the text dropped the milliseconds that the Berlin time
    // still has.
    EXPECT_EQ(back->toSecsSinceEpoch(), berlin.toSecsSinceEpoch());
    EXPECT_EQ(back->timeSpec(), Qt::UTC);
}

struct DateCase {
    const char *name;
    const char *text;
};

class JobFileDateRejects : public testing::TestWithParam<DateCase> {};

// The same text goes in both ways: the plain parser answers with an empty optional, while reading
// through a Reader throws an error whose path is the key, so a caller can tell which entry was
// bad.
TEST_P(JobFileDateRejects, DoesNotDecode)
{
    EXPECT_FALSE(jobfile::parseDate(QString::fromUtf8(GetParam().text)));
    const json::Reader reader(QJsonObject{{QStringLiteral("at"), QString::fromUtf8(GetParam().text)}});
    try {
        jobfile::date(reader, QStringLiteral("at"));
        FAIL() << "decoded";
    } catch (const JsonError &e) {
        EXPECT_EQ(e.path(), QStringLiteral("at"));
    }
}

// Several of these are valid ISO 8601 but still refused: the one accepted form has whole seconds
// and a capital T and Z. February 2026 has 28 days, so the 30th must fail rather than roll over
// into March, and a trailing space is not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, JobFileDateRejects,
    testing::Values(DateCase{"fractionalSeconds", "2026-03-01T09:05:00.250Z"},
                    DateCase{"offset", "2026-03-01T09:05:00+01:00"}, DateCase{"noZone", "2026-03-01T09:05:00"},
                    DateCase{"lowerCaseT", "2026-03-01t09:05:00Z"}, DateCase{"noSeconds", "2026-03-01T09:05Z"},
                    DateCase{"impossibleDay", "2026-02-30T09:05:00Z"}, DateCase{"hour24", "2026-03-01T24:00:00Z"},
                    DateCase{"dateOnly", "2026-03-01"}, DateCase{"secondsSince2001", "794653500"},
                    DateCase{"trailingSpace", "2026-03-01T09:05:00Z "}),
    caseName);

TEST(JobFileJson, DateReaderNamesKeyAndKind)
{
    // The key "n" is present but holds a number, which is an error for a date. A missing key is an
    // error for date() and an empty result for optionalDate().
    const json::Reader reader(QJsonObject{{QStringLiteral("n"), 794653500}});
    EXPECT_THROW(jobfile::date(reader, QStringLiteral("n")), JsonError);
    EXPECT_THROW(jobfile::date(reader, QStringLiteral("missing")), JsonError);
    EXPECT_FALSE(jobfile::optionalDate(reader, QStringLiteral("missing")));
}

// Views rather than char pointers, because a view carries its length and can therefore hold a NUL
// in the middle.
struct CleanCase {
    const char *name;
    std::u16string_view input;
    std::u16string_view singleLine;
    std::u16string_view multiline;
};

class JobTextCleaning : public testing::TestWithParam<CleanCase> {};

TEST_P(JobTextCleaning, BothForms)
{
    const QString input = QStringView(GetParam().input).toString();
    EXPECT_EQ(sanitizedSingleLine(input), QStringView(GetParam().singleLine).toString());
    EXPECT_EQ(sanitizedMultilineText(input), QStringView(GetParam().multiline).toString());
}

// The single-line form swaps each control character or line break for one space, so CR LF gives
// two. The multiline form keeps tab, LF and the Unicode separators and removes the other controls.
// Direction marks vanish from both, zero-width space and BOM stay, and nothing is trimmed. The NUL
// case passes its length of 8, since a view built from the bare literal would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Table, JobTextCleaning,
    testing::Values(CleanCase{"empty", u"", u"", u""},
                    CleanCase{"plain", u"Fix 3 tests  now", u"Fix 3 tests  now", u"Fix 3 tests  now"},
                    CleanCase{"tab", u"a\tb", u"a b", u"a\tb"}, CleanCase{"crLf", u"a\r\nb", u"a  b", u"a\nb"},
                    CleanCase{"lineSeparator", u"a\u2028b\u2029c", u"a b c", u"a\u2028b\u2029c"},
                    CleanCase{"zeroWidthSpaceAndBom", u"a\u200Bb\uFEFF", u"a\u200Bb\uFEFF", u"a\u200Bb\uFEFF"},
                    CleanCase{"isolatesAndOverride", u"a\u2066b\u202Ec\u061Cd\u200Ee\u200Ff", u"abcdef", u"abcdef"},
                    CleanCase{"c1Controls", u"a\u0085b\u009Fc\u007Fd", u"a b c d", u"abcd"},
                    CleanCase{"nulAndEscape", std::u16string_view(u"a\u0000b\u001B[31m", 8), u"a b [31m", u"ab[31m"},
                    CleanCase{"astral", u"\U0001F600 ok \u202E", u"\U0001F600 ok ", u"\U0001F600 ok "},
                    CleanCase{"surroundingSpace", u"  x  \n", u"  x   ", u"  x  \n"},
                    CleanCase{"unpairedSurrogate", u"a\xD800z\xDC00", u"a\xD800z\xDC00", u"a\xD800z\xDC00"},
                    CleanCase{"changeAtTheEnds", u"\u202Ax\ty\u2029", u"x y ", u"x\ty\u2029"}),
    caseName);

TEST(JobDigest, HexMatchesHashlib)
{
    // Empty input is hashed like any other and gives the well-known SHA-256 of zero bytes, not an
    // empty string.
    EXPECT_EQ(jobdigest::sha256Hex({}),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    const QByteArray bytes = jobfile::compactBytes(awkwardDocument());
    const QByteArray oracle =
        python(QStringLiteral("import hashlib,sys\nprint(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(), end='')"),
               bytes);
    EXPECT_EQ(jobdigest::sha256Hex(bytes), QString::fromLatin1(oracle));
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    EXPECT_EQ(jobdigest::hexString(digest).size(), 64);
    // The explicit length keeps the leading NUL byte from ending the array. Each byte gives two
    // digits, so 0x0f becomes "0f" and its zero is not lost.
    EXPECT_EQ(jobdigest::hexString(QByteArray("\x00\x0f\xf0\xff", 4)), QStringLiteral("000ff0ff"));
}
