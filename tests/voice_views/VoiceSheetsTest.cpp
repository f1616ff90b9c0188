// The key sheet and the method sheet over a real manager, with the key stored in the test's own
// keyring and models fetched from a host on 127.0.0.1; each sheet drawn in a dark and a light theme.

#include "voice/WhisperContext.h"
#include "voice_views/APIKeyField.h"
#include "voice_views/APIKeySetupSheet.h"
#include "voice_views/WhisperMethodSheet.h"

#include "KitEnvironment.h"
#include "ModelHost.h"
#include "Snapshot.h"
#include "VoiceViewsTestSupport.h"
#include "model/SpeechModel.h"
#include "support/EventLoop.h"
#include "ui/SheetText.h"
#include "ui/ThemedLabel.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Starts with no key stored and leaves none behind.
class VoiceSheetTest : public testing::Test {
protected:
    // waitFor runs the event loop until the removal is done, so a test body starts with the
    // keyring already empty.
    void SetUp() override { QCoro::waitFor(harness.manager->apiKey().remove()); }
    // The model files go too, because a left-over file would make a later sheet offer the model as
    // downloaded. Only the two models that tests here install need removing.
    void TearDown() override
    {
        QCoro::waitFor(harness.manager->apiKey().remove());
        QFile::remove(SpeechModel(SpeechModel::baseEnglish).localPath());
        QFile::remove(SpeechModel(SpeechModel::smallEnglish).localPath());
    }
    // A save that works yields no failure, hence ASSERT_FALSE. A failed assertion returns from
    // this helper only, and the calling test runs on.
    void storeKey() { ASSERT_FALSE(QCoro::waitFor(harness.manager->apiKey().save(QStringLiteral("sk-stored")))); }

    // Builds what a sheet needs from its surroundings. Without a toggle the bindings are the
    // defaults; with one, only the recording shortcut is overridden. The result refers to the
    // fixture through openUrl, so it must not outlive the test.
    VoiceViewContext context(std::optional<KeyBinding> toggle = {})
    {
        VoiceViewContext c;
        // The toggle is captured by value, since the sheet calls this function after context() has
        // returned.
        c.keyBindings = [toggle] {
            KeyBindingsSettings bindings;
            if (toggle)
                bindings.overrides.insert(QStringLiteral("toggleVoiceRecording"), *toggle);
            return bindings;
        };
        // Links are recorded here and no browser is started.
        c.openUrl = [this](const QUrl &url) { opened.append(url); };
        return c;
    }

    // Sends the key straight to the widget and returns once it is handled, so no window has to be
    // shown or focused. What the key starts asynchronously still has to be waited for.
    void press(QWidget *target, Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    // The sheets in the tests are locals that refer to this harness and the theme; as fixture
    // members these outlive them.
    VoiceViewHarness harness;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    QList<QUrl> opened;
    // A count and not a flag, so that a sheet closing twice is noticed.
    int dismissed = 0;
};

struct KeyTextCase {
    const char *name;
    const char *typed;
    bool acceptable;
};

// VoiceSheetTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class APIKeySheetKey : public VoiceSheetTest, public testing::WithParamInterface<KeyTextCase> {};

TEST_P(APIKeySheetKey, SavesOnlyAKeyWithTheVendorsPrefixAsTyped)
{
    // The sheet reports that it is finished through this callback, which is how the tests see it
    // close.
    APIKeySetupSheet sheet(theme, harness.manager->apiKey(), context(), [this] { ++dismissed; });
    sheet.keyField()->setText(QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(sheet.saveButton()->isEnabled(), GetParam().acceptable);
    // Return does what the button does, and nothing for a key the button refuses.
    press(&sheet, Qt::Key_Return);
    // A refused key starts no save, so the wait ends at once. For an accepted key it relies on the
    // press having put the sheet into its saving state before returning.
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(dismissed, GetParam().acceptable ? 1 : 0);
    EXPECT_EQ(harness.manager->apiKey().hasKey(), GetParam().acceptable);
}

// Blanks are treated differently at the two ends: a leading one hides the prefix and is refused,
// while trailing ones are trimmed and the key is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, APIKeySheetKey,
                         testing::Values(KeyTextCase{"empty", "", false}, KeyTextCase{"prefixOnlyPart", "sk", false},
                                         KeyTextCase{"leadingBlank", " sk-abc", false},
                                         KeyTextCase{"otherForm", "pk-abc", false},
                                         KeyTextCase{"vendorKey", "sk-abc123", true},
                                         KeyTextCase{"trailingBlanksTrimmed", "sk-abc123  ", true}),
                         caseName);

TEST_F(VoiceSheetTest, TheKeySheetStoresTheKeyTrimmed)
{
    APIKeySetupSheet sheet(theme, harness.manager->apiKey(), context(), [this] { ++dismissed; });
    sheet.keyField()->setText(QStringLiteral("sk-abc123  "));
    sheet.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dismissed == 1; }));
    // Read back from the store and not from the field, so it is the saved text that must have lost
    // its two trailing blanks.
    EXPECT_EQ(QCoro::waitFor(harness.manager->apiKey().read()), QStringLiteral("sk-abc123"));
}

