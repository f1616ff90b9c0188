#pragma once

// "Voice Input Setup": asks for the cloud vendor's API key and stores it in the keyring through
// the manager's key store, with a link to the vendor's key page and the two dictation shortcuts.
// "Save Key" and Return act only on a key that begins with the vendor's prefix as typed. The
// stored key is trimmed; a key the keyring refuses (locked, no Secret Service) keeps the sheet
// open with the reason under the field, so a failed save never looks saved. The typed key is
// never shown in clear and goes with the sheet.

#include "ui/ModalSheet.h"
#include "voice_views/VoiceViewContext.h"

#include <functional>
#include <optional>

class QPushButton;

namespace bramblet {

class APIKeyField;
class SheetMessage;
class ThemedLabel;
class VoiceApiKey;

class APIKeySetupSheet : public ModalSheet {
    Q_OBJECT

public:
    APIKeySetupSheet(Theme &theme, VoiceApiKey &key, VoiceViewContext context, std::function<void()> dismiss,
                     QWidget *parent = nullptr);

    APIKeyField *keyField() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    ThemedLabel *shortcutLabel(ShortcutAction action) const;
    bool isSaving() const { return m_saving; }
    std::optional<QString> failure() const { return m_failure; }

    bool canSave() const;
    void save();

signals:
    void saveFinished();

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    void update();

    Theme &m_theme;
    VoiceApiKey &m_key;
    VoiceViewContext m_context;
    std::function<void()> m_dismiss;
    APIKeyField *m_field;
    QPushButton *m_save;
    QPushButton *m_cancel;
    ThemedLabel *m_toggleKeys;
    ThemedLabel *m_pasteKeys;
    SheetMessage *m_message = nullptr;
    bool m_saving = false;
    std::optional<QString> m_failure;
};

} // namespace bramblet
