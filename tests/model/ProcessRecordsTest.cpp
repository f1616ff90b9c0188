// Process states, terminations, log patterns and their resolver.

#include "RoundTrip.h"

#include "model/LogPatternResolver.h"
#include "model/ProcessState.h"
#include "model/ProcessTermination.h"

using namespace bramblet;
using bramblet::test::obj;

TEST(ProcessState, Predicates)
{
    EXPECT_TRUE(ProcessState(ProcessState::running).canRestart());
    EXPECT_FALSE(ProcessState(ProcessState::running).canStart());
    for (ProcessState s : {ProcessState::starting, ProcessState::stopping}) {
        EXPECT_FALSE(s.canStart());
        EXPECT_FALSE(s.canRestart());
        EXPECT_TRUE(s.isStartingOrStopping());
    }
    EXPECT_TRUE(ProcessState(ProcessState::crashed).isFailedOrCrashed());
    EXPECT_TRUE(ProcessState(ProcessState::crashed).canStart());
    EXPECT_TRUE(ProcessState(ProcessState::starting).isRunningOrStarting());
    EXPECT_FALSE(ProcessState(ProcessState::stopping).isRunningOrStarting());
}

TEST(ProcessState, JsonIsTheRawStringOnly)
{
    EXPECT_EQ(ProcessState::fromJson(QStringLiteral("crashed")), ProcessState::crashed);
    for (const QJsonValue &bad :
         {QJsonValue(QStringLiteral("Crashed")), QJsonValue(QStringLiteral("exited")), QJsonValue(3), QJsonValue()}) {
        EXPECT_THROW(ProcessState::fromJson(bad), JsonError);
    }
    for (ProcessState s : enumCases<ProcessState>()) {
        EXPECT_EQ(ProcessState::fromJson(s.toJson()), s);
    }
}

TEST(ProcessTermination, FromWaitStatus)
{
    using K = ProcessTerminationKind;
    const struct {
        std::optional<int> status;
        K kind;
        std::optional<int> normalized;
        std::optional<int> signal;
    } cases[] = {
        {std::nullopt, K::unknown, std::nullopt, std::nullopt},
        {0, K::exited, 0, std::nullopt},
        {9, K::signaled, 137, 9},          // a bare SIGKILL is a wait status too, never "exit 9"
        {11, K::signaled, 139, 11},        // SIGSEGV
        {11 | 0x80, K::signaled, 139, 11}, // SIGSEGV with a core dump
        {-1, K::unknown, std::nullopt, std::nullopt},
        {256, K::exited, 1, std::nullopt},
        {127 << 8, K::exited, 127, std::nullopt}, // the launcher's "program missing" status
        {(19 << 8) | 0x7f, K::unknown, std::nullopt, 19},
        {265, K::signaled, 137, 9},
    };
    for (const auto &c : cases) {
        const auto t = ProcessTermination::fromWaitStatus(c.status);
        EXPECT_EQ(t.kind, c.kind) << c.status.value_or(-999);
        EXPECT_EQ(t.normalizedExitCode, c.normalized) << c.status.value_or(-999);
        EXPECT_EQ(t.signal, c.signal) << c.status.value_or(-999);
        EXPECT_EQ(t.rawStatus, c.status);
    }
    EXPECT_EQ(ProcessTermination::fromWaitStatus(std::nullopt).description(),
              QStringLiteral("kind=unknown raw=nil normalized=nil signal=nil"));
    EXPECT_EQ(ProcessTermination::fromWaitStatus(256).description(),
              QStringLiteral("kind=exited raw=256 normalized=1 signal=nil"));
}

namespace {

LogPattern pattern(const char *name, const char *text, LogPattern::Severity severity,
                   LogPattern::PatternType type = LogPattern::PatternType::text, bool enabled = true)
{
    return LogPattern{QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(text), type, severity, enabled};
}

} // namespace