TEST_F(VoiceSheetTest, AKeyTheStoreRefusesKeepsTheSheetOpenWithTheReason)
{
    APIKeySetupSheet sheet(theme, harness.manager->apiKey(), context(), [this] { ++dismissed; });
    // The literal is split because a hex escape takes in every hex digit after it: d, e and f
    // would otherwise become part of \x01. The control character gets past the prefix check of the
    // button and is refused only by the store.
    sheet.keyField()->setText(QStringLiteral("sk-abc\x01"
                                             "def"));
    sheet.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(dismissed, 0);
    // The sheet keeps the reason after saving has ended; without it the user would see an open
    // sheet and no cause.
    ASSERT_TRUE(sheet.failure().has_value());
    EXPECT_FALSE(harness.manager->apiKey().hasKey());
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme shown(builtInThemeColors(which));
        // Each theme needs a sheet of its own that goes through the refusal again, as the failure
        // belongs to the sheet and not to the key store.
        APIKeySetupSheet failed(shown, harness.manager->apiKey(), context(), [] {});
        failed.keyField()->setText(QStringLiteral("sk-abc\x01"
                                                  "def"));
        failed.saveButton()->click();
        ASSERT_TRUE(waitUntil([&] { return failed.failure().has_value(); }));
        // Sized only after the failure, so that the size hint is taken with the reason in place.
        failed.resize(failed.sizeHint());
        saveSnapshot(render(&failed), QStringLiteral("APIKeySetupSheet-refused-") + themeSuffix(which));
    }
}

TEST_F(VoiceSheetTest, TheKeySheetCancelsWithoutSavingAndShowsTheBindings)
{
    // The flags after the key are Ctrl, Shift and Alt in that order: true, true, false reads
    // Ctrl+Shift+D here, and true, false, true reads Ctrl+Alt+R in the download test below.
    APIKeySetupSheet sheet(theme, harness.manager->apiKey(),
                           context(KeyBinding{QStringLiteral("d"), std::nullopt, true, true, false, false}),
                           [this] { ++dismissed; });
    EXPECT_EQ(sheet.shortcutLabel(ShortcutAction::toggleVoiceRecording)->text(), QStringLiteral("Ctrl+Shift+D"));
    // This action has no override, so the label must match the default binding.
    EXPECT_EQ(sheet.shortcutLabel(ShortcutAction::pasteLastTranscription)->text(),
              KeyBindingsSettings().binding(ShortcutAction::pasteLastTranscription).displayString());
    // The key is one the sheet would accept, so it is Escape alone that keeps it from being
    // stored.
    sheet.keyField()->setText(QStringLiteral("sk-abc"));
    press(&sheet, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    // Lets work queued by the key press run before the store is checked.
    runPostedEvents();
    EXPECT_FALSE(harness.manager->apiKey().hasKey());
    // The field's border shows the focus in the accent colour.
    EXPECT_EQ(sheet.keyField()->borderColor(), theme.hairline());
    sheet.keyField()->setFocused(true);
    sheet.show();
    // A widget gets keyboard focus only in a window that is shown and active, so the sheet is
    // shown first and the focus is waited for.
    sheet.keyField()->lineEdit()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return sheet.keyField()->isFocused(); }));
    EXPECT_EQ(sheet.keyField()->borderColor(), theme.accent());
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme shown(builtInThemeColors(which));
        APIKeySetupSheet fresh(shown, harness.manager->apiKey(), context(), [] {});
        fresh.resize(fresh.sizeHint());
        saveSnapshot(render(&fresh), QStringLiteral("APIKeySetupSheet-") + themeSuffix(which));
    }
}

