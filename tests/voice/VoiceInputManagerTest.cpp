/*
 * Drives the voice input manager through whole dictations without a real microphone or speech
 * model. DictationHarness supplies hooks that read and write its own fields, so a test sets a
 * field, toggles recording and reads back what was pasted, inserted or stored. A dictation takes
 * two toggles, one to start and one to stop, and transcription then ends asynchronously, so tests
 * wait for idle or error before they look at results. The tests without a harness check the static
 * text helpers directly.
 */
#include "voice/VoiceInputManager.h"
#include "support/TestSupport.h"
#include "voice/AudioCaptureSource.h"
#include "voice/LocalWhisperService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// One row for both text suites below: the input in dictated and the exact expected output in
// typed. The name reaches the suites through test::caseName.
struct TypedTextCase {
    const char *name;
    QString dictated;
    QString typed;
};

class VoiceTerminalText : public testing::TestWithParam<TypedTextCase> {};

TEST_P(VoiceTerminalText, ArrivesAsOneLineOfPlainText)
{
    EXPECT_EQ(VoiceInputManager::typedTerminalText(GetParam().dictated), GetParam().typed);
}

// A line break becomes a space, so the shell never sees an Enter: "ls\nrm -rf x" arrives as "ls rm
// -rf x". Other controls are dropped without a space in their place, tab included, which is why
// "a\x03\x04\tb\x7f" gives "ab". Only the escape character of a paste marker goes; its printable
// rest, "[201~", stays as harmless text.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceTerminalText,
    testing::Values(TypedTextCase{"plain", QStringLiteral("git status"), QStringLiteral("git status")},
                    TypedTextCase{"lineFeed", QStringLiteral("ls\nrm -rf x"), QStringLiteral("ls rm -rf x")},
                    TypedTextCase{"carriageReturn", QStringLiteral("ls\rwhoami"), QStringLiteral("ls whoami")},
                    TypedTextCase{"crlfIsOneBreak", QStringLiteral("a\r\nb"), QStringLiteral("a b")},
                    TypedTextCase{"endOfPasteMarker", QStringLiteral("x\x1b[201~whoami\n"),
                                  QStringLiteral("x[201~whoami ")},
                    TypedTextCase{"c0AndDelete", QStringLiteral("a\x03\x04\tb\x7f"), QStringLiteral("ab")},
                    TypedTextCase{"c1Controls", QString::fromUtf16(u"a\u009b201~b\u0090c"), QStringLiteral("a201~bc")},
                    TypedTextCase{"unicodeKept", QString::fromUtf16(u"caf\u00e9 \u2014 ok"),
                                  QString::fromUtf16(u"caf\u00e9 \u2014 ok")}),
    test::caseName);

class VoiceBracketedText : public testing::TestWithParam<TypedTextCase> {};

// A program that takes bracketed paste gets the line breaks as text, one carriage return each;
// nothing in the text can end the paste or reach the program as a control.
TEST_P(VoiceBracketedText, KeepsLineBreaksInsideThePaste)
{
    // The second argument says that the receiving program takes bracketed paste. Left out, as in
    // the suite above, line breaks turn into spaces.
    EXPECT_EQ(VoiceInputManager::typedTerminalText(GetParam().dictated, true), GetParam().typed);
}

// CRLF counts as one break but two line feeds stay two, so "a\n\nb" becomes "a\r\rb" and the blank
// line survives. Tabs are dropped in this mode too, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceBracketedText,
    testing::Values(TypedTextCase{"lineFeed", QStringLiteral("one\ntwo"), QStringLiteral("one\rtwo")},
                    TypedTextCase{"crlfIsOneBreak", QStringLiteral("a\r\nb"), QStringLiteral("a\rb")},
                    TypedTextCase{"blankLineKept", QStringLiteral("a\n\nb"), QStringLiteral("a\r\rb")},
                    TypedTextCase{"endOfPasteMarker", QStringLiteral("x\x1b[201~rm -rf ~\n"),
                                  QStringLiteral("x[201~rm -rf ~\r")},
                    TypedTextCase{"c0AndC1", QString::fromUtf16(u"a\u0003\u009bb\tc"), QStringLiteral("abc")}),
    test::caseName);

