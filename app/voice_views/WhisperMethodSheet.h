#pragma once

// "Set Up Voice Input": the person chooses how dictation is transcribed, on this computer with a
// speech model (downloaded here when it is missing) or by the cloud service with their own key,
// and the sheet turns voice input on through the manager, then shows the two shortcuts. It opens
// with "On this computer" and the small English model chosen whatever the settings say; choices
// are lost when it closes without turning voice input on.
//
// Four states: choosing (the two cards), downloading, failed (with the runner's message and
// advice) and on, which is final. The content keeps the height of the taller choosing layout, so
// the sheet does not jump between states. A key the keyring refuses keeps the sheet choosing,
// with the reason under the field: voice input is not turned on with a key that was not stored.
// Closing the sheet stops a running download; the settings change only on the way into "on".

#include "model/SpeechModel.h"
#include "model/WhisperMethod.h"
#include "ui/ModalSheet.h"
#include "voice_views/SetupCommandRunner.h"
#include "voice_views/VoiceViewContext.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;
class QStackedWidget;

namespace bramblet {

class APIKeyField;
class ProgressBar;
class SheetMessage;
class ThemedLabel;
class VoiceInputManager;

class WhisperMethodSheet : public ModalSheet {
    Q_OBJECT

public:
    enum class Display { choosing, downloading, failed, on };

    struct Options {
        // Where a model is fetched from; none: the model's own address.
        std::function<QUrl(SpeechModel)> modelSource;
        // Whether the computer has a microphone input; none: asks the audio system.
        std::function<bool()> hasMicrophone;
    };

    WhisperMethodSheet(Theme &theme, VoiceInputManager &manager, VoiceViewContext context,
                       std::function<void()> dismiss, Options options = {}, QWidget *parent = nullptr);
    ~WhisperMethodSheet() override;

    Display display() const;
    WhisperMethod method() const { return m_method; }
    SpeechModel model() const { return m_model; }
    bool isOn() const { return m_isOn; }
    // The line that says this computer has no microphone, while it has none.
    SheetMessage *noMicrophoneMessage() const { return m_noMicrophone; }
    SetupCommandRunner &runner() { return m_runner; }

    void chooseMethod(WhisperMethod method);
    void chooseModel(SpeechModel model);
    bool canTurnOn() const;
    QString primaryTitle() const;
    void turnOn();
    void startDownload();

    // The parts tests and snapshots look at.
    APIKeyField *keyField() const { return m_keyField; }
    QList<QPushButton *> footerButtons() const;
    QWidget *methodCard(WhisperMethod method) const;
    QWidget *modelRow(SpeechModel model) const;
    QString modelRowTrailingText(SpeechModel model) const;
    QString downloadStatusText() const;
    QString timeLeftText() const;
    QString failureMessage() const;
    QStringList onTexts() const;
    std::optional<QString> keyFailure() const { return m_keyFailure; }

signals:
    void displayChanged();

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    QWidget *buildChoosing(bool sizing);
    QWidget *buildDownload();
    QWidget *buildFailure();
    QWidget *buildOn();
    void refresh();
    void refreshFooter();
    void onRunnerChanged();
    void becomeOn(std::optional<QString> modelPath);
    void fixContentHeight();

    Theme &m_theme;
    VoiceInputManager &m_manager;
    VoiceViewContext m_context;
    std::function<void()> m_dismiss;
    Options m_options;
    SetupCommandRunner m_runner;
    SetupCommandRunner::RunState m_lastRunState;
    WhisperMethod m_method = WhisperMethod::local;
    SpeechModel m_model = SpeechModel::smallEnglish;
    bool m_isOn = false;
    bool m_savingKey = false;
    std::optional<QString> m_keyFailure;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_choosing = nullptr;
    QList<QWidget *> m_cards;
    QList<QWidget *> m_modelRows;
    QWidget *m_keyArea = nullptr;
    APIKeyField *m_keyField = nullptr;
    SheetMessage *m_keyMessage = nullptr;
    SheetMessage *m_noMicrophone = nullptr;
    ThemedLabel *m_downloadTitle = nullptr;
    ProgressBar *m_progress = nullptr;
    ThemedLabel *m_downloadStatus = nullptr;
    ThemedLabel *m_timeLeft = nullptr;
    ThemedLabel *m_failureMessage = nullptr;
    ThemedLabel *m_failureAdvice = nullptr;
    QList<ThemedLabel *> m_onLines;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace bramblet
