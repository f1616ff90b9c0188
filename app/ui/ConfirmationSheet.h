#pragma once

#include "model/ConfirmationRequest.h"

#include "ui/ModalSheet.h"

#include <QKeySequence>
#include <QList>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;

namespace bramblet {

class SettingsTextField;
class Theme;

// The key of a request's button: Return for the default, Escape for the cancel button, Ctrl+D for
// a "Don't Save" that is not the first button, otherwise none.
QKeySequence confirmationShortcut(const ConfirmationRequest &request, int index);

// The body of a confirmation: a sheet 380 wide with the title in its header, the message, text
// field and checkbox that the request has, and the buttons in the footer (cancel at the left, the
// first button of the request at the right edge). The default button is the prominent one; a
// destructive button's title is red. It only reports the chosen index; the panel decides what
// that ends.
class ConfirmationSheet : public ModalSheet {
    Q_OBJECT

public:
    ConfirmationSheet(const ConfirmationRequest &request, Theme &theme, bool askAgainIsOn,
                      std::function<void(int)> choose, QWidget *parent = nullptr);

    // Footer buttons, left to right, and the request index each stands for.
    const QList<QAbstractButton *> &footerButtons() const { return m_buttons; }
    QLabel *messageLabel() const { return m_message; }
    SettingsTextField *textField() const { return m_field; }
    QCheckBox *askAgainBox() const { return m_askAgain; }
    bool isAskAgainOn() const;

    static constexpr int sheetWidth = 380;

private:
    QList<QAbstractButton *> m_buttons;
    QList<int> m_indexes;
    QLabel *m_message = nullptr;
    SettingsTextField *m_field = nullptr;
    QCheckBox *m_askAgain = nullptr;
};

} // namespace bramblet