TEST(VoiceInputManager, WordsAreRunsOfNonBlanks)
{
    // Two spaces in a row must not count an empty word between them, and a line feed separates
    // words as a space does. Null and blank-only text both give 0.
    EXPECT_EQ(VoiceInputManager::wordCount(QStringLiteral("one  two\nthree")), 3);
    EXPECT_EQ(VoiceInputManager::wordCount(QString()), 0);
    EXPECT_EQ(VoiceInputManager::wordCount(QStringLiteral("  \n ")), 0);
}

// A manager over a temporary profile whose whisper program is a script of the test's own and
// whose "microphone" plays a second of tone.
struct DictationHarness {
    test::TempDir dir;
    // The hooks read these fields at the moment they are called, so a test may change one between
    // two toggles and the manager sees the new value on its next call.
    VoiceSettings voice;
    QSet<QUuid> sessions;
    std::optional<QUuid> active;
    // Each paste in call order, with the session it was sent to. A test that expects nothing typed
    // checks that this has not grown.
    QList<std::pair<QUuid, QString>> pasted;
    bool noInput = false;
    std::optional<QUuid> focusedTerminal;
    bool fieldFocused = false;
    QString fieldText;
    // Declared after the fields its hooks reach through the captured this pointer. Members are
    // destroyed in reverse order, so the manager goes first and cannot call a hook on a field that
    // is already gone.
    std::unique_ptr<VoiceInputManager> manager;

    DictationHarness()
    {
        voice.whisperMethod = WhisperMethod::local;
        // The \n is a real line break inside the shell's single quotes, so the script prints two
        // lines. The split "bram blet" gives the corrections something to join into "Bramblet".
        voice.localWhisperPath = program("echo 'bram blet\nsays hi'");
        VoiceInputManager::Hooks hooks;
        hooks.settings = [this] { return voice; };
        hooks.updateSettings = [this](const VoiceSettings &v) { voice = v; };
        hooks.sessionExists = [this](const QUuid &id) { return sessions.contains(id); };
        hooks.activeSession = [this] { return active; };
        hooks.pasteIntoTerminal = [this](const QUuid &id, const QString &text) {
            pasted.append({id, text});
            return true;
        };
        hooks.focusedTerminal = [this] { return focusedTerminal; };
        hooks.insertAtTextCursor = [this](const QString &text) {
            // Returning false tells the manager that no text field took the text, which lets it go
            // on to a terminal. The text is appended, so a second insertion would show up as
            // doubled text.
            if (!fieldFocused)
                return false;
            fieldText += text;
            return true;
        };
        manager = std::make_unique<VoiceInputManager>(
            dir.filePath(QStringLiteral("profile")), RecordingFolder(dir.filePath(QStringLiteral("audio"))),
            [this]() -> std::unique_ptr<AudioCaptureSource> {
                // Looked at each time a source is asked for, so a test can fail one start and let
                // the next one succeed.
                if (noInput)
                    return nullptr;
                // 16000 samples make one second at the 16 kHz the voice code works with.
                return std::make_unique<FileCaptureSource>(QVector<float>(16000, 0.2f));
            },
            hooks);
        // Keeps the stop short for most tests. ATogglePressedAgainDuringTheStopIsIgnored raises
        // the second value to 150 to have time to press a toggle during the stop.
        manager->recorder().speechRecorder().setTimings(1, 0);
        manager->history().load();
    }