TEST_F(VoiceSheetTest, TheMethodSheetOpensOnThisComputerWhateverIsStored)
{
    // Both the stored method and the stored key point to the cloud, and the sheet must still open
    // on the local choice.
    harness.voice.whisperMethod = WhisperMethod::api;
    storeKey();
    WhisperMethodSheet sheet(theme, *harness.manager, context(), [this] { ++dismissed; });
    EXPECT_EQ(sheet.display(), WhisperMethodSheet::Display::choosing);
    EXPECT_EQ(sheet.method(), WhisperMethod::local);
    EXPECT_EQ(sheet.model(), SpeechModel::smallEnglish);
    EXPECT_EQ(sheet.primaryTitle(), QStringLiteral("Download and Turn On"));
    // The trailing text is the download size as long as the model is not on disk; once it is, the
    // text reads Downloaded.
    EXPECT_EQ(sheet.modelRowTrailingText(SpeechModel::smallEnglish), QStringLiteral("190 MB"));
    EXPECT_EQ(sheet.modelRowTrailingText(SpeechModel::largeTurbo), QStringLiteral("574 MB"));
    // With a key stored the cloud card asks for none and turns on at once.
    sheet.chooseMethod(WhisperMethod::api);
    // The sheet is never shown, so isVisible() would be false whatever the method. isVisibleTo()
    // asks whether the field would appear if the sheet did.
    EXPECT_FALSE(sheet.keyField()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.primaryTitle(), QStringLiteral("Turn On"));
    EXPECT_TRUE(sheet.canTurnOn());
    // With the key already stored there is nothing to save, so the sheet is on when the call
    // returns and no wait is needed.
    sheet.turnOn();
    EXPECT_EQ(sheet.display(), WhisperMethodSheet::Display::on);
    EXPECT_EQ(harness.voice.whisperMethod, WhisperMethod::api);
}

TEST_F(VoiceSheetTest, TheCloudCardSavesTheKeyBeforeTurningOn)
{
    WhisperMethodSheet sheet(theme, *harness.manager, context(), [this] { ++dismissed; });
    sheet.chooseMethod(WhisperMethod::api);
    EXPECT_EQ(sheet.primaryTitle(), QStringLiteral("Save Key and Turn On"));
    // Nothing typed, a blank before the prefix, and no prefix at all: each keeps the button from
    // turning voice input on.
    for (const char *typed : {"", " sk-abc", "key"}) {
        sheet.keyField()->setText(QString::fromUtf8(typed));
        EXPECT_FALSE(sheet.canTurnOn()) << typed;
    }
    // A key the store refuses leaves voice input as it was, with the reason shown.
    sheet.keyField()->setText(QStringLiteral("sk-a\x02"));
    sheet.turnOn();
    ASSERT_TRUE(waitUntil([&] { return sheet.keyFailure().has_value(); }));
    EXPECT_EQ(sheet.display(), WhisperMethodSheet::Display::choosing);
    // The method is written only after the key is saved, so a refused key leaves it unset.
    EXPECT_FALSE(harness.voice.whisperMethod.has_value());

    sheet.keyField()->setText(QStringLiteral("sk-abc"));
    EXPECT_TRUE(sheet.canTurnOn());
    // Return acts as the primary button. The save runs asynchronously, so the on state has to be
    // waited for.
    press(&sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet.display() == WhisperMethodSheet::Display::on; }));
    EXPECT_EQ(harness.voice.whisperMethod, WhisperMethod::api);
    EXPECT_TRUE(harness.manager->apiKey().hasKey());
    // Done, Return and Escape close the sheet that is on.
    press(&sheet, Qt::Key_Escape);
    // Turning on did not close the sheet by itself, so the one dismissal comes from Escape.
    EXPECT_EQ(dismissed, 1);
}

