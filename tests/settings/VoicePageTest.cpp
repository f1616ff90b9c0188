// The Voice page over the voice settings: the groups each method shows, the retention menus'
// stored values, and the speech model list over real (sparse) model files in the test's data
// folder, with a voice port that downloads when the test says so.

#include "SettingsTestSupport.h"
#include "Snapshot.h"

#include "settings/VoiceChoices.h"
#include "settings/VoicePage.h"
#include "settings/VoiceSetupPort.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsOptionRow.h"
#include "ui/SettingsTextField.h"
#include "voice/WhisperContext.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Checks how retention menu choices map to stored days, which speech model counts as in use, and
// how the Voice page behaves when its own widgets are driven. The page tests build a
// SettingsHarness, put test doubles into its ports, find widgets by object name and click them or
// emit their signals. After the events have run they compare the settings state, the stored JSON
// and the rows shown. Model files lie in one folder shared between tests, so every test that
// downloads some holds a SpeechModelFiles that empties it at the end.
struct RetentionCase {
    const char *name;
    bool audio;
    qint64 choice;
    std::optional<qint64> stored;
    const char *title;
};

// Each row is checked in both directions, so within one menu a choice and its stored value must
// belong to each other alone. Choice 0 is Forever in both menus but is stored differently:
// transcriptions store no value, audio stores the number 0. For audio a missing value already
// means "delete after transcription", which is choice -1.
const RetentionCase retentionCases[] = {
    {"transcriptionsForever", false, 0, std::nullopt, "Forever"},
    {"transcriptionsAWeek", false, 7, 7, "7 days"},
    {"transcriptionsAYear", false, 365, 365, "365 days"},
    {"audioDeletedAfterTranscription", true, -1, std::nullopt, "Delete after transcription"},
    {"audioAMonth", true, 30, 30, "30 days"},
    {"audioForever", true, 0, 0, "Forever"},
};

class VoiceRetention : public ::testing::TestWithParam<RetentionCase> {};

// A file of `bytes` that takes no disk (sparse).
void writeSparseFile(const QString &path, qint64 bytes)
{
    // The folder may not exist yet, and opening a file for writing does not create its parent
    // folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT returns from this helper only, so the calling test goes on without the file.
    // It also needs the helper to return void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing the file by resize() writes no data, so even a model of several hundred megabytes is
    // made at once.
    ASSERT_TRUE(file.resize(bytes));
}

// The downloaded models, removed again when the test ends (the data folder is shared by the suite).
struct SpeechModelFiles {
    // Runs on an early return from a failed ASSERT too. It takes the whole folder, not just the
    // files made through download(), so nothing is left for the default search of a later test to
    // find.
    ~SpeechModelFiles() { QDir(speechModelFolder()).removeRecursively(); }
    // A file of exactly minimumSize() bytes is enough for a model to count as downloaded. The
    // content is all zeros, so these files serve for choosing a model, not for transcribing.
    void download(SpeechModel model) { writeSparseFile(model.localPath(), model.minimumSize()); }
};

// Voice input that records what the page asked of it; downloads finish when the test says.
struct RecordingVoice : VoiceSetupPort {
    bool key = false;
    int methodSheets = 0;
    int keySheets = 0;
    int stops = 0;
    std::optional<SpeechModel> downloading;
    std::function<void(double, QString)> progress;
    // downloadModel() returns without calling either callback; the test calls them later in the
    // order it wants. An empty optional reports success, a text reports the failure that the page
    // shows.
    std::function<void(std::optional<QString>)> finished;
    bool hasApiKey() const override { return key; }
    void removeApiKey() override { key = false; }
    void showMethodSetup(QWidget *) override { ++methodSheets; }
    void showApiKeySetup(QWidget *) override { ++keySheets; }
    void downloadModel(SpeechModel model, std::function<void(double, QString)> onProgress,
                       std::function<void(std::optional<QString>)> onFinished) override
    {
        downloading = model;
        progress = std::move(onProgress);
        finished = std::move(onFinished);
    }
    void stopDownload() override { ++stops; }
};