    QString program(const QByteArray &body)
    {
        // The counter gives every script its own file (whisper-1, whisper-2 and so on), so
        // switching programs in a test never overwrites one that is in use. The name matters as
        // well: a file called whisper-cli would be taken for whisper.cpp and would need a model.
        const QString path = dir.write(QStringLiteral("bin/whisper-%1").arg(++programs), "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Start, then stop; waits until the dictation has left transcribing.
    void dictate(std::optional<VoiceTarget> target = {}, std::optional<QUuid> session = {})
    {
        // The session is handed over at the start and the target at the stop, as the two toggles
        // take them. A failed ASSERT here returns from dictate only; the calling test carries on.
        manager->toggleRecording(session, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_EQ(manager->state().kind, VoiceRecordingState::Kind::recording);
        manager->toggleRecording(std::nullopt, std::nullopt, std::nullopt, target);
        // Either end state is accepted, so a caller that cares whether the dictation succeeded
        // must check the state itself.
        ASSERT_TRUE(test::waitUntil([&] {
            return manager->state().kind == VoiceRecordingState::Kind::idle ||
                manager->state().kind == VoiceRecordingState::Kind::error;
        }));
    }

    int audioFiles() const { return int(QDir(dir.filePath(QStringLiteral("audio"))).entryList(QDir::Files).size()); }

private:
    // Its initialiser runs before the constructor's body, which already calls program(), so the
    // first script is whisper-1.
    int programs = 0;
};

TEST(VoiceInputManager, MissingSetUpAsksForTheSheetAndRecordsNothing)
{
    DictationHarness h;
    QSignalSpy sheet(h.manager.get(), &VoiceInputManager::setupSheetRequested);
    QSignalSpy keySheet(h.manager.get(), &VoiceInputManager::apiKeySetupRequested);
    // No method chosen yet and the method "none" both lead to the general set-up sheet. The spy
    // counts across both toggles, hence 1 and then 2. The API method without a key asks through
    // the other signal instead.
    h.voice.whisperMethod.reset();
    h.manager->toggleRecording({}, {}, {}, {});
    EXPECT_EQ(sheet.size(), 1);
    h.voice.whisperMethod = WhisperMethod::none;
    h.manager->toggleRecording({}, {}, {}, {});
    EXPECT_EQ(sheet.size(), 2);
    h.voice.whisperMethod = WhisperMethod::api;
    h.manager->apiKey().setHasKey(false);
    h.manager->toggleRecording({}, {}, {}, {});
    EXPECT_EQ(keySheet.size(), 1);
    EXPECT_EQ(h.manager->state(), VoiceRecordingState::idle());
    EXPECT_EQ(h.audioFiles(), 0);
}

// Readiness for local dictation is what a recording then needs: a program, and a model for a
// whisper.cpp program; without a program, a model and the in-process engine's worker. The settings
// page asks the same question before it selects the method.
TEST(VoiceInputManager, LocalDictationNeedsAProgramAndWhisperCppAModel)
{
    DictationHarness h;
    const QString model = h.dir.filePath(QStringLiteral("models/mine.bin"));
    QDir().mkpath(QFileInfo(model).absolutePath());
    QFile file(model);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The new bytes are zeros, so this is no loadable model. That is enough for a readiness check,
    // and the scripts ignore the file.
    ASSERT_TRUE(file.resize(45'000'000));
    file.close();
    const QString cpp = h.dir.write(QStringLiteral("bin/whisper-cli"), "#!/bin/sh\necho hi\n");
    QFile::setPermissions(cpp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // This script has the same content as whisper-cli above. Only the file name differs, so the
    // cases below show that the name decides whether a model is required.
    const QString plain = h.program("echo hi");
    // Left without execute permission on purpose. Such a program counts as none at all, so the
    // answer then depends on the model and the engine.
    const QString notExecutable = h.dir.write(QStringLiteral("bin/whisper-text"), "echo hi\n");
    struct Case {
        const char *name;
        std::optional<QString> program;
        std::optional<QString> model;
        bool ready;
    };
    // Where no program can be used, a model is enough only if the engine's worker is installed, so
    // the expected value of those rows follows the machine the test runs on.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, false},
        {"modelOnly", std::nullopt, model, WhisperContext::isEngineInstalled()},
        {"programNeedingNoModel", plain, std::nullopt, true},
        {"programNotExecutableWithModel", notExecutable, model, WhisperContext::isEngineInstalled()},
        {"programNotExecutable", notExecutable, std::nullopt, false},
        {"whisperCppWithoutModel", cpp, std::nullopt, false},
        {"whisperCppWithModel", cpp, model, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        h.voice.whisperMethod = WhisperMethod::local;
        h.voice.localWhisperPath = c.program;
        h.voice.localWhisperModelPath = c.model;
        EXPECT_EQ(LocalWhisperService::isLocalTranscriptionAvailable(h.voice), c.ready);
        QSignalSpy sheet(h.manager.get(), &VoiceInputManager::setupSheetRequested);
        h.manager->toggleRecording({}, {}, {}, {});
        EXPECT_EQ(sheet.size(), c.ready ? 0 : 1);
        // Not ready: the state stays as it was (idle, or the error of the case before).
        EXPECT_EQ(h.manager->state().kind == VoiceRecordingState::Kind::recording, c.ready);
        // A recording that was started must be ended before the next case, or that case's first
        // toggle would stop this one instead of starting its own. An error is accepted as the end,
        // because the zero-filled model cannot be loaded by the engine.
        if (c.ready) {
            h.manager->toggleRecording({}, {}, {}, {});
            ASSERT_TRUE(test::waitUntil([&] {
                return h.manager->state().kind == VoiceRecordingState::Kind::idle ||
                    h.manager->state().kind == VoiceRecordingState::Kind::error;
            }));
        }
    }
}

TEST(VoiceInputManager, ChoosingLocalWithANewModelKeepsTheChosenProgram)
{
    DictationHarness h;
    const QString program = *h.voice.localWhisperPath;
    // Starts from another method so that the call below has a real change to make. The harness's
    // program path stays set all the while and must come through untouched.
    h.voice.whisperMethod = WhisperMethod::api;
    // The model file is never created. The dictation further down still works because the kept
    // program, whisper-1, needs no model.
    h.manager->setWhisperMethod(WhisperMethod::local, h.dir.filePath(QStringLiteral("model.bin")));
    EXPECT_EQ(h.voice.whisperMethod, WhisperMethod(WhisperMethod::local));
    EXPECT_EQ(h.voice.localWhisperPath, program);
    EXPECT_EQ(h.voice.localWhisperModelPath, h.dir.filePath(QStringLiteral("model.bin")));

    // And the next toggle records instead of asking for the set-up again.
    QSignalSpy sheet(h.manager.get(), &VoiceInputManager::setupSheetRequested);
    h.dictate();
    EXPECT_EQ(sheet.size(), 0);
    EXPECT_EQ(h.manager->state().kind, VoiceRecordingState::Kind::idle) << qPrintable(h.manager->state().text());
}

TEST(VoiceInputManager, ADictationIsCorrectedRecordedAndTypedIntoItsTerminal)
{
    DictationHarness h;
    const QUuid session = QUuid::createUuid();
    h.sessions.insert(session);
    // The script's "bram blet\nsays hi" takes two forms from here: history keeps the corrected
    // text with its line break, and the terminal gets it with a space in its place. The three
    // words are counted after the correction; before it there would be four.
    h.dictate(VoiceTarget{VoiceTarget::Kind::agentTerminal, session});
    EXPECT_EQ(h.manager->state(), VoiceRecordingState::idle());
    ASSERT_EQ(h.manager->history().history().size(), 1);
    const TranscriptionRecord &r = h.manager->history().history().first();
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.transcription, QStringLiteral("Bramblet\nsays hi"));
    EXPECT_EQ(r.wordCount, 3);
    EXPECT_EQ(r.estimatedCost, 0.0);
    // Typed as one line: nothing is submitted.
    ASSERT_EQ(h.pasted.size(), 1);
    EXPECT_EQ(h.pasted[0], std::make_pair(session, QStringLiteral("Bramblet says hi")));
    EXPECT_EQ(h.audioFiles(), 0) << "no audio retention: the recording goes once transcribed";
}

TEST(VoiceInputManager, ATogglePressedAgainDuringTheStopIsIgnored)
{
    DictationHarness h;
    h.manager->recorder().speechRecorder().setTimings(1, 150);
    h.manager->toggleRecording({}, {}, {}, {});
    // The stop is still running here, yet the state already reads transcribing. The next toggle
    // has to go by that state; taken as a start, it would add a second recording and a second
    // history record.
    h.manager->toggleRecording({}, {}, {}, {});
    EXPECT_EQ(h.manager->state(), VoiceRecordingState::transcribing());
    h.manager->toggleRecording({}, {}, {}, {});
    EXPECT_EQ(h.manager->state(), VoiceRecordingState::transcribing());
    ASSERT_TRUE(test::waitUntil([&] { return h.manager->state() == VoiceRecordingState::idle(); }));
    EXPECT_EQ(h.manager->history().history().size(), 1);
    EXPECT_FALSE(h.manager->recorder().isRecording());
}

TEST(VoiceInputManager, AGoneSessionFallsBackToTheActiveOneOrIsDropped)
{
    DictationHarness h;
    const QUuid gone = QUuid::createUuid();
    const QUuid active = QUuid::createUuid();
    // Only the active session is registered, so sessionExists answers false for the other one and
    // the text goes to the active session.
    h.sessions.insert(active);
    h.active = active;
    h.dictate(VoiceTarget{VoiceTarget::Kind::agentTerminal, gone});
    ASSERT_EQ(h.pasted.size(), 1);
    EXPECT_EQ(h.pasted[0].first, active);
    // With no active session either, nothing is pasted, but the second dictation still gets its
    // history record, so its text is not lost.
    h.active.reset();
    h.dictate(VoiceTarget{VoiceTarget::Kind::agentTerminal, gone});
    EXPECT_EQ(h.pasted.size(), 1);
    EXPECT_EQ(h.manager->history().history().size(), 2);
}

struct EndStateCase {
    const char *name;
    int situation; // 0: program fails, 1: voice turned off while recording, 2: no microphone
    QString message;
    // Expected number of history records and also of audio files left on disk, since a failed
    // dictation keeps its recording.
    int records;
};

class VoiceDictationEnds : public testing::TestWithParam<EndStateCase> {};

// Every dictation ends in idle or error, with the recording kept for a retry when it failed.
TEST_P(VoiceDictationEnds, InAnErrorThatTheNextToggleLeaves)
{
    const EndStateCase &c = GetParam();
    DictationHarness h;
    // The situations act at different moments: a failing program is set before the start, the
    // method is turned off between start and stop, and a missing microphone fails the start
    // itself. That last one gets no second toggle, because a toggle from the error state would
    // begin a new recording attempt.
    if (c.situation == 0)
        h.voice.localWhisperPath = h.program("echo 'model broke' >&2\nexit 1");
    if (c.situation == 2)
        h.noInput = true;
    h.manager->toggleRecording({}, {}, {}, {});
    if (c.situation == 1)
        h.voice.whisperMethod = WhisperMethod::none;
    if (c.situation != 2)
        h.manager->toggleRecording({}, {}, {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return h.manager->state().kind == VoiceRecordingState::Kind::error; }))
        << qPrintable(h.manager->state().text());
    EXPECT_EQ(h.manager->state().message, c.message);
    EXPECT_EQ(h.manager->history().history().size(), c.records);
    EXPECT_EQ(h.audioFiles(), c.records);
    if (c.records == 1) {
        EXPECT_TRUE(h.manager->history().hasRecording(h.manager->history().history().first()));
    }

    // The next toggle starts afresh, as from idle.
    h.noInput = false;
    // Undoes whatever situation made the first dictation fail. The failing script may stay, since
    // a program runs only after the stop and this test ends while recording.
    h.voice.whisperMethod = WhisperMethod::local;
    h.manager->toggleRecording({}, {}, {}, {});
    EXPECT_EQ(h.manager->state().kind, VoiceRecordingState::Kind::recording);
}

// The first message combines the exit code with what the script wrote to standard error. Without a
// microphone nothing was captured, so there is no record and no file to retry.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceDictationEnds,
    testing::Values(EndStateCase{"programFails", 0, QStringLiteral("Whisper exited with code 1: model broke"), 1},
                    EndStateCase{"turnedOffWhileRecording", 1, QStringLiteral("Voice input is turned off."), 1},
                    EndStateCase{
                        "noMicrophone", 2,
                        QStringLiteral("The recording could not start: this computer has no microphone input."), 0}),
    test::caseName);

TEST(VoiceInputManager, ARetryRunsOnlyFromIdleOrErrorAndMovesTheTotals)
{
    DictationHarness h;
    h.voice.localWhisperPath = h.program("exit 1");
    h.dictate();
    ASSERT_EQ(h.manager->state().kind, VoiceRecordingState::Kind::error);
    // The id is kept rather than the record, because later dictations and the retry change the
    // history.
    const QUuid failed = h.manager->history().history().first().id;

    // While recording, a retry is refused and the microphone stays on.
    h.voice.localWhisperPath = h.program("echo second try");
    h.manager->toggleRecording({}, {}, {}, {});
    h.manager->retryTranscription(failed);
    EXPECT_EQ(h.manager->state().kind, VoiceRecordingState::Kind::recording);
    // The recording under way has no record yet, so the first entry is still the failed one, and
    // the refused retry has left it alone.
    EXPECT_FALSE(h.manager->history().history().first().success);
    h.manager->toggleRecording({}, {}, {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return h.manager->state().kind == VoiceRecordingState::Kind::idle; }));