TEST_F(VoiceSheetTest, ADownloadedModelTurnsOnWithoutADownload)
{
    const SpeechModel model = SpeechModel::baseEnglish;
    // QFile creates the file but not its directory, so the path is made first.
    QDir().mkpath(QFileInfo(model.localPath()).absolutePath());
    QFile file(model.localPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is only given its length and no model data. The minimum size is enough for the
    // sheet to count the model as downloaded.
    ASSERT_TRUE(file.resize(model.minimumSize()));
    file.close();
    WhisperMethodSheet sheet(theme, *harness.manager, context(), [this] { ++dismissed; });
    // The sheet opens on smallEnglish, so the model whose file was made must be chosen.
    sheet.chooseModel(model);
    EXPECT_EQ(sheet.modelRowTrailingText(model), QStringLiteral("Downloaded"));
    EXPECT_EQ(sheet.primaryTitle(), QStringLiteral("Turn On"));
    // No download means no waiting: the settings are written before turnOn() returns.
    sheet.turnOn();
    EXPECT_EQ(sheet.display(), WhisperMethodSheet::Display::on);
    EXPECT_EQ(harness.voice.whisperMethod, WhisperMethod::local);
    EXPECT_EQ(harness.voice.localWhisperModelPath, model.localPath());
    // The included engine runs the model; where it is not installed, no program runs it yet and
    // the sheet says where to choose one instead of a shortcut.
    ASSERT_FALSE(sheet.onTexts().isEmpty());
    // The expected text depends on the machine that runs the test, since no whisper program is set
    // here and only the included engine could run the model.
    if (WhisperContext::isEngineInstalled())
        EXPECT_TRUE(sheet.onTexts().first().startsWith(QStringLiteral("Press ")))
            << qPrintable(sheet.onTexts().first());
    else
        EXPECT_EQ(sheet.onTexts().first(),
                  QStringLiteral("To dictate, choose a whisper program under Local Whisper in Settings → Voice."));
}

TEST_F(VoiceSheetTest, ANewModelKeepsTheChosenProgramAndTheShortcutIsShown)
{
    harness.useProgram("hi");
    // Remembered before the sheet runs, to show that turning on replaces the model path and leaves
    // the program alone.
    const QString program = *harness.voice.localWhisperPath;
    // Voice input starts switched off, with the program still chosen.
    harness.voice.whisperMethod.reset();
    const SpeechModel model = SpeechModel::baseEnglish;
    QDir().mkpath(QFileInfo(model.localPath()).absolutePath());
    QFile file(model.localPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(model.minimumSize()));
    file.close();
    WhisperMethodSheet sheet(theme, *harness.manager, context(), [this] { ++dismissed; });
    sheet.chooseModel(model);
    sheet.turnOn();
    ASSERT_EQ(sheet.display(), WhisperMethodSheet::Display::on);
    EXPECT_EQ(harness.voice.localWhisperPath, program);
    EXPECT_EQ(harness.voice.localWhisperModelPath, model.localPath());
    ASSERT_FALSE(sheet.onTexts().isEmpty());
    // With a program chosen the shortcut is shown whether or not the included engine is installed,
    // so there is no branch as in the test above.
    EXPECT_TRUE(sheet.onTexts().first().startsWith(QStringLiteral("Press "))) << qPrintable(sheet.onTexts().first());
}

TEST_F(VoiceSheetTest, DownloadFailureRetryAndSuccessKeepOneHeight)
{
    // A whisper program is chosen; the method is not.
    harness.useProgram("hi");
    harness.voice.whisperMethod.reset();
    ModelHost host;
    const SpeechModel model = SpeechModel::smallEnglish;
    host.add(QStringLiteral("/gone"), {ModelHost::Kind::status, "no", 404});
    WhisperMethodSheet::Options options;
    QString path = QStringLiteral("/gone");
    // The path is captured by reference and read each time a download starts, so assigning a new
    // path later sends the retry elsewhere. Host, path and options are declared before the sheet
    // and so outlive it.
    options.modelSource = [&](SpeechModel) { return host.url(path); };
    WhisperMethodSheet sheet(
        theme, *harness.manager, context(KeyBinding{QStringLiteral("r"), std::nullopt, true, false, true, false}),
        [this] { ++dismissed; }, options);
    sheet.resize(sheet.sizeHint());
    auto *pages = sheet.findChild<QStackedWidget *>();
    ASSERT_NE(pages, nullptr);
    // The pages keep one minimum height through choosing, failure and success, so the sheet does
    // not jump; the later checks compare with this value.
    const int height = pages->minimumHeight();

    sheet.turnOn();
    // Checked before the event loop has run again, while no answer can have been handled; that is
    // why the status still reads Connecting.
    EXPECT_EQ(sheet.display(), WhisperMethodSheet::Display::downloading);
    EXPECT_EQ(sheet.downloadStatusText(), QStringLiteral("Connecting"));
    ASSERT_TRUE(waitUntil([&] { return sheet.display() == WhisperMethodSheet::Display::failed; }));
    EXPECT_EQ(sheet.failureMessage(), QStringLiteral("127.0.0.1 answered with status 404."));
    EXPECT_FALSE(harness.voice.whisperMethod.has_value());
    // The button texts are compared as a list, which fixes their order as well as their wording.
    QStringList footer;
    for (QPushButton *button : sheet.footerButtons())
        footer.append(button->text());
    EXPECT_EQ(footer, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Try Again")}));
    EXPECT_EQ(pages->minimumHeight(), height);

    // Try Again (Return) fetches the same model afresh; a whole file turns voice input on.
    const QByteArray bytes(int(model.minimumSize()), 'm');
    host.add(QStringLiteral("/model"), {ModelHost::Kind::whole, bytes});
    path = QStringLiteral("/model");
    press(&sheet, Qt::Key_Return);
    EXPECT_EQ(sheet.display(), WhisperMethodSheet::Display::downloading);
    // Progress starts again from zero and carries nothing over from the failed attempt.
    EXPECT_EQ(sheet.runner().progress(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return sheet.display() == WhisperMethodSheet::Display::on; }));
    EXPECT_EQ(harness.voice.whisperMethod, WhisperMethod::local);
    EXPECT_EQ(harness.voice.localWhisperModelPath, model.localPath());
    EXPECT_EQ(QFileInfo(model.localPath()).size(), model.minimumSize());
    EXPECT_EQ(pages->minimumHeight(), height);
    const QStringList texts = sheet.onTexts();
    // Has to stop the test on a wrong count, since the next line indexes the list.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0],
              QStringLiteral("Press Ctrl+Alt+R to start recording. Press Ctrl+Alt+R again to stop and "
                             "insert the transcription at the cursor."));
}