// Answers at once with whatever path holds, without opening a dialog, so a test sets path before
// it clicks the button that asks for a file.
struct ScriptedModelFiles : FileChooser {
    std::optional<QString> path;
    std::optional<QString> chooseSaveFile(QWidget *, const QString &, const QString &) override { return path; }
    std::optional<QString> chooseOpenFile(QWidget *, const QString &) override { return path; }
};

SpeechModelGroup *speechModelsOf(QWidget *page)
{
    return page->findChild<SpeechModelGroup *>(QStringLiteral("speechModels"));
}

// The row's object name is the prefix followed by the model's file name. The result is null when
// the page has no such row, and the two helpers below pass that on as "no button" and "not in
// use".
QWidget *speechModelRow(QWidget *page, SpeechModel model)
{
    return page->findChild<QWidget *>(QStringLiteral("speechModel-") + model.fileName());
}

// Which buttons a row offers changes with the state of its model, so the tests look a button up
// again after each step instead of keeping the pointer. Null means that the row is missing or does
// not offer that button now.
QPushButton *speechModelButton(QWidget *page, SpeechModel model, const char *name)
{
    QWidget *row = speechModelRow(page, model);
    return row ? row->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
}

// Asks whether the mark exists, not whether it is visible, so it also works in tests that never
// show the window.
bool speechModelInUseShown(QWidget *page, SpeechModel model)
{
    QWidget *row = speechModelRow(page, model);
    return row && row->findChild<QWidget *>(QStringLiteral("inUse")) != nullptr;
}

// Writes the method straight into the settings instead of clicking its row. The click on Local is
// refused while there is nothing to transcribe with; this way a test reaches the local groups
// without any model.
void setVoiceMethod(SettingsHarness &f, std::optional<WhisperMethod> method)
{
    f.model->edit([&](Configuration::Settings &s) { s.voice.whisperMethod = method; });
    runPostedEvents();
}

} // namespace

TEST_P(VoiceRetention, ChoicesMapToTheStoredDays)
{
    const RetentionCase &c = GetParam();
    EXPECT_EQ(c.audio ? audioRetentionStored(c.choice) : transcriptionRetentionStored(c.choice), c.stored);
    EXPECT_EQ(c.audio ? audioRetentionChoice(c.stored) : transcriptionRetentionChoice(c.stored), c.choice);
    EXPECT_EQ(retentionChoiceTitle(c.choice, c.audio), QString::fromUtf8(c.title));
}

INSTANTIATE_TEST_SUITE_P(Voice, VoiceRetention, ::testing::ValuesIn(retentionCases), caseName);

