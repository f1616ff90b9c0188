/*
 * Opens each sheet as a dialog, on the manager's signals or on a direct call, and remembers it in
 * a QPointer. The pointer clears itself when the dialog is destroyed, so the next request builds a
 * new sheet; until then a request only raises the dialog.
 */
#include "voice_views/VoiceSetupPresenter.h"

#include "voice/VoiceInputManager.h"
#include "voice_views/APIKeyField.h"
#include "voice_views/APIKeySetupSheet.h"

#include <QDialog>

namespace bramblet {

VoiceSetupPresenter::VoiceSetupPresenter(Theme &theme, VoiceInputManager &manager, VoiceViewContext context,
                                         std::function<QWidget *()> window, QObject *parent)
    : QObject(parent)
    , m_theme(theme)
    , m_manager(manager)
    , m_context(std::move(context))
    , m_window(std::move(window))
{
    connect(&manager, &VoiceInputManager::setupSheetRequested, this, [this] { showMethodSheet(); });
    connect(&manager, &VoiceInputManager::apiKeySetupRequested, this, [this] { showKeySheet(); });
}

void VoiceSetupPresenter::showMethodSheet(QWidget *over)
{
    if (m_methodDialog) {
        m_methodDialog->raise();
        return;
    }
    // The manager's requests name no window and use m_window; without a window nothing opens.
    QWidget *parent = over ? over : (m_window ? m_window() : nullptr);
    if (!parent)
        return;
    // The sheet is built before its dialog exists, so close looks m_methodDialog up when called.
    // Through the guarded pointer a late call does nothing once the presenter is gone.
    QPointer<VoiceSetupPresenter> self(this);
    auto close = [self] {
        if (self && self->m_methodDialog)
            self->m_methodDialog->close();
    };
    auto *sheet = new WhisperMethodSheet(m_theme, m_manager, m_context, close, m_methodOptions);
    m_methodDialog = sheet->presentAsSheet(parent);
    sheet->setFocus();
}

void VoiceSetupPresenter::showKeySheet(QWidget *over)
{
    if (m_keyDialog) {
        m_keyDialog->raise();
        return;
    }
    QWidget *parent = over ? over : (m_window ? m_window() : nullptr);
    if (!parent)
        return;
    QPointer<VoiceSetupPresenter> self(this);
    auto close = [self] {
        if (self && self->m_keyDialog)
            self->m_keyDialog->close();
    };
    auto *sheet = new APIKeySetupSheet(m_theme, m_manager.apiKey(), m_context, close);
    m_keyDialog = sheet->presentAsSheet(parent);
    sheet->keyField()->setFocused(true);
}

} // namespace bramblet
