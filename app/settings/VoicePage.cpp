// The Voice page: how dictation is transcribed (on this computer, through the OpenAI API or not
// at all), the API key, the local whisper program and speech model, retries and time-out, what is
// kept on disk, and the two voice shortcuts. The groups follow the chosen method; the set-up
// sheets, the key and the downloads go through the voice port.

#include "settings/VoicePage.h"
#include "model/ConfirmationRequest.h"
#include "model/ShortcutAction.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "settings/VoiceChoices.h"
#include "settings/VoiceSetupPort.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/ProgressBar.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsOptionRow.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "voice/WhisperContext.h"
#include "voice/WhisperService.h"
#include "voice_views/DictationCorrectionsGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace bramblet {

namespace {

using S = Configuration::Settings;

// The page of the provider where API keys are made.
const char *const kApiKeyPage = "https://platform.openai.com/api-keys";

// Measuring and painting a key cap both use this font, so the width from sizeHint fits the drawn
// text.
QFont keyCapFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

QColor errorRed(const Theme &theme)
{
    return fixedColor(FixedColor::dangerRed, theme.isLight());
}

ThemedLabel *errorLine(Theme &theme, const QString &text)
{
    auto *label = new ThemedLabel(theme, text, systemFont(12), [](const Theme &t) { return errorRed(t); });
    label->setWrapping(true);
    // Lets the user select a message, such as a file error, and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A row of controls for a settings row.
QWidget *controlRow(const QList<QWidget *> &controls, int spacing)
{
    // The controls become children of this box through its layout. The box has no parent of its
    // own until the caller puts it in a row.
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget *control : controls) {
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
    return box;
}

// With no method stored, the OpenAI API row is marked as chosen. The group of API settings still
// stays hidden then, because makeVoicePage looks at the stored value and not at this one.
WhisperMethod effectiveMethod(const S &s)
{
    return s.voice.whisperMethod.value_or(WhisperMethod(WhisperMethod::api));
}

} // namespace

// The fixed size policy makes layouts take sizeHint as the exact size, so the cap is as wide as
// its text needs. Colours are read from the theme at each paint, so a repaint is enough when the
// theme changes.
KeyCapLabel::KeyCapLabel(Theme &theme, const QString &keys, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_keys(keys)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

void KeyCapLabel::setKeys(const QString &keys)
{
    if (keys != m_keys) {
        m_keys = keys;
        // The width depends on the text, so the layout has to ask for the size again. update()
        // alone would repaint at the old width.
        updateGeometry();
        update();
    }
}

QSize KeyCapLabel::sizeHint() const
{
    // 16 pixels are added to the text's width, 8 on each side as the text is centred. Text 40
    // pixels wide gives a cap of 56 by 22.
    return {QFontMetrics(keyCapFont()).horizontalAdvance(m_keys) + 16, 22};
}

void KeyCapLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFrame(p, QRectF(rect()), 5, m_theme.control(), m_theme.hairline());
    p.setFont(keyCapFont());
    p.setPen(m_theme.text());
    p.drawText(QRectF(rect()), Qt::AlignCenter, m_keys);
}

// Holds one SettingsGroup that is thrown away and built anew when the shown state changes.
// Download progress and the last failure are kept in members, so they outlive the controls that
// show them.
SpeechModelGroup::SpeechModelGroup(SettingsModel &model, Theme &theme, SettingsPorts &ports, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_ports(ports)
{
    setObjectName(QStringLiteral("speechModels"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    followSettings(model, this, [this](const S &s) {
        // Only a change of the program or the model path calls for new rows. Both are compared
        // with what the last rebuild recorded, so edits of other settings leave the buttons in
        // place.
        if (!m_group || s.voice.localWhisperPath != m_shownProgram || s.voice.localWhisperModelPath != m_shownModel) {
            scheduleRebuild();
        }
    });
    // Called directly so that the rows exist as soon as the constructor returns. Later rebuilds go
    // through scheduleRebuild.
    rebuild();
}

// The callbacks hold this object weakly and do nothing once it is gone, but the download itself
// has to be stopped through the port.
SpeechModelGroup::~SpeechModelGroup()
{
    stopDownload();
}

// Choosing another transcription method hides this group as well, so that also ends a running
// download.
void SpeechModelGroup::hideEvent(QHideEvent *event)
{
    // Leaving the page cancels a download; coming back offers it again.
    stopDownload();
    QWidget::hideEvent(event);
}

void SpeechModelGroup::stopDownload()
{
    if (m_downloading) {
        // Cleared before the port is told, so a finish callback arriving during that call finds no
        // matching download and is ignored.
        m_downloading.reset();
        if (m_ports.voice) {
            m_ports.voice->stopDownload();
        }
        scheduleRebuild();
    }
}

// Callers can be inside the click of a button that rebuild() would delete, so they ask for a
// rebuild here and do not call it themselves.
void SpeechModelGroup::scheduleRebuild()
{
    m_rebuildBurst.schedule();
}

// With a model, the message appears under that model's row; without one, under the row for the
// user's own file. Two empty arguments clear an earlier failure.
void SpeechModelGroup::setFailure(std::optional<SpeechModel> model, std::optional<QString> message)
{
    m_failureModel = model;
    m_failure = std::move(message);
    scheduleRebuild();
}

// The rebuild follows from the settings change. When the path is already the stored one, nothing
// differs for the constructor's callback to act on.
void SpeechModelGroup::useModelFile(const QString &path)
{
    m_model.edit([&](S &s) { s.voice.localWhisperModelPath = path; });
}

// Runs one download at a time; a call during another, or without a voice port, does nothing. The
// state is set before the port is called, since both callbacks check m_downloading.
void SpeechModelGroup::download(SpeechModel model)
{
    if (m_downloading || !m_ports.voice) {
        return;
    }
    // m_failureModel may keep its old value, because rebuild() looks at it only when m_failure is
    // set.
    m_failure.reset();
    m_downloading = model;
    m_progress = 0;
    m_progressText.reset();
    scheduleRebuild();
    // The port may call back after this group is destroyed, so the callbacks test this pointer
    // first.
    QPointer<SpeechModelGroup> self(this);
    m_ports.voice->downloadModel(
        model,
        [self](double fraction, QString text) {
            if (self && self->m_downloading) {
                // The values are stored as well as shown. The bar and label can be missing until
                // the scheduled rebuild has run, and a later rebuild starts the new ones from
                // these members.
                self->m_progress = fraction;
                self->m_progressText = text;
                if (self->m_progressBar) {
                    self->m_progressBar->setFraction(fraction);
                }
                if (self->m_progressLabel) {
                    self->m_progressLabel->setText(text);
                }
            }
        },
        [self, model](std::optional<QString> failure) {
            // A stopped download has left m_downloading empty, and an empty optional differs from
            // every model, so its late result is dropped. The same holds once a different model is
            // being downloaded.
            if (!self || self->m_downloading != model) {
                return;
            }
            // The download is over before either branch schedules new rows, so the rebuilt row no
            // longer shows a bar and a Stop button.
            self->m_downloading.reset();
            if (failure) {
                self->setFailure(model, failure);
            } else {
                // A finished download is chosen as the model at once, without a click on "Use".
                self->useModelFile(model.localPath());
                // Needed when the setting already held this path: the edit then changes nothing
                // that would bring a rebuild, and the progress bar would stay.
                self->scheduleRebuild();
            }
        });
}

// Asks first, then checks again before removing anything. If the check fails, it returns without a
// message and the file stays.
void SpeechModelGroup::deleteModel(SpeechModel model)
{
    ConfirmationRequest request;
    request.title = speechModelDeleteTitle(model);
    request.message = speechModelDeleteMessage(model);
    request.buttons = {ConfirmationButton{QStringLiteral("Delete"), ConfirmationButton::Role::destructive, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    // The answer is an index into the buttons above, so 0 is "Delete". Changing their order means
    // changing this test too.
    if (m_ports.ask(request, m_theme) != 0) {
        return;
    }
    const QFileInfo file(QDir::cleanPath(model.localPath()));
    // The file must lie directly in the speech model folder: whisper/a.bin passes,
    // whisper/sub/a.bin does not. Both paths are cleaned so that equal folders compare equal.
    // Whether the model is in use is asked only now, as that may have changed while the question
    // was open.
    if (file.absolutePath() != QDir::cleanPath(speechModelFolder()) ||
        speechModelInUse(m_model.settings().voice).model == model) {
        return;
    }
    QFile removed(file.absoluteFilePath());
    if (removed.remove()) {
        // Clears an older message and brings a rebuild, in which the row's controls are chosen
        // anew. No setting changes on a delete, so none would come from there.
        setFailure(std::nullopt, std::nullopt);
    } else {
        setFailure(model, QStringLiteral("The file could not be deleted: ") + removed.errorString());
    }
}

void SpeechModelGroup::chooseOwnFile()
{
    if (!m_ports.files) {
        return;
    }
    const std::optional<QString> chosen =
        m_ports.files->chooseAnyFile(window(), QStringLiteral("Select a whisper.cpp model file"));
    // When the user cancels, the current model and any message shown stay as they are.
    if (!chosen) {
        return;
    }
    // The size test is the only one made here, so any file large enough is taken as the model.
    if (isSpeechModelFile(*chosen)) {
        setFailure(std::nullopt, std::nullopt);
        useModelFile(*chosen);
    } else {
        // No model is given, so the message goes under the row for the user's own file. The model
        // setting is not changed.
        setFailure(std::nullopt,
                   QFileInfo(*chosen).fileName() +
                       QStringLiteral(" is smaller than a speech model, so Bramblet did not choose it."));
    }
}

// The first state that applies decides: downloading, in use, on disk, or still to be fetched. As
// "in use" comes before "on disk", the model in use has no Delete button.
QWidget *SpeechModelGroup::modelControl(SpeechModel model, const SpeechModelInUse &inUse)
{
    auto inUseLabel = [this] {
        auto *label = new ThemedLabel(m_theme, QStringLiteral("In use"), systemFont(12),
                                      [](const Theme &t) { return t.accent(); });
        label->setObjectName(QStringLiteral("inUse"));
        return label;
    };
    if (m_downloading == model) {
        // One model at most matches m_downloading, so a rebuild sets these two pointers at most
        // once. The bar starts from the stored fraction, so a rebuild in the middle of a download
        // does not throw it back to 0.
        m_progressBar = new ProgressBar(m_theme, m_progress);
        m_progressBar->setFixedWidth(110);
        // "Connecting" stands here until the first progress report brings a text.
        m_progressLabel = new ThemedLabel(m_theme, m_progressText.value_or(QStringLiteral("Connecting")),
                                          systemFont(12), [](const Theme &t) { return t.textSecondary(); });
        // Digits of equal width, so the text does not jitter while it counts.
        m_progressLabel->setFont(keyCapFont());
        QPushButton *stop = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Stop"));
        stop->setObjectName(QStringLiteral("stopDownload"));
        // Can be connected directly, as stopDownload only schedules the rebuild and this button
        // outlives its own click.
        connect(stop, &QPushButton::clicked, this, &SpeechModelGroup::stopDownload);
        return controlRow({m_progressBar, m_progressLabel, stop}, 8);
    }
    if (inUse.model == model) {
        return inUseLabel();
    }
    if (model.isDownloaded()) {
        QPushButton *remove = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Delete"), false, true);
        remove->setObjectName(QStringLiteral("deleteModel"));
        QPushButton *use = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Use"));
        use->setObjectName(QStringLiteral("useModel"));
        // Queued, because deleteModel waits for an answer, and a rebuild during that wait would
        // delete this button while it was still inside its click.
        connect(remove, &QPushButton::clicked, this, [this, model] {
            QMetaObject::invokeMethod(
                this, [this, model] { deleteModel(model); }, Qt::QueuedConnection);
        });
        connect(use, &QPushButton::clicked, this, [this, model] {
            // No rebuild is asked for here. The new model path brings one, and the old message is
            // gone from the rows then.
            m_failure.reset();
            useModelFile(model.localPath());
        });
        return controlRow({remove, use}, 6);
    }
    QPushButton *download =
        SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Download %1 MB").arg(model.shownMegabytes()));
    download->setObjectName(QStringLiteral("downloadModel"));
    // While one model downloads, the buttons of the others are disabled, in line with the check in
    // download().
    download->setEnabled(!m_downloading && m_ports.voice != nullptr);
    connect(download, &QPushButton::clicked, this, [this, model] { this->download(model); });
    return download;
}

// Replaces all rows in one go from the settings, the disk and the members. The old group must go
// first, then the pointers into it, and only then are new controls made, since modelControl sets
// those pointers again.
void SpeechModelGroup::rebuild()
{
    m_rebuildBurst.begin();
    // Run from the event loop (queued) but for the first time, so no control of the old group is
    // in a call now.
    delete m_group;
    // Both pointed into the deleted group. The progress callback tests them for null, so they must
    // not keep the old addresses.
    m_progressBar = nullptr;
    m_progressLabel = nullptr;
    const VoiceSettings &voice = m_model.settings().voice;
    // Recorded for the comparison in the constructor's callback. Without this, any settings change
    // would look like a new program or model.
    m_shownProgram = voice.localWhisperPath;
    m_shownModel = voice.localWhisperModelPath;
    // Worked out once for all rows, so they agree on the model in use and the disk is searched
    // once.
    const SpeechModelInUse inUse = speechModelInUse(voice);
    auto *group = new SettingsGroup(m_theme, QStringLiteral("Speech model"), std::nullopt);
    bool first = true;
    for (const SpeechModel model : SpeechModel::allCases()) {
        if (!first) {
            group->addRow(new SettingsDivider(m_theme));
        }
        first = false;
        auto *row = new SettingsRow(m_theme, speechModelRowTitle(model), model.detail(), modelControl(model, inUse));
        row->setObjectName(QStringLiteral("speechModel-") + model.fileName());
        group->addRow(row);
        // The failure sits directly under the row of the model it belongs to.
        if (m_failure && m_failureModel == model) {
            group->addRow(new SettingsContentRow(errorLine(m_theme, *m_failure)));
        }
    }
    group->addRow(new SettingsDivider(m_theme));
    QPushButton *choose = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Choose…"));
    choose->setObjectName(QStringLiteral("chooseModelFile"));
    // Queued for the same reason as the Delete button: the file dialog waits for the user, and a
    // rebuild meanwhile would delete this button.
    connect(choose, &QPushButton::clicked, this,
            [this] { QMetaObject::invokeMethod(this, &SpeechModelGroup::chooseOwnFile, Qt::QueuedConnection); });
    QList<QWidget *> controls;
    // ownFile is also set when the default search found a file that is no catalogue model. The row
    // can then show a path the user did not pick.
    if (inUse.ownFile) {
        auto *label = new ThemedLabel(m_theme, QStringLiteral("In use"), systemFont(12),
                                      [](const Theme &t) { return t.accent(); });
        label->setObjectName(QStringLiteral("inUse"));
        controls.append(label);
    }
    controls.append(choose);
    auto *own = new SettingsRow(m_theme, QStringLiteral("Your own model file"),
                                inUse.ownFile.value_or(QStringLiteral("A whisper.cpp model file on this computer.")),
                                controlRow(controls, 8));
    own->setObjectName(QStringLiteral("ownModelFile"));
    group->addRow(own);
    if (m_failure && !m_failureModel) {
        group->addRow(new SettingsContentRow(errorLine(m_theme, *m_failure)));
    }
    m_group = group;
    // The new group is in the layout before the signal goes out, so a receiver can look up the new
    // controls.
    layout()->addWidget(group);
    emit rebuilt();
}

namespace {

// A click only edits the setting. Which row is marked follows from the settings, so the mark is
// also right when the method changes elsewhere.
SettingsGroup *methodGroup(SettingsPageContext &c, QWidget *owner)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(
        c.theme, QStringLiteral("Transcription Method"),
        QStringLiteral("Not set up yet. Choose a method here, or click the microphone in the status bar."));
    group->setObjectName(QStringLiteral("transcriptionMethod"));
    struct MethodRow {
        WhisperMethod::Value method;
        const char *title;
        const char *symbol;
    };
    const MethodRow methods[] = {{WhisperMethod::local, "Local Whisper", "desktopcomputer"},
                                 {WhisperMethod::api, "OpenAI API", "cloud"},
                                 {WhisperMethod::none, "Disabled", "mic.slash"}};
    QList<QWidget *> rows;
    for (const MethodRow &method : methods) {
        auto *symbol = new SymbolView(c.theme, QString::fromLatin1(method.symbol), 13,
                                      [](const Theme &t) { return t.textSecondary(); });
        symbol->setFixedWidth(18);
        // The summary is made once with the engine's state at this moment and is not refreshed
        // while the page is open.
        auto *row = new SettingsOptionRow(
            c.theme, QString::fromLatin1(method.title),
            WhisperMethod(method.method).settingsSummary(WhisperContext::isEngineInstalled()), false, symbol);
        row->setObjectName(QStringLiteral("method-") + enumText(method.method));
        const WhisperMethod chosen(method.method);
        // The click handler keeps the address of the ports and a reference to the model, so both
        // must outlive the page.
        QObject::connect(row, &QAbstractButton::clicked, owner, [ports = &c.ports, &m, chosen, row] {
            if (chosen == WhisperMethod::local && !isLocalWhisperReady(m.settings().voice)) {
                // Nothing to transcribe with yet: the set-up sheet, and the method stays.
                if (ports->voice) {
                    ports->voice->showMethodSetup(row->window());
                }
                return;
            }
            m.edit([&](S &s) { s.voice.whisperMethod = chosen; });
        });
        // Uses the method in effect, so one row is marked even when none is stored yet.
        followSettings(m, row, [row, chosen](const S &s) { row->setSelected(effectiveMethod(s) == chosen); });
        rows.append(row);
    }
    addSettingsRows(c.theme, group, rows);
    // The "Not set up yet" footer goes away as soon as any method is stored, "Disabled" included.
    followSettings(m, group, [group](const S &s) {
        if (group->footerLabel()) {
            group->footerLabel()->setVisible(!s.voice.whisperMethod.has_value());
        }
    });
    return group;
}

// The address transcriptions are sent to, kept when the Return key or the focus leaving commits
// it. The key goes along in a header and the settings travel with git sync, so only https is
// taken, or plain http to this computer (a local stand-in); anything else is refused with a
// message and not stored. Empty: the vendor's own service.
void addServiceAddressRows(SettingsPageContext &c, SettingsGroup *group, QWidget *owner)
{
    SettingsModel &m = c.model;
    // The default address is passed as the field's hint, while its text is the stored address or
    // empty.
    auto *field =
        new SettingsTextField(c.theme, WhisperService::defaultBaseAddress().toString(),
                              m.settings().voice.apiBaseAddress.value_or(QString()), false, false, false, owner);
    field->setObjectName(QStringLiteral("cloudAddress"));
    field->setFixedWidth(240);
    ThemedLabel *error = errorLine(c.theme, QStringLiteral("Use an https address, or http to this computer."));
    error->setObjectName(QStringLiteral("cloudAddressError"));
    auto *errorRow = new SettingsContentRow(error);
    errorRow->hide();
    const auto commit = [&m, field, errorRow] {
        // Spaces around the address are dropped, so a field of spaces counts as empty and goes
        // back to the default service.
        const QString typed = field->text().trimmed();
        if (!typed.isEmpty() && !WhisperService::usableBaseAddress(typed)) {
            errorRow->show();
            return;
        }
        errorRow->hide();
        const std::optional<QString> address = typed.isEmpty() ? std::nullopt : std::optional(typed);
        // Return and then leaving the field both commit. The comparison keeps the second one from
        // editing the settings again with the same address.
        if (m.settings().voice.apiBaseAddress != address)
            m.edit([&](Configuration::Settings &s) { s.voice.apiBaseAddress = address; });
    };
    QObject::connect(field, &SettingsTextField::submitted, owner, commit);
    QObject::connect(field, &SettingsTextField::focusChanged, owner, [commit](bool focused) {
        if (!focused)
            commit();
    });
    // While the field has the focus, the user's text is left alone. Otherwise a settings change
    // puts the stored address back, which also removes a refused text together with its message.
    followSettings(m, field, [field, errorRow](const Configuration::Settings &s) {
        if (!field->isFocused()) {
            // Keeps setText from sending the field's own signals, so a refresh from the settings
            // is not taken for input.
            const QSignalBlocker block(field);
            field->setText(s.voice.apiBaseAddress.value_or(QString()));
            errorRow->hide();
        }
    });
    group->addRow(new SettingsRow(c.theme, QStringLiteral("Service address"),
                                  QStringLiteral("Where recordings are sent. Empty: OpenAI's own service."), field));
    group->addRow(errorRow);
}

SettingsGroup *apiGroup(SettingsPageContext &c, QWidget *owner)
{
    auto *group = new SettingsGroup(c.theme, QStringLiteral("OpenAI API"), std::nullopt);
    group->setObjectName(QStringLiteral("openAiApi"));
    QPushButton *setUp = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Set Up"), true, false, owner);
    setUp->setObjectName(QStringLiteral("setUpApiKey"));
    QPushButton *remove = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Remove"), false, false, owner);
    remove->setObjectName(QStringLiteral("removeApiKey"));
    auto *key = new SettingsRow(c.theme, QStringLiteral("API key"), QStringLiteral("No key set."),
                                controlRow({setUp, remove}, 6));
    // The handlers below copy this shared pointer, so the port lives at least as long as they do.
    // It is null when the computer has no voice support.
    std::shared_ptr<VoiceSetupPort> voice = c.ports.voice;
    // The key is not part of the settings, so followSettings cannot report it. The row asks the
    // port when it is built and again after a removal, and only whether a key exists, never for
    // the key.
    auto refresh = [key, setUp, remove, voice] {
        const bool stored = voice && voice->hasApiKey();
        key->detailLabel()->setText(stored ? QStringLiteral("Stored in the keyring.") : QStringLiteral("No key set."));
        setUp->setVisible(!stored);
        // Without a voice port no key counts as stored, so "Set Up" is visible but disabled and
        // "Remove" is hidden.
        setUp->setEnabled(voice != nullptr);
        remove->setVisible(stored);
    };
    refresh();
    // The handlers call the port without testing it, so they are connected only when there is one.
    if (voice) {
        QObject::connect(setUp, &QPushButton::clicked, key, [voice, key] { voice->showApiKeySetup(key->window()); });
        QObject::connect(remove, &QPushButton::clicked, key, [voice, refresh] {
            voice->removeApiKey();
            refresh();
        });
    }
    QPushButton *manage = SettingsButtonStyle::makeButton(c.theme, QString(), false, false, owner);
    manage->setObjectName(QStringLiteral("manageApiKeys"));
    auto *arrow =
        new SymbolView(c.theme, QStringLiteral("arrow.up.right"), 11, [](const Theme &t) { return t.text(); });
    // The arrow lies on top of the button. Without this it would take the mouse clicks meant for
    // the button.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *arrowBox = new QHBoxLayout(manage);
    arrowBox->setContentsMargins(0, 0, 0, 0);
    arrowBox->addWidget(arrow, 0, Qt::AlignCenter);
    manage->setFixedWidth(32);
    manage->setToolTip(QStringLiteral("Open in the browser"));
    AppState &state = c.model.state();
    QObject::connect(manage, &QPushButton::clicked, owner,
                     [&state] { neighboursOf(state).desktop->openUrl(QUrl(QString::fromLatin1(kApiKeyPage))); });
    // Only the shown text loses its scheme; the click opens the full address.
    QString shownAddress = QString::fromLatin1(kApiKeyPage);
    shownAddress.remove(QStringLiteral("https://"));
    addSettingsRows(c.theme, group,
                    {key, new SettingsRow(c.theme, QStringLiteral("Manage keys"), shownAddress, manage)});
    group->addRow(new SettingsDivider(c.theme));
    addServiceAddressRows(c, group, owner);
    return group;
}

// The program setting has three cases: none, a path to an executable file, and a path that leads
// to none. Only the last shows the divider and the warning.
SettingsGroup *localGroup(SettingsPageContext &c, QWidget *owner)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Local Whisper"), std::nullopt);
    group->setObjectName(QStringLiteral("localWhisper"));
    // With the engine installed, no program means the included whisper.cpp.
    const bool engine = WhisperContext::isEngineInstalled();
    // Both labels stand for the same action, clearing the path. With the engine installed that
    // means falling back to the included whisper.cpp, without it there is no program left.
    QPushButton *included = SettingsButtonStyle::makeButton(
        c.theme, engine ? QStringLiteral("Use Included") : QStringLiteral("Clear"), false, false, owner);
    included->setObjectName(QStringLiteral("useIncludedWhisper"));
    QPushButton *choose = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Choose…"), false, false, owner);
    choose->setObjectName(QStringLiteral("chooseWhisperProgram"));
    auto *program = new SettingsRow(c.theme, QStringLiteral("Program"), QString(), controlRow({included, choose}, 6));
    QObject::connect(included, &QPushButton::clicked, owner,
                     [&m] { m.edit([](S &s) { s.voice.localWhisperPath.reset(); }); });
    QObject::connect(choose, &QPushButton::clicked, owner, [ports = &c.ports, &m, owner] {
        if (!ports->files) {
            return;
        }
        if (const std::optional<QString> chosen =
                ports->files->chooseAnyFile(owner->window(), QStringLiteral("Select a whisper program"))) {
            // The chosen file is stored unchecked. If it cannot be run, the warning below appears
            // with the settings change.
            m.edit([&](S &s) { s.voice.localWhisperPath = *chosen; });
        }
    });
    auto *divider = new SettingsDivider(c.theme);
    auto *warning = new QWidget;
    warning->setObjectName(QStringLiteral("missingWhisperProgram"));
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    warningRow->addWidget(new SymbolView(c.theme, QStringLiteral("exclamationmark.triangle.fill"), 12,
                                         [](const Theme &t) { return errorRed(t); }));
    warningRow->addWidget(errorLine(c.theme,
                                    engine ? QStringLiteral("No program at this path. Bramblet uses the "
                                                            "included whisper.cpp.")
                                           : QStringLiteral("No program at this path. Choose a whisper program.")),
                          1);
    auto *warningContent = new SettingsContentRow(warning);
    group->addRow(program);
    group->addRow(divider);
    group->addRow(warningContent);
    // The engine's state is captured as it was when the page was built. The file itself is tested
    // again at each call, so a program that disappears is noticed at the next settings change.
    followSettings(m, group, [program, included, divider, warningContent, engine](const S &s) {
        const std::optional<QString> &path = s.voice.localWhisperPath;
        program->detailLabel()->setText(path.value_or(engine ? QStringLiteral("whisper.cpp, included with Bramblet")
                                                             : QStringLiteral("No whisper program chosen")));
        included->setVisible(path.has_value());
        // No path at all is not an error: the detail text covers that case, and "missing" needs a
        // path that fails the test.
        const bool missing = path && !isExecutableFile(*path);
        divider->setVisible(missing);
        warningContent->setVisible(missing);
    });
    return group;
}

SettingsGroup *transcriptionGroup(SettingsPageContext &c, QWidget *owner)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Transcription"), std::nullopt);
    group->setObjectName(QStringLiteral("voiceTranscription"));
    // Each binding pairs a reader with a writer, and both must name the same field. A mixed pair
    // would show one setting and change another.
    addSettingsRows(
        c.theme, group,
        {new SettingsRow(c.theme, QStringLiteral("Retries"), std::nullopt,
                         boundStepper(m, c.theme,
                                      {[](const S &s) { return s.voice.maxRetries; },
                                       [](S &s, qint64 v) { s.voice.maxRetries = v; }},
                                      1, 10, 1, std::nullopt, owner)),
         new SettingsRow(c.theme, QStringLiteral("Timeout"),
                         QStringLiteral("Applies to the OpenAI API. A whisper program you chose under Local Whisper is "
                                        "given 8 times the recording's length, at least 60 seconds."),
                         boundStepper(m, c.theme,
                                      {[](const S &s) { return s.voice.requestTimeoutSeconds; },
                                       [](S &s, qint64 v) { s.voice.requestTimeoutSeconds = v; }},
                                      10, 300, 10, QStringLiteral("s"), owner)),
         new SettingsRow(c.theme, QStringLiteral("Save failed transcriptions"), std::nullopt,
                         boundSwitch(m, c.theme,
                                     {[](const S &s) { return s.voice.saveFailedTranscriptions; },
                                      [](S &s, bool v) { s.voice.saveFailedTranscriptions = v; }},
                                     owner))});
    return group;
}

// Builds both retention menus. The audio flag has to pick the entries, the titles and both
// conversions alike, because the same number differs in meaning: 0 is stored as 0 for audio but as
// none for transcriptions.
SettingsMenuPicker *retentionPicker(SettingsPageContext &c, QWidget *owner, bool audio)
{
    SettingsModel &m = c.model;
    QList<QVariant> options;
    for (qint64 choice : audio ? audioRetentionChoices() : transcriptionRetentionChoices()) {
        options.append(choice);
    }
    // Used for the first selection and for later updates, so both translate none the same way: -1
    // for audio, 0 for transcriptions.
    auto choiceOf = [audio](const S &s) {
        return audio ? audioRetentionChoice(s.voice.audioRetentionDays)
                     : transcriptionRetentionChoice(s.voice.transcriptionRetentionDays);
    };
    auto *picker = new SettingsMenuPicker(c.theme, options, choiceOf(m.settings()), [audio](const QVariant &option) {
        return retentionChoiceTitle(option.toLongLong(), audio);
    });
    picker->setObjectName(audio ? QStringLiteral("keepAudio") : QStringLiteral("keepTranscriptions"));
    QObject::connect(picker, &SettingsMenuPicker::selectionChanged, owner, [&m, audio](const QVariant &option) {
        const qint64 choice = option.toLongLong();
        m.edit([&](S &s) {
            if (audio) {
                s.voice.audioRetentionDays = audioRetentionStored(choice);
            } else {
                s.voice.transcriptionRetentionDays = transcriptionRetentionStored(choice);
            }
        });
    });
    followSettings(m, picker, [picker, choiceOf](const S &s) {
        // Without the block, setting the selection could send selectionChanged, and a settings
        // change would lead to another edit of the settings.
        const QSignalBlocker block(picker);
        picker->setSelection(choiceOf(s));
    });
    return picker;
}

SettingsGroup *storageGroup(SettingsPageContext &c, QWidget *owner)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Storage"), std::nullopt);
    group->setObjectName(QStringLiteral("voiceStorage"));
    auto *audio =
        new SettingsRow(c.theme, QStringLiteral("Keep audio recordings"),
                        QStringLiteral("Recordings are saved to disk so failed transcriptions can be retried."),
                        retentionPicker(c, owner, true));
    // With none stored, recordings are deleted after transcription and the sentence about keeping
    // them would be untrue. "Forever" is stored as 0, which is a value, so the sentence shows
    // there.
    followSettings(m, audio,
                   [audio](const S &s) { audio->detailLabel()->setVisible(s.voice.audioRetentionDays.has_value()); });
    addSettingsRows(c.theme, group,
                    {new SettingsRow(c.theme, QStringLiteral("Sync transcriptions with Git"),
                                     QStringLiteral("Stores transcriptions in a Git-tracked folder."),
                                     boundSwitch(m, c.theme,
                                                 {[](const S &s) { return s.voice.syncTranscriptions; },
                                                  [](S &s, bool v) { s.voice.syncTranscriptions = v; }},
                                                 owner)),
                     new SettingsRow(c.theme, QStringLiteral("Keep transcriptions"), std::nullopt,
                                     retentionPicker(c, owner, false)),
                     audio});
    return group;
}

// Only displays the two bindings; nothing on these rows edits them.
SettingsGroup *voiceShortcutsGroup(SettingsPageContext &c)
{
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Shortcuts"), std::nullopt);
    group->setObjectName(QStringLiteral("voiceShortcuts"));
    QList<QWidget *> rows;
    const std::pair<ShortcutAction, const char *> shown[] = {
        {ShortcutAction::toggleVoiceRecording, "Start or stop recording"},
        {ShortcutAction::pasteLastTranscription, "Paste last transcription"}};
    for (const auto &[action, title] : shown) {
        // The cap starts empty and gets its text from the settings callback, which also replaces
        // it when the binding changes.
        auto *cap = new KeyCapLabel(c.theme, QString());
        cap->setObjectName(QStringLiteral("keys-") + enumText(action));
        followSettings(c.model, cap,
                       [cap, action](const S &s) { cap->setKeys(s.keyBindings.binding(action).displayString()); });
        rows.append(new SettingsRow(c.theme, QString::fromLatin1(title), std::nullopt, cap));
    }
    addSettingsRows(c.theme, group, rows);
    return group;
}

} // namespace

// Builds all groups at once and then shows or hides them by the chosen method, so switching
// methods creates nothing new. Without a voice port the page is still built, and its settings can
// be edited.
QWidget *makeVoicePage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    QWidget *owner = page->content();
    if (!c.ports.voice) {
        auto *note =
            new ThemedLabel(c.theme,
                            QStringLiteral("Bramblet can't record or transcribe on this computer, so set-up, "
                                           "API keys and model downloads are off. The settings below are kept."),
                            systemFont(12), [](const Theme &t) { return t.textSecondary(); });
        note->setObjectName(QStringLiteral("voiceUnavailable"));
        note->setWrapping(true);
        page->addGroup(note);
    }
    page->addGroup(methodGroup(c, owner));
    QWidget *api = apiGroup(c, owner);
    QWidget *local = localGroup(c, owner);
    auto *models = new SpeechModelGroup(c.model, c.theme, c.ports);
    SettingsModel &m = c.model;
    // The group gets a reader and a writer instead of the model itself, so its changes go through
    // the same edit() as the other settings here.
    auto *corrections = new DictationCorrectionsGroup(
        c.theme,
        {[&m] { return m.settings().voice.corrections; },
         [&m](const DictationCorrections &list) { m.edit([&](S &s) { s.voice.corrections = list; }); }});
    // The captures of a lambda are const while it runs, so the last list seen is kept behind a
    // shared pointer. It starts as a default list, and the first one that differs brings a
    // refresh.
    followSettings(c.model, corrections, [corrections, shown = std::make_shared<DictationCorrections>()](const S &s) {
        // Rebuilt only when the list itself changed elsewhere (an import, another window).
        if (*shown != s.voice.corrections) {
            *shown = s.voice.corrections;
            corrections->refresh();
        }
    });
    // The groups are created here, but their order on the page comes from the two loops below.
    const QList<QWidget *> unlessDisabled = {transcriptionGroup(c, owner), corrections, storageGroup(c, owner),
                                             voiceShortcutsGroup(c)};
    for (QWidget *group : {api, local, static_cast<QWidget *>(models)}) {
        page->addGroup(group);
    }
    for (QWidget *group : unlessDisabled) {
        page->addGroup(group);
    }
    // Reads the stored method directly. With none stored, the API, local and model groups are
    // hidden and the rest shown; with "Disabled" all of these are hidden. The method group is not
    // in either list, so a method can still be chosen.
    followSettings(c.model, owner, [api, local, models, unlessDisabled](const S &s) {
        const std::optional<WhisperMethod> &method = s.voice.whisperMethod;
        api->setVisible(method && *method == WhisperMethod::api);
        local->setVisible(method && *method == WhisperMethod::local);
        models->setVisible(method && *method == WhisperMethod::local);
        for (QWidget *group : unlessDisabled) {
            group->setVisible(!method || *method != WhisperMethod::none);
        }
    });
    return page;
}

} // namespace bramblet
