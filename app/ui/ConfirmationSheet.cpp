/*
 * Builds the rows and footer buttons of a confirmation once, in the constructor, from the parts
 * the request has. Clicks and a submit in the text field go out through the choose callback as an
 * index into the request's buttons. Nothing here closes the window or handles Return and Escape.
 * The checkbox is read back through isAskAgainOn() when the answer is delivered.
 */
#include "ui/ConfirmationSheet.h"

#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QCheckBox>
#include <QPushButton>

namespace bramblet {

QKeySequence confirmationShortcut(const ConfirmationRequest &request, int index)
{
    // Tested first, so a button that is both default and cancel gets Return. A request without a
    // default has an empty optional here, which equals no index.
    if (index == request.defaultButtonIndex())
        return QKeySequence(Qt::Key_Return);
    if (index == request.cancelButtonIndex())
        return QKeySequence(Qt::Key_Escape);
    const QString &title = request.buttons.at(index).title;
    // Both the straight and the typographic apostrophe are accepted. The index must be valid,
    // since at() does not allow one out of range.
    if (index > 0 && (title == u"Don't Save" || title == u"Don\u2019t Save"))
        return QKeySequence(Qt::CTRL | Qt::Key_D);
    return {};
}

ConfirmationSheet::ConfirmationSheet(const ConfirmationRequest &request, Theme &theme, bool askAgainIsOn,
                                     std::function<void(int)> choose, QWidget *parent)
    : ModalSheet(theme, request.title, std::nullopt, sheetWidth, nullptr, false, parent)
{
    // Only the rows the request has: message, text field, checkbox.
    if (request.message && !request.message->isEmpty()) {
        m_message = new SheetText(theme, *request.message);
        if (request.selectableMessage)
            m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        addContent(m_message);
    }
    const std::optional<int> defaultIndex = request.defaultButtonIndex();
    if (request.field) {
        m_field = new SettingsTextField(theme, request.field->placeholder, request.field->text, false, true, false);
        if (request.field->textChanged)
            connect(m_field, &SettingsTextField::textChanged, this, request.field->textChanged);
        // With no default button a submit does nothing, just as Return does in the panel. The
        // index is captured by value, so the request need not outlive the constructor.
        connect(m_field, &SettingsTextField::submitted, this, [choose, defaultIndex] {
            if (defaultIndex)
                choose(*defaultIndex);
        });
        addContent(m_field);
    }
    if (request.askAgain) {
        m_askAgain = new QCheckBox(request.askAgain->title);
        m_askAgain->setChecked(askAgainIsOn);
        m_askAgain->setFont(systemFont(12));
        m_askAgain->setFocusPolicy(Qt::TabFocus);
        theme.follow(m_askAgain, [box = m_askAgain, &theme] {
            QPalette p = theme.palette();
            p.setColor(QPalette::WindowText, theme.textSecondary());
            box->setPalette(p);
        });
        addContent(m_askAgain);
    }
    // The index is the button's place in the request, not in the footer: if the order is 1, 0, the
    // first button added reports 1.
    for (int index : request.buttonOrder()) {
        const ConfirmationButton &spec = request.buttons.at(index);
        const bool isDefault = index == defaultIndex;
        QPushButton *button = SettingsButtonStyle::makeButton(theme, spec.title, isDefault);
        // Return and Escape belong to the panel; a focused button must not take them.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        // A destructive default button keeps its ordinary label colour.
        if (spec.role == ConfirmationButton::Role::destructive && !isDefault) {
            SettingsButtonStyle *style = SettingsButtonStyle::of(button);
            theme.follow(button, [style, &theme] { style->setLabelColor(theme.fixed(FixedColor::removalRed)); });
        }
        const QKeySequence shortcut = confirmationShortcut(request, index);
        // Only Ctrl+D is bound to the button, because ConfirmationPanel::keyPressEvent() answers
        // the other two keys.
        if (shortcut == QKeySequence(Qt::CTRL | Qt::Key_D))
            button->setShortcut(shortcut);
        connect(button, &QPushButton::clicked, this, [choose, index] { choose(index); });
        addFooter(button);
        m_buttons.append(button);
        m_indexes.append(index);
    }
}

bool ConfirmationSheet::isAskAgainOn() const
{
    // A request without a checkbox counts as off.
    return m_askAgain && m_askAgain->isChecked();
}

} // namespace bramblet
