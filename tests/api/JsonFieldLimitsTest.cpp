// The bounds on stored texts, read straight from the body's bytes: each string is measured in
// UTF-16 code units under the member it belongs to, wherever it sits.

#include "api/JsonFieldLimits.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Feeds whole JSON bodies to jsonlimits::refusal and compares the text it returns with the
// expected refusal, an empty one standing for a body that passes. Many cases sit right at a bound
// or one past it, so a miscounted character or a string charged to the wrong member changes the
// result. The bodies are joined from raw bytes instead of being built by a JSON writer, because
// escapes, UTF-8 sequences, lone surrogates and broken JSON must reach the check exactly as
// spelled.
QByteArray repeated(const char *unit, qsizetype count)
{
    QByteArray out;
    for (qsizetype i = 0; i < count; ++i) {
        // The count is in units, not bytes: 256 euro signs of three bytes append 768 bytes.
        out += unit;
    }
    return out;
}

TEST(JsonFieldLimits, MeasuresEachStringUnderItsOwnMember)
{
    struct Case {
        const char *name;
        QByteArray body;
        QString refusal; // empty: passes
    };
    const QString nameTooLong = QStringLiteral("Name too long: at most 256 characters");
    // The euro sign takes three bytes but one UTF-16 unit, so 256 of them pass. The emoji takes
    // two units, so 129 give 258 and are refused, while 128 escaped pairs give exactly 256.
    const Case cases[] = {
        {"name at the limit", "{\"name\":\"" + repeated("n", 256) + "\"}", {}},
        {"name over the limit", "{\"name\":\"" + repeated("n", 257) + "\"}", nameTooLong},
        {"an escape is one character", "{\"name\":\"" + repeated("\\n", 256) + "\"}", {}},
        {"three-byte characters count one each", "{\"name\":\"" + repeated("\xe2\x82\xac", 256) + "\"}", {}},
        {"four-byte characters count two each", "{\"name\":\"" + repeated("\xf0\x9f\x98\x80", 129) + "\"}",
         nameTooLong},
        {"an escaped pair counts two", "{\"name\":\"" + repeated("\\ud83d\\ude00", 128) + "\"}", {}},
        {"a name deep inside", "{\"a\":[{\"b\":{\"label\":\"" + repeated("n", 257) + "\"}}]}", nameTooLong},
        {"the member after a long one is measured by its own bound",
         "{\"prompt\":\"" + repeated("p", 5000) + "\",\"name\":\"ok\"}",
         {}},
        {"array elements take the array's bound", "{\"paths\":[\"/a\",\"/" + repeated("d", 4096) + "\"]}",
         QStringLiteral("Text too long: \"paths\" takes at most 4096 characters")},
        {"values inside environment", "{\"environment\":{\"PATH\":\"" + repeated("e", 32769) + "\"}}",
         QStringLiteral("Text too long: \"PATH\" takes at most 32768 characters")},
        {"a name inside environment is an environment value",
         "{\"environment\":{\"name\":\"" + repeated("e", 300) + "\"}}",
         {}},
        {"member names", "{\"" + repeated("k", 1025) + "\":1}",
         QStringLiteral("Text too long: \"a member name\" takes at most 1024 characters")},
        {"quotes and colons inside strings",
         "{\"x\":\"a\\\":{\\\"name\\\":[\",\"name\":\"" + repeated("n", 257) + "\"}", nameTooLong},
        {"other texts", "{\"description\":\"" + repeated("d", 262145) + "\"}",
         QStringLiteral("Text too long: \"description\" takes at most 262144 characters")},
        {"not JSON passes to the route", "{\"name\":\"" + repeated("n", 300), {}},
        {"lone high surrogate", "{\"name\":\"a\\ud800\"}",
         QStringLiteral("Invalid text in \"name\": a lone UTF-16 surrogate is not a character")},
        {"high surrogate before a plain escape", "{\"name\":\"\\ud800\\u0041\"}",
         QStringLiteral("Invalid text in \"name\": a lone UTF-16 surrogate is not a character")},
        {"lone low surrogate in an array", "{\"paths\":[\"\\udc00\"]}",
         QStringLiteral("Invalid text in \"paths\": a lone UTF-16 surrogate is not a character")},
        {"upper-case hex", "{\"name\":\"\\uD83D\\uDE00\"}", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A body that passes yields no value, which becomes an empty QString and so equals the
        // empty refusal of its case. EXPECT lets the remaining cases run after a mismatch.
        EXPECT_EQ(jsonlimits::refusal(c.body).value_or(QString()), c.refusal);
    }
}

} // namespace
} // namespace bramblet::test
