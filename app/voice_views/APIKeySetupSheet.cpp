/*
 * Builds the sheet that takes an API key, saves it without blocking and closes once the save
 * succeeds. Typing and saving both lead to update(), which derives the button and the message from
 * m_saving, m_failure and the field's text. The Save button and the sheet's default action both
 * run save(), which checks canSave() itself. A failed save leaves the sheet open for another try.
 */
#include "voice_views/APIKeySetupSheet.h"

#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "voice/VoiceApiKey.h"
#include "voice_views/APIKeyField.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

ThemedLabel *shortcutValue(Theme &theme, const QString &keys)
{
    return new ThemedLabel(theme, keys, systemFont(12, QFont::Normal, true),
                           [](const Theme &t) { return t.textSecondary(); });
}

} // namespace

// The base gets a copy of dismiss before the member takes it by move. The context parameter is
// moved from as well, so the body must read m_context instead.
APIKeySetupSheet::APIKeySetupSheet(Theme &theme, VoiceApiKey &key, VoiceViewContext context,
                                   std::function<void()> dismiss, QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Voice Input Setup"),
                 QStringLiteral("Voice input uses OpenAI's Whisper API to transcribe speech, which needs an OpenAI "
                                "API key."),
                 420, dismiss, true, parent)
    , m_theme(theme)
    , m_key(key)
    , m_context(std::move(context))
    , m_dismiss(std::move(dismiss))
    , m_field(new APIKeyField(theme))
{
    setObjectName(QStringLiteral("APIKeySetupSheet"));
    // The key field with the link under it, then the message of a refused save.
    auto *keyColumn = new QWidget;
    auto *column = new QVBoxLayout(keyColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SheetField(theme, QStringLiteral("OpenAI API Key"),
                                     QStringLiteral("Stored in the keyring. Costs about $0.006 per minute of audio."),
                                     std::nullopt, m_field));
    column->addWidget(new OpenAIKeyLink(theme, m_context), 0, Qt::AlignLeft);
    m_message = new SheetMessage(theme, QString(), true);
    m_message->hide();
    column->addWidget(m_message);
    addContent(keyColumn);

    auto *shortcuts = new SettingsGroup(theme, QStringLiteral("Shortcuts"), std::nullopt);
    m_toggleKeys = shortcutValue(theme, m_context.shortcutText(ShortcutAction::toggleVoiceRecording));
    m_pasteKeys = shortcutValue(theme, m_context.shortcutText(ShortcutAction::pasteLastTranscription));
    shortcuts->addRow(new SettingsRow(theme, QStringLiteral("Start or stop recording"), std::nullopt, m_toggleKeys));
    shortcuts->addRow(new SettingsDivider(theme));
    shortcuts->addRow(new SettingsRow(theme, QStringLiteral("Paste last transcription"), std::nullopt, m_pasteKeys));
    addContent(shortcuts);

    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_save = SettingsButtonStyle::makeButton(theme, QStringLiteral("Save Key"), true);
    addFooter(m_cancel);
    addFooter(m_save);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_save, &QPushButton::clicked, this, &APIKeySetupSheet::save);
    connect(m_field, &SettingsTextField::textChanged, this, [this] { update(); });
    // Has to come after the message and both buttons exist, since update() uses them; it sets the
    // Save button's first state.
    update();
}

ThemedLabel *APIKeySetupSheet::shortcutLabel(ShortcutAction action) const
{
    // Any action other than toggleVoiceRecording gives the paste label.
    return action == ShortcutAction::toggleVoiceRecording ? m_toggleKeys : m_pasteKeys;
}

bool APIKeySetupSheet::canSave() const
{
    return !m_saving && voicevendor::isAcceptableKey(m_field->text());
}

// Hides QWidget::update(): a call on the sheet refreshes its controls and does not ask for a
// repaint. Typing does not clear m_failure, so an old message stays until the next save() starts.
void APIKeySetupSheet::update()
{
    m_save->setEnabled(canSave());
    m_message->setVisible(m_failure.has_value());
    if (m_failure)
        m_message->label()->setText(*m_failure);
}

void APIKeySetupSheet::save()
{
    if (!canSave())
        return;
    // Set before update() so that the button goes off and canSave() refuses a second save while
    // this one is pending.
    m_saving = true;
    m_failure.reset();
    update();
    // The answer can come after the sheet has gone, so the callback goes through a guarded
    // pointer.
    QPointer<APIKeySetupSheet> self(this);
    QCoro::connect(m_key.save(m_field->text()), this, [self](const std::optional<QString> &problem) {
        if (!self)
            return;
        self->m_saving = false;
        self->m_failure = problem;
        self->update();
        emit self->saveFinished();
        // Dismissing comes last, after the state is settled and saveFinished() is sent, because it
        // may take the sheet down. A problem skips it and leaves the message showing.
        if (!problem && self->m_dismiss)
            self->m_dismiss();
    });
}

ModalSheet::KeyAction APIKeySetupSheet::defaultAction()
{
    // The enabled flag is a snapshot from this call; save() checks again when it runs.
    return {[this] { save(); }, canSave()};
}

ModalSheet::KeyAction APIKeySetupSheet::cancelAction()
{
    return {m_dismiss, true};
}

} // namespace bramblet
