// Filling a saved closing call for one item: whole-argument placeholders only, and every value
// refused when missing, failing a check or starting with "-".

#include "jobs/JobCallFilling.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// An item whose URL, path, ticket and id all pass, so a case can break one thing and get one known
// message. Two fields are refused from the start: bad has a recorded check problem, and flag
// starts with '-'.
JobItem checkedItem()
{
    JobItem item;
    item.url = QStringLiteral("https://tracker.example.com/i/12");
    item.path = QStringLiteral("src/a.c");
    item.fields = {{QStringLiteral("ticket"), QStringLiteral("12")},
                   {QStringLiteral("id"), QStringLiteral("A-7")},
                   {QStringLiteral("bad"), QStringLiteral("x")},
                   {QStringLiteral("flag"), QStringLiteral("--force")}};
    item.checks.urlIsLink = true;
    item.checks.pathIsInside = true;
    item.checks.fieldProblems = {{QStringLiteral("bad"), QStringLiteral("not a number")}};
    return item;
}

// The kind decides whether a field can fill a call: body is declared but of kind text, so
// {fields.body} gets the same refusal as an undeclared field.
const QList<JobFieldDeclaration> declarations{{QStringLiteral("ticket"), JobFieldKind::number, std::nullopt},
                                              {QStringLiteral("id"), JobFieldKind::identifier, std::nullopt},
                                              {QStringLiteral("bad"), JobFieldKind::number, std::nullopt},
                                              {QStringLiteral("flag"), JobFieldKind::identifier, std::nullopt},
                                              {QStringLiteral("body"), JobFieldKind::text, std::nullopt}};

// Gives "(filled)" when there is no error, so a call that should have been refused shows up as a
// readable mismatch.
QString errorOf(const JobCallFilled<QStringList> &result)
{
    const JobCallError *error = std::get_if<JobCallError>(&result);
    return error ? error->message : QStringLiteral("(filled)");
}

} // namespace

TEST(JobCallPlaceholders, ExactTextsOnly)
{
    EXPECT_EQ(JobCallPlaceholder::parse(QStringLiteral("{url}"))->kind, JobCallPlaceholder::Kind::url);
    // The name is everything between "{fields." and the closing brace, so spaces and further dots
    // belong to it.
    EXPECT_EQ(JobCallPlaceholder::parse(QStringLiteral("{fields.due date.v2}"))->fieldName,
              QStringLiteral("due date.v2"));
    // Near misses: wrong case, a space outside, an empty field name, text around the placeholder,
    // a brace inside the name, and a missing or doubled closing brace.
    for (const char *text : {"{URL}", " {url}", "{fields.}", "--url={url}", "{fields.a{b}", "{text", "{fields.a}}"})
        EXPECT_FALSE(JobCallPlaceholder::parse(QString::fromUtf8(text))) << text;
}

TEST(JobCallFillingTable, CommandArguments)
{
    const JobItem item = checkedItem();
    const JobCallFilling filling{item, declarations, QStringLiteral("Thanks")};
    // Only an argument that is a placeholder as a whole is replaced, so "--url={url}" must come
    // out unchanged.
    const QStringList arguments{QStringLiteral("comment"), QStringLiteral("{url}"), QStringLiteral("--body"),
                                QStringLiteral("{text}"), QStringLiteral("--url={url}")};
    const JobCallFilled<QStringList> filled = filling.commandArguments(arguments, JobCallTextInput::argument);
    ASSERT_TRUE(std::holds_alternative<QStringList>(filled)) << errorOf(filled).toStdString();
    EXPECT_EQ(std::get<QStringList>(filled),
              (QStringList{QStringLiteral("comment"), *item.url, QStringLiteral("--body"), QStringLiteral("Thanks"),
                           QStringLiteral("--url={url}")}));
    // With the text going to standard input, or with no text input at all, a {text} argument is
    // refused even though a text is there.
    EXPECT_EQ(errorOf(filling.commandArguments(arguments, JobCallTextInput::stdin)),
              QStringLiteral("This call takes no text."));
    EXPECT_EQ(errorOf(filling.commandArguments(arguments, std::nullopt)), QStringLiteral("This call takes no text."));

    struct Case {
        const char *placeholder;
        std::function<void(JobItem &, std::optional<QString> &)> change;
        const char *message;
    };
    // A value that is present but empty counts as missing, as the second {url} row shows. In the
    // "-rf" row urlIsLink is still true, so the refusal comes from the leading dash alone.
    const Case cases[] = {
        {"{url}", [](JobItem &i, auto &) { i.url.reset(); }, "The item has no URL."},
        {"{url}", [](JobItem &i, auto &) { i.url = QString(); }, "The item has no URL."},
        {"{url}", [](JobItem &i, auto &) { i.checks.urlIsLink = false; },
         "The item's URL is not on the job's link hosts."},
        {"{url}", [](JobItem &i, auto &) { i.url = QStringLiteral("-rf"); },
         "The value starts with '-' and could be read as an option."},
        {"{path}", [](JobItem &i, auto &) { i.path.reset(); }, "The item has no path."},
        {"{path}", [](JobItem &i, auto &) { i.checks.pathIsInside = false; },
         "The item's path is outside the job's folders."},
        {"{text}", [](JobItem &, auto &t) { t.reset(); }, "The item has no text."},
        {"{text}", [](JobItem &, auto &t) { t = QStringLiteral("--force"); },
         "The value starts with '-' and could be read as an option."},
        {"{fields.ticket}", [](JobItem &i, auto &) { i.fields[QStringLiteral("ticket")] = QString(); },
         "The item has no field ticket."},
        {"{fields.body}", [](JobItem &, auto &) {}, "The job has no field body that can fill a call."},
        {"{fields.unknown}", [](JobItem &, auto &) {}, "The job has no field unknown that can fill a call."},
        {"{fields.bad}", [](JobItem &, auto &) {}, "The field bad failed its check: not a number"},
        {"{fields.flag}", [](JobItem &, auto &) {}, "The value starts with '-' and could be read as an option."},
    };
    for (const Case &c : cases) {
        // Built anew for each row, so one row's change can't cause the next row's refusal.
        JobItem changed = checkedItem();
        std::optional<QString> text = QStringLiteral("Thanks");
        c.change(changed, text);
        const JobCallFilling f{changed, declarations, text};
        // The {text} rows need JobCallTextInput::argument; with stdin or nullopt they would stop
        // at "This call takes no text." before reaching their own message.
        EXPECT_EQ(errorOf(f.commandArguments({QString::fromUtf8(c.placeholder)}, JobCallTextInput::argument)),
                  QString::fromUtf8(c.message))
            << c.placeholder;
    }
}