TEST(VoiceChoices, TheModelInUseFollowsThePathAndTheDefaultSearch)
{
    SpeechModelFiles files;
    VoiceSettings voice;
    // Holds only while the model folder is empty, so it depends on earlier tests having removed
    // their files.
    EXPECT_EQ(speechModelInUse(voice).path, std::nullopt);
    EXPECT_FALSE(isLocalWhisperReady(voice));

    files.download(SpeechModel::smallEnglish);
    files.download(SpeechModel::largeTurbo);
    // No path: the first downloaded model in catalogue order.
    EXPECT_EQ(speechModelInUse(voice).model, SpeechModel(SpeechModel::smallEnglish));
    // A model alone transcribes through the included engine, where it is installed.
    EXPECT_EQ(isLocalWhisperReady(voice), WhisperContext::isEngineInstalled());
    // A stored path wins over the catalogue order: both files are there, and largeTurbo is now
    // picked although smallEnglish comes first.
    voice.localWhisperModelPath = SpeechModel(SpeechModel::largeTurbo).localPath();
    EXPECT_EQ(speechModelInUse(voice).model, SpeechModel(SpeechModel::largeTurbo));

    // A path naming a file too small to be a model is ignored.
    TempDir own;
    const QString tiny = own.filePath(QStringLiteral("tiny.bin"));
    writeSparseFile(tiny, 1000);
    voice.localWhisperModelPath = tiny;
    // The fallback is the default search, not the model chosen before: largeTurbo is still on
    // disk, yet smallEnglish is the answer.
    EXPECT_EQ(speechModelInUse(voice).model, SpeechModel(SpeechModel::smallEnglish));
    // A model file of the user's own.
    const QString big = own.filePath(QStringLiteral("mine.bin"));
    // The size decides here, since the file holds only zeros: 1000 bytes were too few for a model,
    // 45,000,000 are enough.
    writeSparseFile(big, 45'000'000);
    voice.localWhisperModelPath = big;
    const SpeechModelInUse inUse = speechModelInUse(voice);
    // A file outside the catalogue comes back in ownFile with model left empty, so callers have to
    // look at both.
    EXPECT_EQ(inUse.model, std::nullopt);
    EXPECT_EQ(inUse.ownFile, big);

    // A chosen program that is no whisper.cpp needs no model.
    QDir(speechModelFolder()).removeRecursively();
    // Starts from fresh settings because voice still names the user's own file, which lies outside
    // the removed folder and would count as a model.
    VoiceSettings other;
    const QString program = own.filePath(QStringLiteral("transcribe"));
    writeSparseFile(program, 10);
    // Gives the new file the execute bit, which a file just written does not normally have, so
    // that it can pass for a program.
    QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    other.localWhisperPath = program;
    EXPECT_TRUE(isLocalWhisperReady(other));
    // Only the name changes, so readiness here hangs on the file name: "whisper-cli" is taken for
    // whisper.cpp, which needs a model, and none is left at this point.
    QFile::rename(program, own.filePath(QStringLiteral("whisper-cli")));
    other.localWhisperPath = own.filePath(QStringLiteral("whisper-cli"));
    EXPECT_FALSE(isLocalWhisperReady(other));
    // whisper.cpp with a model of its own is ready.
    other.localWhisperModelPath = big;
    EXPECT_TRUE(isLocalWhisperReady(other));
}

TEST(VoicePage, TheGroupsFollowTheMethod)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    view.show();
    QWidget *page = view.page(SettingsSection::voice);
    view.sidebarRow(SettingsSection::voice)->click();
    // isVisibleTo(page) tells whether the widget would show if the page did, so the result does
    // not depend on the page being on screen. A widget that does not exist counts as not shown.
    auto shown = [&](const char *name) {
        QWidget *w = page->findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisibleTo(page);
    };
    auto *method = page->findChild<SettingsGroup *>(QStringLiteral("transcriptionMethod"));
    // Not chosen yet: the footer says so, the API row shows as selected, its group does not.
    EXPECT_TRUE(method->footerLabel()->isVisibleTo(page));
    EXPECT_TRUE(page->findChild<SettingsOptionRow *>(QStringLiteral("method-api"))->isSelected());
    EXPECT_FALSE(shown("openAiApi"));
    EXPECT_TRUE(shown("voiceTranscription"));
    EXPECT_TRUE(shown("voiceStorage"));
    EXPECT_TRUE(shown("voiceShortcuts"));
    EXPECT_TRUE(shown("voiceUnavailable"));

    page->findChild<SettingsOptionRow *>(QStringLiteral("method-api"))->click();
    runPostedEvents();
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("voice.whisperMethod")).toString(), QStringLiteral("api"));
    EXPECT_FALSE(method->footerLabel()->isVisibleTo(page));
    EXPECT_TRUE(shown("openAiApi"));
    EXPECT_FALSE(shown("localWhisper"));

    // "None" is a choice of its own and not the same as no choice yet: the transcription, storage
    // and shortcut groups showed while the method was unset, and they go away for this one.
    page->findChild<SettingsOptionRow *>(QStringLiteral("method-none"))->click();
    runPostedEvents();
    for (const char *name :
         {"openAiApi", "localWhisper", "speechModels", "voiceTranscription", "voiceStorage", "voiceShortcuts"}) {
        EXPECT_FALSE(shown(name)) << name;
    }

    // Local with nothing to transcribe with: the set-up sheet, and the method stays.
    auto voice = std::make_shared<RecordingVoice>();
    // The page was built before this port was set, so the sheet is counted only if the page
    // fetches the port when the row is clicked.
    f.ports.voice = voice;
    page->findChild<SettingsOptionRow *>(QStringLiteral("method-local"))->click();
    runPostedEvents();
    EXPECT_EQ(voice->methodSheets, 1);
    EXPECT_EQ(f.state->settings().voice.whisperMethod, WhisperMethod(WhisperMethod::none));
    // A downloaded model is enough with the included engine; without it a program is needed too.
    const bool engine = WhisperContext::isEngineInstalled();
    SpeechModelFiles files;
    files.download(SpeechModel::baseEnglish);
    page->findChild<SettingsOptionRow *>(QStringLiteral("method-local"))->click();
    runPostedEvents();
    // The count already stands at 1 from the first click. With the engine the second click opens
    // no sheet, so it stays 1 and the method becomes local; without it another sheet makes 2 and
    // the method remains none.
    EXPECT_EQ(voice->methodSheets, engine ? 1 : 2);
    EXPECT_EQ(f.state->settings().voice.whisperMethod,
              WhisperMethod(engine ? WhisperMethod::local : WhisperMethod::none));
    EXPECT_EQ(page->findChild<SettingsOptionRow *>(QStringLiteral("method-local"))->isSelected(), engine);
}