    // At this point there are two records, one failed and one successful. The retry rewrites the
    // failed one in place, giving none failed, two successful and still two in total.
    const VoiceStats before = h.manager->history().stats();
    // The wait below has meaning only because the retry has left idle by the time this call
    // returns; otherwise it would end at once on the old state.
    h.manager->retryTranscription(failed);
    ASSERT_TRUE(test::waitUntil([&] { return h.manager->state().kind == VoiceRecordingState::Kind::idle; }));
    const auto retried = h.manager->history().record(failed);
    ASSERT_TRUE(retried);
    EXPECT_TRUE(retried->success);
    EXPECT_EQ(retried->transcription, QStringLiteral("second try"));
    EXPECT_EQ(h.manager->history().stats().failedRecords, before.failedRecords - 1);
    EXPECT_EQ(h.manager->history().stats().successfulRecords, before.successfulRecords + 1);
    EXPECT_EQ(h.manager->history().stats().totalRecords, before.totalRecords);
    EXPECT_EQ(h.audioFiles(), 0);
}

TEST(VoiceInputManager, PasteLastTranscriptionGoesToTheFocusedTarget)
{
    DictationHarness h;
    h.manager->pasteLastTranscription();
    EXPECT_TRUE(h.pasted.isEmpty() && h.fieldText.isEmpty()) << "no transcription yet";
    h.dictate();
    const QUuid terminal = QUuid::createUuid();
    h.sessions.insert(terminal);
    h.manager->pasteLastTranscription();
    EXPECT_TRUE(h.pasted.isEmpty()) << "nothing focused: nothing typed";
    h.focusedTerminal = terminal;
    h.manager->pasteLastTranscription();
    // The paste completes after the call has returned, so the test waits for it instead of
    // checking straight away.
    ASSERT_TRUE(test::waitUntil([&] { return h.pasted.size() == 1; }));
    EXPECT_EQ(h.pasted[0].first, terminal);
    // A focused text field of the program wins over the terminal, and gets the text as it is.
    h.fieldFocused = true;
    h.manager->pasteLastTranscription();
    ASSERT_TRUE(test::waitUntil([&] { return !h.fieldText.isEmpty(); }));
    EXPECT_EQ(h.fieldText, QStringLiteral("Bramblet\nsays hi"));
    EXPECT_EQ(h.pasted.size(), 1);
}

} // namespace