TEST_F(VoiceSheetTest, StoppingOrClosingDuringADownloadChangesNothing)
{
    ModelHost host;
    // The host sends some data but the download never completes, so the sheet stays in its
    // downloading state until something stops it.
    host.add(QStringLiteral("/stall"), {ModelHost::Kind::stall, QByteArray(400, 'x')});
    WhisperMethodSheet::Options options;
    options.modelSource = [&](SpeechModel) { return host.url(QStringLiteral("/stall")); };
    {
        // The sheet has a scope of its own so that it is destroyed while its second download is
        // running, with the host and options still alive.
        WhisperMethodSheet sheet(
            theme, *harness.manager, context(), [this] { ++dismissed; }, options);
        sheet.chooseModel(SpeechModel::small);
        sheet.turnOn();
        // Progress text shows that data has arrived, so Escape interrupts a transfer and not just
        // a connection attempt.
        ASSERT_TRUE(waitUntil([&] { return sheet.runner().progressText().has_value(); }));
        // Escape stops the download and goes back to the same choice.
        press(&sheet, Qt::Key_Escape);
        EXPECT_EQ(sheet.display(), WhisperMethodSheet::Display::choosing);
        EXPECT_EQ(sheet.model(), SpeechModel::small);
        // Escape closes the sheet when it is choosing or on, but during a download it only goes
        // back one step.
        EXPECT_EQ(dismissed, 0);
        sheet.turnOn();
        // The count includes the stopped download: the second request must have reached the host
        // before the sheet goes away.
        ASSERT_TRUE(waitUntil([&] { return host.requests == 2; }));
    }
    // The sheet went away mid-download: nothing installed, nothing turned on.
    runPostedEvents();
    EXPECT_FALSE(harness.voice.whisperMethod.has_value());
    // A partial file must not appear under the model's final path, where it could be taken for an
    // installed model.
    EXPECT_FALSE(QFileInfo::exists(SpeechModel(SpeechModel::small).localPath()));
}

