/*
 * Checks how a harness definition is decoded from JSON, validated, filled with values and sorted.
 * Decoding fails by exception when a key is missing or has the wrong type, while validation takes
 * a decoded definition and returns the first broken rule as text, or nothing. The validation cases
 * therefore need JSON that decodes, even where its values are bad. Both kinds of message are
 * compared word for word, so a change of wording in the code has to be made here as well.
 */
#include "model/HarnessDefinition.h"
#include "agents/HarnessValidation.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace bramblet;

namespace {

// Text that is not valid JSON becomes an empty object here, so a slip in a test's JSON shows up as
// a missing key and not as a syntax error.
HarnessDefinition decode(const char *json)
{
    return HarnessDefinition::fromJson(QJsonDocument::fromJson(json).object());
}

// The text "<decoded>" stands for success, so a definition that decodes against expectation fails
// the comparison with a readable value.
QString decodeFailure(const char *json)
{
    try {
        decode(json);
    } catch (const std::exception &e) {
        return HarnessDefinition::decodingReason(e);
    }
    return QStringLiteral("<decoded>");
}

struct ValidationCase {
    const char *name;
    const char *json;
    const char *reason; // nullptr: valid
};

class HarnessValidationTest : public testing::TestWithParam<ValidationCase> {};

TEST_P(HarnessValidationTest, GivesTheFirstFailingRule)
{
    const auto message = validateHarnessDefinition(decode(GetParam().json));
    // A null reason means the definition must pass. Otherwise "<valid>" takes the place of a
    // missing message, which avoids reading an empty optional and shows what happened.
    if (GetParam().reason)
        EXPECT_EQ(message.value_or(QStringLiteral("<valid>")), QString::fromUtf8(GetParam().reason));
    else
        EXPECT_FALSE(message.has_value()) << message->toStdString();
}

// In emptyIdAndName the binary is empty too, and the message about the id shows which rule comes
// first. A name of spaces is refused, but one that is a single line break passes. Backslashes in
// these raw strings reach the JSON parser as written, so \\w+ there becomes the expression \w+,
// which has no capture group.
const ValidationCase kValidationCases[] = {
    {"minimal", R"({"id":"a","name":"A","binary":"a"})", nullptr},
    {"emptyIdAndName", R"({"id":"","name":"","binary":""})", R"("id" is empty)"},
    {"upperCaseId", R"({"id":"Claude","name":"A","binary":"a"})",
     R"("id" may only contain lowercase letters, digits, - and _)"},
    {"blankName", R"({"id":"a","name":"   ","binary":"a"})", R"("name" is empty)"},
    {"lineBreakName", R"({"id":"a","name":"\n","binary":"a"})", nullptr},
    {"binaryPath", R"({"id":"a","name":"A","binary":"/usr/bin/a"})",
     R"("binary" must be a command name, not a path or a command line)"},
    {"emptyIcon", R"({"id":"a","name":"A","binary":"a","icon":""})", R"("icon" is not a base64 SVG or PNG data URL)"},
    {"assetIcon", R"({"id":"a","name":"A","binary":"a","icon":"asset:x"})", nullptr},
    {"blankActionName", R"({"id":"a","name":"A","binary":"a","actions":[{"name":" ","send":"x"}]})",
     R"(an action has an empty "name")"},
    {"emptySend", R"({"id":"a","name":"A","binary":"a","actions":[{"name":"Go","send":""}]})",
     R"(action "Go" has an empty "send")"},
    {"mcpWithoutCommand", R"({"id":"a","name":"A","binary":"a","mcp":{"add":["mcp","add"]}})",
     R"("mcp.add" must pass {mcpCommand})"},
    {"promptTwice", R"({"id":"a","name":"A","binary":"a","session":{"prompt":["{prompt}","{prompt}"]}})",
     R"("session.prompt" must have one entry that is exactly {prompt})"},
    {"promptEmbedded", R"({"id":"a","name":"A","binary":"a","session":{"prompt":["--p={prompt}"]}})",
     R"("session.prompt" must have one entry that is exactly {prompt})"},
    {"nativeCapital", R"({"id":"a","name":"A","binary":"a","session":{"capture":{"native":"Claude"}}})",
     R"("capture.native" must be claude or codex)"},
    {"outputWithoutGroup", R"({"id":"a","name":"A","binary":"a","session":{"capture":{"output":"id: \\w+"}}})",
     R"("capture.output" must be a regular expression with a capture group)"},
    {"badWorkingDirectoryLocation",
     R"({"id":"a","name":"A","binary":"a","session":{"capture":{"files":{"directory":"~/x","extension":"jsonl","id":"filename","workingDirectory":"yaml:cwd"}}}})",
     R"("yaml:cwd" must be filename, json:<key.path> or firstLine:<key.path>)"},
    {"headlessNoEvents", R"({"id":"a","name":"A","binary":"a","headless":{"arguments":[],"events":{}}})",
     R"("headless.events" needs "native" or "format": "text")"},
    {"emptyPermissions",
     R"({"id":"a","name":"A","binary":"a","headless":{"arguments":[],"permissions":[],"events":{"format":"text"}}})",
     R"("headless.permissions" is empty)"},
    {"sqliteWithoutQuestionMark",
     R"({"id":"a","name":"A","binary":"a","session":{"title":{"file":"x","format":"sqlite","query":"select 1","fields":[{"key":"t"}]}}})",
     R"("title.query" must have a ? for the session ID)"},
    {"jsonTitleWithoutFields",
     R"({"id":"a","name":"A","binary":"a","session":{"title":[{"file":"x","format":"json"}]}})",
     R"("title.fields" is empty)"},
};

// The case names become part of the test names, where GoogleTest allows no spaces or dashes, and
// they must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Rules, HarnessValidationTest, testing::ValuesIn(kValidationCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST(HarnessDefinitionTest, DecodingErrorsNameTheKey)
{
    EXPECT_EQ(decodeFailure(R"({"id":"a","name":"A"})"), QStringLiteral("missing \"binary\""));
    // A missing key is named alone, without "headless" before it, whereas a wrong type below is
    // reported with its whole path.
    EXPECT_EQ(decodeFailure(R"({"id":"a","name":"A","binary":"a","headless":{"arguments":[]}})"),
              QStringLiteral("missing \"events\""));
    // The path ends in the zero-based position of the faulty element: the number 1 is element 0 of
    // "resume".
    EXPECT_EQ(decodeFailure(R"({"id":"a","name":"A","binary":"a","session":{"resume":[1]}})"),
              QStringLiteral("wrong type for \"session.resume.0\""));
    // A faulty element of a title array is reported against "title" itself.
    EXPECT_EQ(decodeFailure(R"({"id":"a","name":"A","binary":"a","session":{"title":[{"format":"json"}]}})"),
              QStringLiteral("wrong type for \"session.title\""));
}

TEST(HarnessDefinitionTest, TitleObjectAndArrayDecodeAlike)
{
    const auto one = decode(
        R"({"id":"a","name":"A","binary":"a","session":{"continue":["-c"],"title":{"file":"f","format":"jsonl","fields":[{"key":"t"}]}}})");
    const auto many = decode(
        R"({"id":"a","name":"A","binary":"a","session":{"continue":["-c"],"title":[{"file":"f","format":"jsonl","fields":[{"key":"t"}]}]}})");
    EXPECT_EQ(one, many);
    // The JSON key "continue" is a reserved word in C++, so its value is held in continueLatest.
    EXPECT_EQ(one.session->continueLatest, QStringList{QStringLiteral("-c")});
}

TEST(HarnessDefinitionTest, PlaceholdersAreFilledInOrder)
{
    // A is the session id and B the id of the fork. Every occurrence within an argument is
    // replaced, so the doubled placeholder gives AA, and names are case-sensitive, so {SessionId}
    // stays as it is.
    EXPECT_EQ(HarnessDefinition::substitutePlaceholders(
                  {"--fork", "{forkSessionId}", "{sessionId}{sessionId}", "{SessionId}"}, QStringLiteral("A"),
                  QStringLiteral("B"), QStringLiteral("/w")),
              (QStringList{"--fork", "B", "AA", "{SessionId}"}));
    // An entry is replaced when it is exactly {prompt}, so x{prompt} is left alone. An empty
    // prompt still yields an empty argument, which keeps the number of arguments the same.
    EXPECT_EQ(HarnessDefinition::Session::promptArguments({"-p", "{prompt}", "x{prompt}"}, QString()),
              (QStringList{"-p", "", "x{prompt}"}));
}

TEST(HarnessDefinitionTest, SortsByOrderThenLowerCasedName)
{
    auto h = [](const char *name, std::optional<qint64> order) {
        HarnessDefinition d;
        d.name = QString::fromUtf8(name);
        d.sortOrder = order;
        return d;
    };
    // The order outweighs the name: Z with 5 comes before a, which has no order.
    EXPECT_TRUE(HarnessDefinition::sortsBefore(h("Z", 5), h("a", std::nullopt)));
    // A missing order does not sort behind 1000. The names compare in lower case, alpha before
    // beta, whereas by character code the capital B would come first.
    EXPECT_TRUE(HarnessDefinition::sortsBefore(h("alpha", std::nullopt), h("Beta", 1000)));
}