TEST(VoicePage, ProgramPathRetentionAndShortcutsReadAndWriteTheSettings)
{
    SettingsHarness f;
    SpeechModelFiles files;
    files.download(SpeechModel::baseEnglish);
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::voice);
    setVoiceMethod(f, WhisperMethod(WhisperMethod::local));
    SettingsRow *program = rowTitled(page, QStringLiteral("Program"));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->detailLabel()->text(),
              WhisperContext::isEngineInstalled() ? QStringLiteral("whisper.cpp, included with Bramblet")
                                                  : QStringLiteral("No whisper program chosen"));
    auto *included = page->findChild<QPushButton *>(QStringLiteral("useIncludedWhisper"));
    // With no path stored the included engine is already the choice, so there is nothing to go
    // back to.
    EXPECT_FALSE(included->isVisibleTo(page));

    f.model->edit([](Configuration::Settings &s) { s.voice.localWhisperPath = QStringLiteral("/no/such/whisper"); });
    // No events run between the edit and this check, so a change made through the model has to
    // reach the row before edit() returns.
    EXPECT_EQ(program->detailLabel()->text(), QStringLiteral("/no/such/whisper"));
    EXPECT_TRUE(included->isVisibleTo(page));
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("missingWhisperProgram"))->parentWidget()->isVisibleTo(page));
    // Going back to the included engine clears the stored path instead of writing one, so the
    // optional must end up empty.
    included->click();
    StateHarness::settle();
    EXPECT_FALSE(f.state->settings().voice.localWhisperPath.has_value());
    EXPECT_FALSE(
        page->findChild<QWidget *>(QStringLiteral("missingWhisperProgram"))->parentWidget()->isVisibleTo(page));

    auto *audio = page->findChild<SettingsMenuPicker *>(QStringLiteral("keepAudio"));
    EXPECT_EQ(audio->buttonText(), QStringLiteral("Delete after transcription"));
    EXPECT_FALSE(rowTitled(page, QStringLiteral("Keep audio recordings"))->detailLabel()->isVisibleTo(page));
    // Emitting the signal stands in for picking a menu entry. The argument is the menu's choice,
    // not the stored value: 0 is Forever, which audio stores as the number 0, so the JSON must
    // hold 0 and not lack the key.
    emit audio->selectionChanged(qint64(0));
    StateHarness::settle();
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("voice.audioRetentionDays")), QJsonValue(0));
    EXPECT_TRUE(rowTitled(page, QStringLiteral("Keep audio recordings"))->detailLabel()->isVisibleTo(page));
    // The same choice 0 stores nothing for transcriptions, so here the optional has to be empty.
    emit page->findChild<SettingsMenuPicker *>(QStringLiteral("keepTranscriptions"))->selectionChanged(qint64(0));
    StateHarness::settle();
    EXPECT_FALSE(f.state->settings().voice.transcriptionRetentionDays.has_value());

    // The shortcuts shown follow the Shortcuts page's bindings.
    auto *record = page->findChild<KeyCapLabel *>(QStringLiteral("keys-toggleVoiceRecording"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->keys(), QStringLiteral("Ctrl+."));
    f.model->edit([](Configuration::Settings &s) {
        s.keyBindings.overrides.insert(QStringLiteral("toggleVoiceRecording"),
                                       KeyBinding{QStringLiteral("r"), 15, true, true, false, false});
    });
    // The stored key is a lower-case "r", and the label shows it as a capital behind its
    // modifiers. The override takes the place of the default Ctrl+. and shows without any events
    // being run.
    EXPECT_EQ(record->keys(), QStringLiteral("Ctrl+Shift+R"));
}

