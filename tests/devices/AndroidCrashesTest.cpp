/*
 * Feeds sample Android crash log lines to AndroidCrashes::Parser and checks the DeviceCrash list
 * it builds, then runs the full read against a fake SDK. The parser holds state between lines: a
 * header or fatal signal line opens a crash, and later lines tied to the same process fill in its
 * name, reason and details. The collection tests pin down the package list and the shell script
 * sent to the device. The read tests join both halves, with a fake adb answering for the device,
 * and check the order of the crashes, their JSON and the error messages.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidCrashes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace bramblet {
namespace {

// Feeds the lines in the order given and asks for the crashes once, after the last line, since a
// later line can still change an open crash. With the default empty package set, no crash in these
// tests counts as an app.
QList<DeviceCrash> parseCrashLines(const QStringList &lines, const QSet<QString> &packages = {})
{
    AndroidCrashes::Parser parser;
    for (const QString &line : lines)
        parser.feed(line);
    return parser.crashes(packages);
}

// Kept as one text so that the read test can reuse it as raw log output. It ends in a line feed,
// so split() yields an empty seventh line that the parser has to pass over. One stack line is
// indented with a tab and the other with spaces, to cover both forms.
const QString kRuntimeLines =
    QStringLiteral("1765878067.120   812   812 E AndroidRuntime: FATAL EXCEPTION: main\n"
                   "1765878067.121   812   812 E AndroidRuntime: Process: com.example.app, PID: 812\n"
                   "1765878067.122   812   812 E AndroidRuntime: java.lang.IllegalStateException: boom\n"
                   "1765878067.123   812   812 E AndroidRuntime: \tat com.example.app.Main.run(Main.kt:10)\n"
                   "1765878067.124   812   812 E AndroidRuntime:   at android.os.Handler.handle(Handler.java:9)\n"
                   "1765878067.125   812   812 E AndroidRuntime: Caused by: x\n");

TEST(AndroidCrashParserTest, AnUncaughtExceptionIsOneCrash)
{
    const QList<DeviceCrash> crashes = parseCrashLines(kRuntimeLines.split(u'\n'), {QStringLiteral("com.example.app")});
    ASSERT_EQ(crashes.size(), 1);
    const DeviceCrash &crash = crashes.first();
    EXPECT_EQ(crash.process, QStringLiteral("com.example.app"));
    // The name on the Process line serves as both process and app; isApp is true because the same
    // name is in the package set passed in.
    EXPECT_EQ(crash.app, QStringLiteral("com.example.app"));
    EXPECT_TRUE(crash.isApp);
    // The first message after the Process line becomes the reason. What follows goes to the
    // details, stripped of its indent.
    EXPECT_EQ(crash.reason, QStringLiteral("java.lang.IllegalStateException: boom"));
    EXPECT_EQ(
        crash.details,
        (QStringList{QStringLiteral("at com.example.app.Main.run(Main.kt:10)"),
                     QStringLiteral("at android.os.Handler.handle(Handler.java:9)"), QStringLiteral("Caused by: x")}));
    // The date is that of the opening line: 1765878067.120 seconds is 1765878067120 ms. The later
    // lines, up to .125, don't move it.
    EXPECT_EQ(crash.date, QDateTime::fromMSecsSinceEpoch(1765878067120, Qt::UTC));
    EXPECT_EQ(crash.reportPath, std::nullopt);
}

TEST(AndroidCrashParserTest, WithoutAProcessLineTheExceptionIsADetail)
{
    const QList<DeviceCrash> crashes =
        parseCrashLines({QStringLiteral("100.0 9 9 E AndroidRuntime: FATAL EXCEPTION: main"),
                         QStringLiteral("100.1 9 9 E AndroidRuntime: java.lang.Error: x"),
                         QStringLiteral("100.2 7 7 E AndroidRuntime: another process")});
    // The third line comes from pid 7, which never opened a crash, so it neither starts one nor
    // joins the details of pid 9.
    ASSERT_EQ(crashes.size(), 1);
    // No Process line arrived, so the pid stands in for the name and the reason stays at its
    // default text. A bare pid gives no app either.
    EXPECT_EQ(crashes.first().process, QStringLiteral("9"));
    EXPECT_EQ(crashes.first().reason, QStringLiteral("Crashed"));
    EXPECT_EQ(crashes.first().details, QStringList{QStringLiteral("java.lang.Error: x")});
    EXPECT_EQ(crashes.first().app, std::nullopt);
}

TEST(AndroidCrashParserTest, LinesOfAnotherFormAreIgnored)
{
    // Each line fails in its own way: a calendar date where epoch seconds belong, no tag after the
    // level, no space between the tag and its message, and a tag other than AndroidRuntime.
    EXPECT_TRUE(
        parseCrashLines({QStringLiteral("12-16 09:41:07.120   812   812 E AndroidRuntime: FATAL EXCEPTION: main"),
                         QStringLiteral("100.0 812 812 E"), QStringLiteral("100.0 812 812 E AndroidRuntime:FATAL"),
                         QStringLiteral("100.0 812 812 E Other: FATAL EXCEPTION: main")})
            .isEmpty());
}

TEST(AndroidCrashParserTest, TwoExceptionsOfOneProcessAreTwoCrashes)
{
    const QList<DeviceCrash> crashes =
        parseCrashLines({QStringLiteral("1.0 5 5 E AndroidRuntime: FATAL EXCEPTION: main"),
                         QStringLiteral("2.0 5 5 E AndroidRuntime: FATAL EXCEPTION: worker"),
                         QStringLiteral("2.1 5 5 E AndroidRuntime: Process: com.a.b:remote, PID: 5")});
    // A second header from pid 5 opens a new crash even though the first never got its name. The
    // Process line that follows names the newer one, and the older keeps the pid. The parser lists
    // them in log order, while collect() puts the newest first.
    ASSERT_EQ(crashes.size(), 2);
    EXPECT_EQ(crashes.at(0).process, QStringLiteral("5"));
    EXPECT_EQ(crashes.at(1).process, QStringLiteral("com.a.b:remote"));
    // The app is the process name up to the colon, so com.a.b:remote belongs to com.a.b.
    EXPECT_EQ(crashes.at(1).app, QStringLiteral("com.a.b"));
    EXPECT_FALSE(crashes.at(1).isApp);
}

// Two processes tell this story. The crashing one, 812, logs under libc, while the tombstone is
// written by 900 under DEBUG. Only the "pid: 812" text in the line at 50.2 ties the lines of 900
// to the crash of 812.
const QStringList kNativeLines{
    QStringLiteral("50.0 812 830 F libc: Fortify: strlen: prevented read past end of buffer"),
    QStringLiteral("50.1 812 830 F libc: Fatal signal 6 (SIGABRT), code -1 (SI_QUEUE) in tid 830 (worker), pid 812 "
                   "(com.example.app)"),
    QStringLiteral("50.2 900 900 F DEBUG: pid: 812, tid: 830, name: worker  >>> com.example.app <<<"),
    QStringLiteral("50.3 900 900 F DEBUG: Abort message: 'Fortify: strlen: prevented read past end of buffer'"),
    QStringLiteral("50.4 900 900 F DEBUG: Abort message: 'second text'"),
    QStringLiteral("50.5 900 900 F DEBUG:     r0 0000000000000000  r1 0000000000000326"),
    QStringLiteral("50.6 900 900 F DEBUG:       #00 pc 000000000004e4a8  /apex/libc.so (abort+164) (BuildId: 1a2b3c)"),
    QStringLiteral("50.7 900 900 F DEBUG:       #01 pc 0000000000001234  /data/app/lib.so"),
};

TEST(AndroidCrashParserTest, ANativeCrashJoinsAbortMessageAndTombstone)
{
    const QList<DeviceCrash> crashes = parseCrashLines(kNativeLines, {QStringLiteral("com.example.app")});
    ASSERT_EQ(crashes.size(), 1);
    EXPECT_EQ(crashes.first().process, QStringLiteral("com.example.app"));
    // The reason keeps the signal and drops the code and thread part. The Fortify text was logged
    // before the signal and again as an abort message, yet appears once; the differing second text
    // is appended after a colon.
    EXPECT_EQ(
        crashes.first().reason,
        QStringLiteral("Fatal signal 6 (SIGABRT): Fortify: strlen: prevented read past end of buffer: second text"));
    // Of the tombstone lines, just the numbered frames become details. The register line is
    // dropped, and so is the BuildId at the end of a frame.
    EXPECT_EQ(crashes.first().details,
              (QStringList{QStringLiteral("#00 pc 000000000004e4a8  /apex/libc.so (abort+164)"),
                           QStringLiteral("#01 pc 0000000000001234  /data/app/lib.so")}));
    EXPECT_TRUE(crashes.first().isApp);
}

TEST(AndroidCrashParserTest, AFatalSignalWithoutPidOrNameUsesTheLinesPid)
{
    // This signal line stops after the number, so there is no process name to read and no code
    // part to cut; the pid column supplies the name.
    const QList<DeviceCrash> crashes = parseCrashLines({QStringLiteral("1.0 77 77 F libc: Fatal signal 11")});
    ASSERT_EQ(crashes.size(), 1);
    EXPECT_EQ(crashes.first().process, QStringLiteral("77"));
    EXPECT_EQ(crashes.first().reason, QStringLiteral("Fatal signal 11"));
    EXPECT_FALSE(crashes.first().isApp);
}

TEST(AndroidCrashParserTest, ATombstoneOfAnUnknownProcessIsIgnored)
{
    QStringList lines = kNativeLines;
    // Writer 900 was tied to pid 812 by the earlier tombstone. The new header names 4444, which
    // has no open crash, so the tie has to end there; otherwise the Cmdline line would reach the
    // crash of 812.
    lines << QStringLiteral("60.0 900 900 F DEBUG: pid: 4444, tid: 4444, name: x  >>> other <<<")
          << QStringLiteral("60.1 900 900 F DEBUG: Cmdline: should.not.land");
    // A close marker before the open one names nothing.
    lines << QStringLiteral("61.0 901 901 F DEBUG: pid: 812 <<< odd >>> x");
    const QList<DeviceCrash> crashes = parseCrashLines(lines);
    ASSERT_EQ(crashes.size(), 1);
    EXPECT_EQ(crashes.first().process, QStringLiteral("com.example.app"));
}

TEST(AndroidCrashParserTest, DetailsStopAtFortyLinesButTheReasonStillChanges)
{
    QStringList lines{QStringLiteral("1.0 3 3 F libc: Fatal signal 11 (SIGSEGV), code 1 in tid 3 (x), pid 3 (native)"),
                      QStringLiteral("1.1 4 4 F DEBUG: pid: 3, tid: 3")};
    // Frame numbers are padded to two digits, so the 45 lines run from #00 to #44. The first 40
    // are kept, which makes #39 the last.
    for (int i = 0; i < 45; ++i)
        lines << QStringLiteral("1.2 4 4 F DEBUG: #%1 pc 0").arg(i, 2, 10, QChar(u'0'));
    // Sent after the details are full, to show that the limit on details doesn't stop the parser
    // from reading on.
    lines << QStringLiteral("1.3 4 4 F DEBUG: Abort message: 'late'");
    const QList<DeviceCrash> crashes = parseCrashLines(lines);
    ASSERT_EQ(crashes.size(), 1);
    EXPECT_EQ(crashes.first().details.size(), 40);
    EXPECT_EQ(crashes.first().details.last(), QStringLiteral("#39 pc 0"));
    EXPECT_TRUE(crashes.first().reason.endsWith(u": late"));
    // The process is called native, which isn't in the dotted form of a package name, and no app
    // is set for it.
    EXPECT_EQ(crashes.first().app, std::nullopt);
}

TEST(AndroidCrashCollectionTest, PackageLinesGiveNames)
{
    // The prefix must open the line in lower case, and blanks around the name are trimmed. A bare
    // prefix still counts and adds an empty name to the set.
    EXPECT_EQ(AndroidCrashes::packageNames({QStringLiteral("package:"), QStringLiteral("package: com.example.app \t"),
                                            QStringLiteral("Package:com.x"), QStringLiteral(" package:com.y")}),
              (QSet<QString>{QString(), QStringLiteral("com.example.app")}));
}

TEST(AndroidCrashCollectionTest, TheScriptCountsBackOnTheDevicesClock)
{
    // The argument is in minutes: 5 becomes 300 seconds. It is held between one minute and one
    // day, so -5 gives 60 and 100000 gives 86400.
    EXPECT_TRUE(AndroidCrashes::collectScript(5).startsWith(u"t=$(($(date +%s)-300)); pm list packages -3; echo "));
    EXPECT_TRUE(AndroidCrashes::collectScript(-5).startsWith(u"t=$(($(date +%s)-60));"));
    EXPECT_TRUE(AndroidCrashes::collectScript(100000).startsWith(u"t=$(($(date +%s)-86400));"));
    EXPECT_TRUE(test::shellAccepts(AndroidCrashes::collectScript(5)));
}

class AndroidCrashReadTest : public testing::Test {
protected:
    // Registers this one serial, so a read for a serial such as gone meets a device the fake adb
    // doesn't know.
    void SetUp() override { sdk.addDevice(serial); }
    const QString serial = QStringLiteral("emulator-5554");
    test::FakeAndroidSdk sdk;
};

TEST_F(AndroidCrashReadTest, ReadsPackagesAndCrashesInOneCallNewestFirst)
{
    // The answers end in carriage return and line feed. If the return stayed on a package name,
    // the isApp check below would not match.
    sdk.setAnswer(serial, QStringLiteral("pm"), "package:com.example.app\r\npackage:com.other\r\n");
    QByteArray crashLog = kRuntimeLines.toUtf8();
    // This crash is 32 seconds later than the exception at 1765878067, so it comes last in the log
    // and first in the result.
    crashLog += "1765878099.000  1200  1200 F libc: Fatal signal 11 (SIGSEGV), code 1, pid 1200 (surfaceflinger)\n";
    crashLog.replace("\n", "\r\n");
    sdk.setAnswer(serial, QStringLiteral("logcat-crash"), crashLog);
    const auto read = test::finish(AndroidCrashes::collect(serial, 5));
    // The streamed std::get is evaluated only when the assertion fails, which is when the result
    // holds an error; on success it would throw.
    ASSERT_TRUE(std::holds_alternative<QList<DeviceCrash>>(read)) << qPrintable(std::get<SimulatorError>(read).message);
    const QList<DeviceCrash> &crashes = std::get<QList<DeviceCrash>>(read);
    ASSERT_EQ(crashes.size(), 2);
    EXPECT_EQ(crashes.at(0).process, QStringLiteral("surfaceflinger"));
    EXPECT_FALSE(crashes.at(0).isApp);
    EXPECT_EQ(crashes.at(1).process, QStringLiteral("com.example.app"));
    EXPECT_TRUE(crashes.at(1).isApp);
    const QList<test::FakeAdbCall> logcat = sdk.calls(QStringLiteral("logcat"));
    ASSERT_EQ(logcat.size(), 1);
    EXPECT_TRUE(logcat.first().args.contains(QStringLiteral("crash")));
    // The package list and the log have to share one adb run, so a single call is recorded
    // although two tools answered.
    EXPECT_EQ(sdk.calls(QStringLiteral("adb")).size(), 1);

    const QJsonObject json = crashes.at(1).jsonObject();
    // JSON carries the time in UTC with whole seconds; the .120 of the log line is left out.
    EXPECT_EQ(json.value(u"time").toString(), QStringLiteral("2025-12-16T09:41:07Z"));
    EXPECT_EQ(json.value(u"app").toString(), QStringLiteral("com.example.app"));
    EXPECT_TRUE(json.value(u"is_app").toBool());
    EXPECT_EQ(json.value(u"details").toArray().size(), 3);
    // Unset optional values are left out of the JSON altogether, so a reader has to test for the
    // key: no report path here, and no app for surfaceflinger.
    EXPECT_FALSE(json.contains(u"report"));
    EXPECT_FALSE(crashes.at(0).jsonObject().contains(u"app"));
}

TEST_F(AndroidCrashReadTest, FailuresComeBackAsTheMessage)
{
    sdk.setAnswer(serial, QStringLiteral("logcat.exit"), "0");
    const auto gone = test::finish(AndroidCrashes::collect(QStringLiteral("gone"), 5));
    EXPECT_EQ(std::get<SimulatorError>(gone).message, QStringLiteral("error: device 'gone' not found"));
    // A failed package read gives no value at all, which callers can tell from a device with an
    // empty package list.
    EXPECT_EQ(test::finish(AndroidCrashes::installedPackages(QStringLiteral("gone"))), std::nullopt);

    // A shell that prints no marker: the read fails rather than reporting no crashes.
    sdk.setAnswer(serial, QStringLiteral("pm.exit"), "0");
    // /bin/true prints nothing and exits with 0, so the exit status alone can't reveal that the
    // log was never read.
    AndroidDevices::setToolsForTesting(
        AndroidDevices::ToolPaths{std::nullopt, QStringLiteral("/bin/true"), std::nullopt});
    const auto silent = test::finish(AndroidCrashes::collect(serial, 5));
    EXPECT_EQ(std::get<SimulatorError>(silent).message, QStringLiteral("adb couldn't read the crash log."));
}

} // namespace
} // namespace bramblet
