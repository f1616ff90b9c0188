// Finding and reading a run's result object from each source, in order, leniently.

#include "job_runner/JobResultExtractor.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::TempDir;

namespace {

const QString kGood = QStringLiteral(R"({"status":"ok","title":"T"})");

// Text that doesn't parse, or isn't an object, would quietly become an empty object, so the JSON
// passed in must be a valid object.
std::optional<QJsonValue> jsonValue(const char *text)
{
    return QJsonValue(QJsonDocument::fromJson(text).object());
}

// The four sources stand in the order in which extract() tries them: the structured value, the
// file, the result text and the agent's last message. An unset source was not delivered. Each case
// expects either a title or an error, and the other one stays unset.
struct SourceCase {
    const char *name;
    std::optional<QJsonValue> structured;
    std::optional<QByteArray> file; // written to result.json
    std::optional<QString> resultText;
    std::optional<QString> finalMessage;
    std::optional<QString> expectedTitle;
    std::optional<QString> expectedError;
};

// GoogleTest finds this by the type's namespace and prints the name for a failed case. Without it
// the case would be printed as raw bytes.
void PrintTo(const SourceCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobResultSourcesTest : public testing::TestWithParam<SourceCase> {};

TEST_P(JobResultSourcesTest, FirstDecodableSourceWins)
{
    const SourceCase &c = GetParam();
    TempDir dir;
    std::optional<QString> path;
    // Without file content no path is passed on at all, which is not the same as the path of an
    // unreadable file.
    if (c.file)
        path = dir.write(QStringLiteral("result.json"), *c.file);
    const JobResultExtractor::Extraction extraction =
        JobResultExtractor::extract(c.structured, path, c.resultText, c.finalMessage, false);
    // A source that succeeds clears the way: the error has to be unset even when an earlier source
    // was there and could not be used.
    EXPECT_EQ(extraction.result ? std::optional(extraction.result->title) : std::nullopt, c.expectedTitle);
    EXPECT_EQ(extraction.error, c.expectedError);
}

// "OK" isn't the status "ok", so that value is passed over for the file; on its own, its error is
// reported rather than the general one. In a message, braces in prose such as "{around}" don't
// stop the search, and of two objects the last wins. An object with a sentence after it isn't
// taken, since it has to end the message.
INSTANTIATE_TEST_SUITE_P(
    Sources, JobResultSourcesTest,
    testing::Values(
        SourceCase{"fileAfterBadStructuredValue", jsonValue(R"({"status":"OK","title":"S"})"),
                   QByteArray(R"({"status":"attention","title":"F"})"), std::nullopt, std::nullopt, QStringLiteral("F"),
                   std::nullopt},
        SourceCase{"badStructuredValueAlone", jsonValue(R"({"status":"OK","title":"S"})"), std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt,
                   QStringLiteral("The result has no valid status (ok, attention or failed)")},
        SourceCase{"nothingAtAll", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   QStringLiteral("The agent ended without a result object")},
        SourceCase{"unreadableFileThenResultText", std::nullopt, QByteArray("\xff{"), kGood, std::nullopt,
                   QStringLiteral("T"), std::nullopt},
        SourceCase{"fencedMessage", std::nullopt, std::nullopt, std::nullopt,
                   QStringLiteral("```json\n{\"status\":\"ok\",\"title\":\"Fenced\"}\n```"), QStringLiteral("Fenced"),
                   std::nullopt},
        SourceCase{"proseThenFence", std::nullopt, std::nullopt, std::nullopt,
                   QStringLiteral("I looked {around}.\n\n```json\n{\"status\":\"failed\",\"title\":\"P\"}\n```\n"),
                   QStringLiteral("P"), std::nullopt},
        SourceCase{"proseThenIndentedObject", std::nullopt, std::nullopt, std::nullopt,
                   QStringLiteral("Done {x}.\n  {\n  \"status\": \"ok\",\n  \"title\": \"Bare\"\n}"),
                   QStringLiteral("Bare"), std::nullopt},
        SourceCase{"objectThenSentence", std::nullopt, std::nullopt, std::nullopt,
                   QStringLiteral("{\"status\":\"ok\",\"title\":\"X\"}\nThat's all."), std::nullopt,
                   QStringLiteral("The agent ended without a result object")},
        SourceCase{"twoObjectsLastWins", std::nullopt, std::nullopt, std::nullopt,
                   QStringLiteral("x\n{\"status\":\"ok\",\"title\":\"One\"}\n{\"status\":\"ok\",\"title\":\"Two\"}"),
                   QStringLiteral("Two"), std::nullopt},
        SourceCase{"topLevelArray", std::nullopt, std::nullopt, QStringLiteral("[1]"), std::nullopt, std::nullopt,
                   QStringLiteral("The result is not a JSON object")},
        SourceCase{"missingTitle", std::nullopt, std::nullopt, QStringLiteral(R"({"status":"ok","title":3})"),
                   std::nullopt, std::nullopt, QStringLiteral("The result has no title")}),
    bramblet::test::caseName);

// A function that returns a value can't use ASSERT, so a failed decoding is noted and a blank
// result is returned. That keeps std::get from throwing and lets the rest of the test run.
JobResult decoded(const char *json, bool hasDataSchema = false)
{
    auto result = JobResultExtractor::decodeResult(QJsonValue(QJsonDocument::fromJson(json).object()), hasDataSchema);
    EXPECT_TRUE(std::holds_alternative<JobResult>(result));
    return std::holds_alternative<JobResult>(result) ? std::get<JobResult>(result) : JobResult{};
}

TEST(JobResultDecodingTest, MembersFallBackInsteadOfFailing)
{
    // Only a missing status or title makes a whole result fail. Here almost every other member has
    // a wrong type or spelling, and each one has to fall back on its own without taking its row or
    // the result with it.
    const JobResult result = decoded(R"({"status":"attention","title":"","summary":4,"items":[
        {"title":"A","state":"Done","type":"Draft","detail":"","fields":{"b":"2","a":"1","n":3},
         "actions":["x",1],"paths":"p","blocks":{"kind":"numbers"},"key":null,"itemId":"ABC"},
        {"title":5},"x",
        {"title":"B","state":"todo","type":"question","fields":[{"name":"f","value":"v"},{"name":"g","value":1}],
         "blocks":null,"next":"Do it"}],
        "memory":[{"key":"k"},{"key":"n","value":null},{"key":"d","value":3},{"value":"v"},{"key":"s","value":"t"}],
        "data":{"x":1}})");
    EXPECT_EQ(result.status, JobResultStatus::attention);
    // An empty title is still a title, while the summary, a number, becomes unset.
    EXPECT_EQ(result.title, QString());
    EXPECT_EQ(result.summary, std::nullopt);
    // Four entries go in. The one whose title is a number and the bare string are dropped, which
    // leaves "A" and "B".
    ASSERT_EQ(result.items.size(), 2);
    const JobResultItem &a = result.items[0];
    // "Done" and "Draft" have the wrong case and fall back to info and note. A wrong status would
    // fail the result, but these two don't.
    EXPECT_EQ(a.state, JobResultItemState::info);
    EXPECT_EQ(a.type, JobItemType::note);
    EXPECT_EQ(a.detail, QString());
    // Fields given as an object come out sorted by name, "a" before "b", and the number under "n"
    // is dropped because a value must be a string.
    EXPECT_EQ(a.fields, (QList<JobResultField>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(a.actions, QStringList{"x"});
    EXPECT_TRUE(a.paths.isEmpty());
    // A single block that isn't in a list is taken as a list of one.
    EXPECT_EQ(a.blocks, (QList<QJsonValue>{QJsonObject{{"kind", "numbers"}}}));
    // "ABC" is no UUID and must not get through as the row's item.
    EXPECT_EQ(a.itemId, std::nullopt);
    const JobResultItem &b = result.items[1];
    EXPECT_EQ(b.state, JobResultItemState::todo);
    EXPECT_EQ(b.type, JobItemType::question);
    // Fields may also be a list of name and value pairs. "g" has a number for its value and is
    // dropped, as in the object form.
    EXPECT_EQ(b.fields, (QList<JobResultField>{{"f", "v"}}));
    // Null leaves the blocks unset, while an empty array, checked further down, gives an empty
    // list. The two must stay apart.
    EXPECT_EQ(b.blocks, std::nullopt);
    EXPECT_EQ(b.next, QStringLiteral("Do it"));
    // A write without a value, or with null, is kept with its value unset. A value of another type
    // drops the write, and so does a missing key: of five entries "k", "n" and "s" remain.
    EXPECT_EQ(result.memory,
              (QList<JobMemoryWrite>{{"k", std::nullopt}, {"n", std::nullopt}, {"s", QStringLiteral("t")}}));
    EXPECT_EQ(result.data, std::nullopt); // the job declares no data schema

    // With a data schema, a null the agent sent is kept as JSON null and is not the same as no
    // data.
    EXPECT_EQ(decoded(R"({"status":"ok","title":"t","data":null})", true).data, QJsonValue(QJsonValue::Null));
    EXPECT_EQ(decoded(R"({"status":"ok","title":"t","memory":{}})").memory, std::nullopt);
    EXPECT_EQ(decoded(R"({"status":"ok","title":"t","items":[{"title":"x","blocks":[]}]})").items[0].blocks,
              QList<QJsonValue>());
}

TEST(JobResultDecodingTest, WholeTextsParseOnlyObjectsAndArrays)
{
    // A whole text that is a JSON string or a bare true is not taken, so a short plain answer
    // can't pass for a result.
    EXPECT_EQ(JobResultExtractor::parseJSONText(QStringLiteral("  \"text\" ")), std::nullopt);
    EXPECT_EQ(JobResultExtractor::parseJSONText(QStringLiteral("true")), std::nullopt);
    EXPECT_EQ(JobResultExtractor::parseJSONText(QStringLiteral("```\n[1]\n```")), QJsonValue(QJsonArray{1}));
    // An array in a fence parses as a whole text, as the line above shows, but it is no object, so
    // the search finds nothing.
    EXPECT_EQ(JobResultExtractor::findJSONObject(QStringLiteral("```json\n[1]\n```")), std::nullopt);
}

} // namespace