TEST(JobCallFillingTable, MCPArgumentsFillEveryStringAndKeepOtherValues)
{
    const JobItem item = checkedItem();
    const JobCallFilling filling{item, declarations, QStringLiteral("Thanks")};
    // A placeholder inside an array inside an object tests that filling goes down through both;
    // the 3 and the true must keep their JSON types.
    const QJsonObject arguments{
        {QStringLiteral("issue"), QJsonObject{{QStringLiteral("ids"), QJsonArray{QStringLiteral("{fields.id}"), 3}}}},
        {QStringLiteral("body"), QStringLiteral("{text}")},
        {QStringLiteral("flag"), true}};
    EXPECT_TRUE(usesText(arguments));
    // The trailing space makes "{text} " an ordinary string, so it doesn't count as using the
    // text.
    EXPECT_FALSE(usesText(QJsonObject{{QStringLiteral("a"), QStringLiteral("{text} ")}}));
    const JobCallFilled<QJsonValue> filled = filling.mcpArguments(arguments, true);
    ASSERT_TRUE(std::holds_alternative<QJsonValue>(filled));
    const QJsonObject expected{
        {QStringLiteral("issue"), QJsonObject{{QStringLiteral("ids"), QJsonArray{QStringLiteral("A-7"), 3}}}},
        {QStringLiteral("body"), QStringLiteral("Thanks")},
        {QStringLiteral("flag"), true}};
    EXPECT_EQ(std::get<QJsonValue>(filled), QJsonValue(expected));
    // The same arguments with false for the second parameter are refused, because body asks for
    // the text.
    const JobCallFilled<QJsonValue> refusedText = filling.mcpArguments(arguments, false);
    ASSERT_TRUE(std::holds_alternative<JobCallError>(refusedText));
    EXPECT_EQ(std::get<JobCallError>(refusedText).kind, JobCallError::Kind::checkFailed);
}

TEST(JobCallFillingTable, DisplayTexts)
{
    const auto command = [](QStringList arguments) {
        return callDisplayText(
            JobCall(JobCommandCall{QStringLiteral("/opt/homebrew/bin/gh"), arguments, std::nullopt}));
    };
    // The program is shown without its folder, and the first placeholder ends the text: whatever
    // follows {url} is covered by the one "…".
    EXPECT_EQ(command({QStringLiteral("issue"), QStringLiteral("comment"), QStringLiteral("{url}"),
                       QStringLiteral("--body-file"), QStringLiteral("-")}),
              QStringLiteral("gh issue comment …"));
    EXPECT_EQ(command({QStringLiteral("status")}), QStringLiteral("gh status"));
    EXPECT_EQ(command({QStringLiteral("{fields.x}")}), QStringLiteral("gh …"));
    // An argument that isn't a placeholder can end the text too: "--jq={.x}" is cut, while "api"
    // before it stays.
    EXPECT_EQ(command({QStringLiteral("api"), QStringLiteral("--jq={.x}")}), QStringLiteral("gh api …"));
    EXPECT_EQ(callDisplayText(JobCall(JobMCPCall{QStringLiteral("tracker"), QStringLiteral("add_comment"), {}, {}})),
              QStringLiteral("the add_comment tool on tracker"));
}