TEST(VoicePage, ServiceAddressTakesHttpsOrThisComputerOnly)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    view.show();
    QWidget *page = view.page(SettingsSection::voice);
    view.sidebarRow(SettingsSection::voice)->click();
    setVoiceMethod(f, WhisperMethod(WhisperMethod::api));
    auto *field = page->findChild<SettingsTextField *>(QStringLiteral("cloudAddress"));
    ASSERT_NE(field, nullptr);
    QWidget *error = page->findChild<QWidget *>(QStringLiteral("cloudAddressError"))->parentWidget();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("https://api.openai.com"));
    // Types an address, submits it and returns what the settings hold afterwards. For a refused
    // entry that is the address from before, so a caller has to know what was stored last.
    const auto enter = [&](const char *typed) {
        field->setText(QString::fromUtf8(typed));
        emit field->submitted();
        StateHarness::settle();
        return f.state->settings().voice.apiBaseAddress;
    };
    // Blanks around the address are dropped before it is stored, while the port is kept.
    EXPECT_EQ(enter(" https://speech.example.com:8443 "), QStringLiteral("https://speech.example.com:8443"));
    EXPECT_FALSE(error->isVisibleTo(page));
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("voice.apiBaseAddress")).toString(),
              QStringLiteral("https://speech.example.com:8443"));
    // Refused: the key would travel in the clear, or the text is no address; the stored one stays.
    for (const char *refused :
         {"http://speech.example.com", "ftp://127.0.0.1", "https://user:pw@example.com", "not an address"}) {
        // Each entry breaks a different rule: plain http to another host, a scheme other than http
        // or https even on this computer, a user name and password inside an https address, and
        // text that is no address. Every one has to leave the earlier value in place.
        EXPECT_EQ(enter(refused), QStringLiteral("https://speech.example.com:8443")) << refused;
        EXPECT_TRUE(error->isVisibleTo(page)) << refused;
    }
    // Taken here because the error from the last refused entry is still showing; the next accepted
    // address hides it.
    saveSnapshot(page->findChild<QWidget *>(QStringLiteral("openAiApi")), QStringLiteral("VoicePage-serviceAddress"));
    // Plain http is accepted for this computer, both by number and as localhost, since the key
    // then does not cross the network.
    EXPECT_EQ(enter("http://127.0.0.1:9000"), QStringLiteral("http://127.0.0.1:9000"));
    EXPECT_FALSE(error->isVisibleTo(page));
    EXPECT_EQ(enter("http://localhost:9000"), QStringLiteral("http://localhost:9000"));
    // An entry of blanks only is not an error: it clears the stored address, which leaves the
    // field empty as it was at the start.
    EXPECT_EQ(enter("  "), std::nullopt);

    // A change from elsewhere shows in the field.
    f.model->edit([](Configuration::Settings &s) { s.voice.apiBaseAddress = QStringLiteral("https://other.test"); });
    EXPECT_EQ(field->text(), QStringLiteral("https://other.test"));
}