TEST_F(VoiceSheetTest, TheSetUpSaysWhenThereIsNoMicrophone)
{
    for (const bool microphone : {false, true}) {
        SCOPED_TRACE(microphone ? "microphone" : "none");
        WhisperMethodSheet::Options options;
        // The answer is given by the test, so the result does not depend on the machine's own
        // audio devices.
        options.hasMicrophone = [microphone] { return microphone; };
        WhisperMethodSheet sheet(
            theme, *harness.manager, context(), [] {}, options);
        sheet.resize(sheet.sizeHint());
        SheetMessage *line = sheet.noMicrophoneMessage();
        // The message exists in both cases and only its visibility changes.
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->isVisibleTo(&sheet), !microphone);
        EXPECT_EQ(line->label()->text(), QStringLiteral("This computer has no microphone input."));
        // It stays while the method changes: no method dictates without one.
        sheet.chooseMethod(WhisperMethod::api);
        EXPECT_EQ(line->isVisibleTo(&sheet), !microphone);
    }
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme shown(builtInThemeColors(which));
        WhisperMethodSheet::Options options;
        options.hasMicrophone = [] { return false; };
        WhisperMethodSheet sheet(
            shown, *harness.manager, context(), [] {}, options);
        sheet.resize(sheet.sizeHint());
        saveSnapshot(render(&sheet), QStringLiteral("WhisperMethodSheet-noMicrophone-") + themeSuffix(which));
    }
}

TEST_F(VoiceSheetTest, MethodSheetSnapshots)
{
    ModelHost host;
    // 190000000 bytes agree with the 190 MB listed for smallEnglish, the model the sheet opens on,
    // so the downloading picture shows figures of a realistic size.
    host.add(QStringLiteral("/stall"), {ModelHost::Kind::stall, QByteArray(190000000, 'x')});
    WhisperMethodSheet::Options options;
    options.modelSource = [&](SpeechModel) { return host.url(QStringLiteral("/stall")); };
    // Fixed to true, so the microphone message stays out of these pictures on every machine.
    options.hasMicrophone = [] { return true; };
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme shown(builtInThemeColors(which));
        const QString suffix = QStringLiteral("-") + themeSuffix(which);
        WhisperMethodSheet sheet(
            shown, *harness.manager, context(), [] {}, options);
        sheet.resize(sheet.sizeHint());
        saveSnapshot(render(&sheet), QStringLiteral("WhisperMethodSheet-local") + suffix);
        sheet.chooseMethod(WhisperMethod::api);
        saveSnapshot(render(&sheet), QStringLiteral("WhisperMethodSheet-api") + suffix);
        // Back to the local method, since only that one starts a download when turned on.
        sheet.chooseMethod(WhisperMethod::local);
        sheet.turnOn();
        // The picture is taken once progress is reported; before that the page would still read
        // Connecting.
        ASSERT_TRUE(waitUntil([&] { return sheet.runner().progressText().has_value(); }));
        saveSnapshot(render(&sheet), QStringLiteral("WhisperMethodSheet-downloading") + suffix);
        // Stops the unfinished download, so the next theme starts with no transfer left over from
        // this one.
        sheet.runner().cancel();
    }
}

} // namespace