TEST(LogPattern, JsonRequiresEveryKey)
{
    const char *full = R"({"id":"11111111-2222-4333-8444-555555555555","name":"Errors","pattern":"error",
                           "patternType":"regex","severity":"error","isEnabled":true})";
    const LogPattern p = LogPattern::fromJson(obj(full));
    EXPECT_EQ(p.patternType, LogPattern::PatternType::regex);
    EXPECT_EQ(LogPattern::fromJson(p.toJson()), p);
    EXPECT_EQ(p.toJson().value(QStringLiteral("id")).toString(),
              QStringLiteral("11111111-2222-4333-8444-555555555555"));

    const struct {
        const char *key;
        QJsonValue value;
    } cases[] = {
        {"isEnabled", QJsonValue::Undefined},
        {"isEnabled", QJsonValue::Null},
        {"severity", QStringLiteral("critical")},
        {"patternType", QStringLiteral("glob")},
        {"name", 1},
        {"id", QStringLiteral("{11111111-2222-4333-8444-555555555555}")},
    };
    for (const auto &c : cases) {
        QJsonObject o = obj(full);
        if (c.value.isUndefined()) {
            o.remove(QLatin1String(c.key));
        } else {
            o.insert(QLatin1String(c.key), c.value);
        }
        EXPECT_THROW(LogPattern::fromJson(o), JsonError) << c.key;
    }
}

TEST(LogPatternResolver, MergeAndMatch)
{
    using S = LogPattern::Severity;
    using T = LogPattern::PatternType;
    const struct {
        const char *what;
        QList<LogPattern> global, workspace, service;
        const char *line;
        std::optional<QString> expectedName;
        std::optional<S> expectedSeverity;
    } cases[] = {
        {"service overrides global by name",
         {pattern("Fail", "fail", S::warning)},
         {},
         {pattern("Fail", "fail", S::info)},
         "it failed",
         QStringLiteral("Fail"),
         S::info},
        {"disabled service pattern does not override",
         {pattern("Fail", "fail", S::warning)},
         {},
         {pattern("Fail", "fail", S::info, T::text, false)},
         "it failed",
         QStringLiteral("Fail"),
         S::warning},
        {"names compare with case",
         {pattern("fail", "boom", S::warning)},
         {},
         {pattern("Fail", "nothing", S::info)},
         "boom",
         QStringLiteral("fail"),
         S::warning},
        {"highest severity wins",
         {pattern("Info", "server", S::info)},
         {},
         {pattern("Err", "serv.r", S::error, T::regex)},
         "server up",
         QStringLiteral("Err"),
         S::error},
        {"regex is case-insensitive",
         {},
         {pattern("Caps", "ERROR", S::error, T::regex)},
         {},
         "an error here",
         QStringLiteral("Caps"),
         S::error},
        {"text is literal", {pattern("Dot", "a.b", S::info)}, {}, {}, "axb", std::nullopt, std::nullopt},
        {"text ignores case", {pattern("F", "failed", S::info)}, {}, {}, "FAILED!", QStringLiteral("F"), S::info},
        {"bad regex never matches",
         {pattern("Bad", "[oops", S::error, T::regex)},
         {},
         {},
         "[oops",
         std::nullopt,
         std::nullopt},
        {"empty pattern never matches",
         {pattern("E", "", S::error), pattern("R", "", S::error, T::regex)},
         {},
         {},
         "anything",
         std::nullopt,
         std::nullopt},
        {"later same-name pattern in one list wins",
         {pattern("X", "one", S::info), pattern("X", "two", S::error)},
         {},
         {},
         "one",
         std::nullopt,
         std::nullopt},
        {"nothing at all", {}, {}, {}, "line", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const LogPatternResolver resolver(c.global, c.workspace, c.service);
        const auto hit = resolver.match(QString::fromUtf8(c.line));
        EXPECT_EQ(hit.has_value(), c.expectedName.has_value()) << c.what;
        if (hit && c.expectedName) {
            EXPECT_EQ(hit->name, *c.expectedName) << c.what;
            EXPECT_EQ(hit->severity, *c.expectedSeverity) << c.what;
        }
        EXPECT_TRUE(resolver.isBuiltFrom(c.global, c.workspace, c.service));
    }
    EXPECT_TRUE(LogPatternResolver({}, {}, {}).matchers.isEmpty());
}

TEST(LogPattern, SeverityDisplay)
{
    using S = LogPattern::Severity;
    EXPECT_EQ(LogPattern::label(S::warning), QStringLiteral("Warning"));
    EXPECT_EQ(LogPattern::symbolName(S::error), QStringLiteral("xmark.circle.fill"));
    EXPECT_EQ(LogPattern::colorHex(S::error, false), QStringLiteral("B91C1C"));
    EXPECT_EQ(LogPattern::colorHex(S::error, true), QStringLiteral("EF4444"));
    EXPECT_EQ(LogPattern::colorHex(S::info, true), QStringLiteral("667EEA"));
    EXPECT_LT(static_cast<int>(S::info), static_cast<int>(S::error));
}