TEST(SpeechModelList, UseDeleteAndAnOwnFile)
{
    SettingsHarness f;
    SpeechModelFiles files;
    files.download(SpeechModel::baseEnglish);
    files.download(SpeechModel::small);
    auto chooser = std::make_unique<ScriptedModelFiles>();
    // Stays valid after the move below because the port then owns the same object; the test uses
    // it to change the answer between clicks.
    ScriptedModelFiles *chosen = chooser.get();
    f.ports.files = std::move(chooser);
    int asked = 0;
    // The index of the answer given to the question: 0 confirms the deletion, 1 cancels it. The
    // lambda below captures it by reference, so a new value counts from the next question on.
    std::optional<int> answer = 0;
    f.ports.ask = [&](const ConfirmationRequest &request, const Theme &) {
        ++asked;
        EXPECT_EQ(request.title, QStringLiteral("Delete the Small, any language speech model?"));
        return answer;
    };
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::voice);
    setVoiceMethod(f, WhisperMethod(WhisperMethod::local));
    // No path is stored yet, so this comes from the default search: both models are on disk and
    // baseEnglish is earlier in the catalogue than small.
    EXPECT_TRUE(speechModelInUseShown(page, SpeechModel::baseEnglish));
    ASSERT_NE(speechModelButton(page, SpeechModel::small, "useModel"), nullptr);
    // Nothing downloads without voice input.
    ASSERT_NE(speechModelButton(page, SpeechModel::largeTurbo, "downloadModel"), nullptr);
    EXPECT_FALSE(speechModelButton(page, SpeechModel::largeTurbo, "downloadModel")->isEnabled());
    EXPECT_EQ(speechModelButton(page, SpeechModel::largeTurbo, "downloadModel")->text(),
              QStringLiteral("Download 574 MB"));

    speechModelButton(page, SpeechModel::small, "useModel")->click();
    runPostedEvents();
    // "Use" stores the full path of the file, in the same setting that holds a file of the user's
    // own.
    EXPECT_EQ(f.state->settings().voice.localWhisperModelPath, SpeechModel(SpeechModel::small).localPath());
    EXPECT_TRUE(speechModelInUseShown(page, SpeechModel::small));
    EXPECT_FALSE(speechModelInUseShown(page, SpeechModel::baseEnglish));
    // The model in use offers no Delete.
    EXPECT_EQ(speechModelButton(page, SpeechModel::small, "deleteModel"), nullptr);

    // Another model has to be in use first, otherwise the row of the small model has no Delete
    // button to click.
    speechModelButton(page, SpeechModel::baseEnglish, "useModel")->click();
    runPostedEvents();
    answer = 1; // Cancel keeps the file
    speechModelButton(page, SpeechModel::small, "deleteModel")->click();
    runPostedEvents();
    EXPECT_TRUE(QFile::exists(SpeechModel(SpeechModel::small).localPath()));
    answer = 0;
    speechModelButton(page, SpeechModel::small, "deleteModel")->click();
    runPostedEvents();
    // One question for the cancelled deletion and one for the confirmed one; switching between
    // models asked nothing.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(QFile::exists(SpeechModel(SpeechModel::small).localPath()));
    EXPECT_NE(speechModelButton(page, SpeechModel::small, "downloadModel"), nullptr);

    // An own file too small is refused with a line under its row; a model-sized one is used.
    TempDir own;
    chosen->path = own.filePath(QStringLiteral("notes.txt"));
    writeSparseFile(*chosen->path, 100);
    page->findChild<QPushButton *>(QStringLiteral("chooseModelFile"))->click();
    runPostedEvents();
    EXPECT_EQ(speechModelsOf(page)->failure(),
              QStringLiteral("notes.txt is smaller than a speech model, so Bramblet did not choose it."));
    // The refused file leaves the setting as it was, at the path stored by the last click on
    // "Use".
    EXPECT_EQ(f.state->settings().voice.localWhisperModelPath, SpeechModel(SpeechModel::baseEnglish).localPath());
    chosen->path = own.filePath(QStringLiteral("mine.bin"));
    writeSparseFile(*chosen->path, 41'000'000);
    page->findChild<QPushButton *>(QStringLiteral("chooseModelFile"))->click();
    runPostedEvents();
    // An accepted file also clears the failure left by the one before it.
    EXPECT_EQ(speechModelsOf(page)->failure(), std::nullopt);
    EXPECT_EQ(f.state->settings().voice.localWhisperModelPath, *chosen->path);
    EXPECT_EQ(rowTitled(page, QStringLiteral("Your own model file"))->detailLabel()->text(), *chosen->path);
}

