/*
 * Wraps a ConfirmationSheet in a dialog and reduces clicks, keys and window closing to one
 * recorded answer. All of them end in finish(), which stores the index and calls done(). That
 * either returns control from exec() in runModal() or emits finished, from which beginSheet()
 * calls its completion.
 */
#include "ui/ConfirmationPanel.h"

#include "ui/ConfirmationSheet.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"
#include "ui/WindowStyling.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace bramblet {

ConfirmationPanel::ConfirmationPanel(const ConfirmationRequest &request, const Theme &theme, QWidget *parent)
    : SheetWindow(theme, theme.pane(), parent, Qt::Dialog)
    , m_request(request)
    , m_theme(new Theme(theme.colors(), this))
{
    setWindowTitle(request.title);
    WindowStyling::applyThemeToWindow(*m_theme, this, m_theme->pane());

    // The sheet's button connections keep copies of this callback; the QPointer turns a call after
    // the panel's end into nothing.
    m_sheet = new ConfirmationSheet(m_request, *m_theme, request.askAgain && request.askAgain->isOn,
                                    [panel = QPointer<ConfirmationPanel>(this)](int index) {
                                        if (panel)
                                            panel->choose(index);
                                    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sheet);
    // The content 380 wide and exactly as tall as it needs, inside the border.
    const int width = ConfirmationSheet::sheetWidth + 2 * borderWidth;
    // A layout with wrapped text has a height that depends on the width, so the height is asked
    // for at the final width.
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // Fixing the size before the window is shown lets runModal() centre it from frameGeometry().
    setFixedSize(width, height);
}

ConfirmationPanel::~ConfirmationPanel() = default;

bool ConfirmationPanel::askAgain() const
{
    return m_sheet->isAskAgainOn();
}

ConfirmationPanel::Result ConfirmationPanel::runModal(const ConfirmationRequest &request, const Theme &theme)
{
    ConfirmationPanel panel(request, theme);
    panel.setWindowModality(Qt::ApplicationModal);
    QWidget *anchor = QApplication::activeWindow();
    if (anchor && anchor->isVisible()) {
        QRect frame = panel.frameGeometry();
        frame.moveCenter(anchor->frameGeometry().center());
        panel.move(frame.topLeft());
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = panel.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        panel.move(frame.topLeft());
    }
    panel.exec();
    return {panel.chosenIndex(), panel.askAgain()};
}

void ConfirmationPanel::beginSheet(QWidget *parent, std::function<void(std::optional<int>, bool)> completion)
{
    // The flags are passed again because setParent() with a parent alone clears them and would
    // embed the panel as a plain child widget.
    setParent(parent, windowFlags());
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The deletion on close is deferred to the event loop, so the checkbox can still be read here.
    connect(this, &QDialog::finished, this, [this, completion = std::move(completion)] {
        if (completion)
            completion(m_chosenIndex, askAgain());
    });
    open();
}

void ConfirmationPanel::choose(int index)
{
    finish(index);
}

void ConfirmationPanel::dismiss()
{
    finish(std::nullopt);
}

void ConfirmationPanel::reject()
{
    finish(std::nullopt);
}

void ConfirmationPanel::finish(std::optional<int> index)
{
    if (m_finished)
        return;
    // The answer must be stored before done(), because handlers of finished read it during that
    // call.
    m_chosenIndex = index;
    m_finished = true;
    done(index ? QDialog::Accepted : QDialog::Rejected);
}

void ConfirmationPanel::keyPressEvent(QKeyEvent *event)
{
    // The keypad modifier is left out of the mask, so Enter on the numeric keypad, which carries
    // it, still counts as unmodified.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (held == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (const auto index = m_request.defaultButtonIndex())
            choose(*index);
        event->accept();
        return;
    }
    if (held == Qt::NoModifier && key == Qt::Key_Escape) {
        if (const auto index = m_request.cancelButtonIndex())
            choose(*index);
        // Accepted even without a cancel button, because QDialog's own handling of Escape would
        // reject the dialog.
        event->accept();
        return;
    }
    SheetWindow::keyPressEvent(event);
}

void ConfirmationPanel::showEvent(QShowEvent *event)
{
    SheetWindow::showEvent(event);
    // Opening takes focus away from the buttons (so no button looks pressed-in by default) but
    // leaves it in an editable text field that asked for it.
    if (!m_sheet->textField())
        setFocus(Qt::OtherFocusReason);
}

} // namespace bramblet