TEST(SpeechModelList, ADownloadShowsProgressAndBecomesTheModelInUse)
{
    SettingsHarness f;
    SpeechModelFiles files;
    auto voice = std::make_shared<RecordingVoice>();
    f.ports.voice = voice;
    SettingsView &view = f.makeView();
    view.show();
    view.sidebarRow(SettingsSection::voice)->click();
    QWidget *page = view.page(SettingsSection::voice);
    setVoiceMethod(f, WhisperMethod(WhisperMethod::local));

    speechModelButton(page, SpeechModel::smallEnglish, "downloadModel")->click();
    runPostedEvents();
    // Has to stop the test on failure: without a started download progress and finished are empty
    // functions, and calling one would throw.
    ASSERT_EQ(voice->downloading, SpeechModel(SpeechModel::smallEnglish));
    EXPECT_NE(speechModelButton(page, SpeechModel::smallEnglish, "stopDownload"), nullptr);
    // One download at a time.
    EXPECT_FALSE(speechModelButton(page, SpeechModel::baseEnglish, "downloadModel")->isEnabled());
    voice->progress(0.5, QStringLiteral("95 of 190 MB"));
    EXPECT_NE(speechModelRow(page, SpeechModel::smallEnglish)->findChild<ThemedLabel *>(), nullptr);

    // A failure shows under its row and offers the download again.
    voice->finished(QStringLiteral("huggingface.co answered with status 503."));
    runPostedEvents();
    EXPECT_EQ(speechModelsOf(page)->failure(), QStringLiteral("huggingface.co answered with status 503."));
    ASSERT_NE(speechModelButton(page, SpeechModel::smallEnglish, "downloadModel"), nullptr);
    EXPECT_TRUE(speechModelButton(page, SpeechModel::baseEnglish, "downloadModel")->isEnabled());

    speechModelButton(page, SpeechModel::smallEnglish, "downloadModel")->click();
    runPostedEvents();
    // Starting again removes the old failure at once, before the new download has reported
    // anything.
    EXPECT_EQ(speechModelsOf(page)->failure(), std::nullopt);
    // RecordingVoice writes no file itself, so the model is put in place before success is
    // reported. A path without a file of model size behind it would not count as the model in use.
    files.download(SpeechModel::smallEnglish);
    voice->finished(std::nullopt);
    runPostedEvents();
    EXPECT_EQ(f.state->settings().voice.localWhisperModelPath, SpeechModel(SpeechModel::smallEnglish).localPath());
    EXPECT_TRUE(speechModelInUseShown(page, SpeechModel::smallEnglish));

    // Leaving the page stops a download under way.
    speechModelButton(page, SpeechModel::baseEnglish, "downloadModel")->click();
    runPostedEvents();
    view.sidebarRow(SettingsSection::general)->click();
    runPostedEvents();
    // Only leaving the page asks for a stop; the failed and the completed download before it did
    // not.
    EXPECT_EQ(voice->stops, 1);
    // stopDownload() in RecordingVoice only counts and never calls finished, so the page must
    // forget the download by itself.
    EXPECT_EQ(speechModelsOf(page)->downloading(), std::nullopt);
}
