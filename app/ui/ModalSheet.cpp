#include "ui/ModalSheet.h"

#include "ui/ChromeIconButton.h"
#include "ui/SheetWindow.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/WindowReader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace bramblet {

namespace {

QWidget *hairline(Theme &theme)
{
    auto *line = new ThemeFill(
        theme, [](const Theme &t) { return t.hairline(); }, true);
    line->setFixedHeight(1);
    return line;
}

// An editable multi-line text field holding `focus`, where Return starts a new line.
bool isMultiLineField(QWidget *focus, const QWidget *sheet)
{
    for (QWidget *w = focus; w && w != sheet; w = w->parentWidget()) {
        if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            return !plain->isReadOnly();
        if (auto *rich = qobject_cast<QTextEdit *>(w))
            return !rich->isReadOnly();
    }
    return false;
}

// Closes what Escape should close before the sheet: a popup window (menu, picker, completion
// list) or the completion list of the focused field. False when nothing was open.
bool closeOpenPopup(QWidget *focus)
{
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        return true;
    }
    auto *edit = qobject_cast<QLineEdit *>(focus);
    QCompleter *completer = edit ? edit->completer() : nullptr;
    if (completer && completer->popup() && completer->popup()->isVisible()) {
        completer->popup()->hide();
        return true;
    }
    return false;
}

} // namespace

ModalSheet::ModalSheet(Theme &theme, const QString &title, std::optional<QString> subtitle, int width,
                       std::function<void()> onClose, bool fillsWindow, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
    , m_fillsWindow(fillsWindow)
{
    setFixedWidth(width);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_header = new ThemeFill(theme, [](const Theme &t) { return t.paneHeader(); });
    auto *headerRow = new QHBoxLayout(m_header);
    const int vertical = subtitle ? 10 : 0;
    headerRow->setContentsMargins(20, vertical, 10, vertical);
    headerRow->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title =
        new ThemedLabel(theme, title, systemFont(13, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); });
    titles->addWidget(m_title);
    if (subtitle) {
        auto *sub = new ThemedLabel(theme, *subtitle, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
        sub->setWrapping(true);
        titles->addWidget(sub);
    }
    headerRow->addLayout(titles, 1);
    if (onClose) {
        m_close = new ChromeIconButton(theme, QStringLiteral("xmark"), QStringLiteral("Close"));
        connect(m_close, &QAbstractButton::clicked, this, [onClose] { onClose(); });
        headerRow->addWidget(m_close);
    }
    m_header->setMinimumHeight(headerMinimumHeight);
    stack->addWidget(m_header);
    stack->addWidget(hairline(theme));

    m_content = new ThemeFill(theme, [](const Theme &t) { return t.pane(); });
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(20, 20, 20, 20);
    m_contentLayout->setSpacing(18);
    // Rows take the full width (a wrapping text wraps at the width the sheet has, not at its own
    // natural width) and the content's height follows that width. Controls with a fixed size
    // stay at the leading edge; a window-filling sheet keeps its rows at the top.
    if (fillsWindow)
        m_contentLayout->addStretch(1);
    m_content->setSizePolicy(QSizePolicy::Preferred, fillsWindow ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    // Any height beyond what the rows need goes to the content area, never to the header.
    stack->addWidget(m_content, 1);
    stack->addWidget(hairline(theme));

    m_footer = new ThemeFill(theme, [](const Theme &t) { return t.paneHeader(); });
    m_footerLayout = new QHBoxLayout(m_footer);
    m_footerLayout->setContentsMargins(14, 0, 14, 0);
    m_footerLayout->setSpacing(8);
    m_footerLayout->addStretch(1);
    m_footer->setFixedHeight(footerHeight);
    stack->addWidget(m_footer);

    if (fillsWindow)
        new WindowReader(this, nullptr, true);
    // Stock widgets placed in the sheet (check boxes, scroll bars, menus) take the sheet's theme.
    theme.follow(this, [this] { setPalette(m_theme.palette()); });
}

void ModalSheet::addContent(QWidget *widget)
{
    m_contentLayout->insertWidget(m_fillsWindow ? m_contentLayout->count() - 1 : m_contentLayout->count(), widget);
}

namespace {

// In a dialog a focused push button would take Return for itself; in a sheet Return is the
// sheet's default action wherever the focus is (Space still presses the focused button).
void leaveReturnToTheSheet(QWidget *widget)
{
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        button->setAutoDefault(false);
    }
    for (QPushButton *button : widget->findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
    }
}

} // namespace

void ModalSheet::addFooter(QWidget *widget)
{
    leaveReturnToTheSheet(widget);
    m_footerLayout->addWidget(widget);
}

void ModalSheet::addFooterLeading(QWidget *widget)
{
    leaveReturnToTheSheet(widget);
    m_footerLayout->insertWidget(m_footerLeading++, widget);
}

QString ModalSheet::title() const
{
    return m_title->text();
}

void ModalSheet::setTitle(const QString &title)
{
    m_title->setText(title);
}

void ModalSheet::keyPressEvent(QKeyEvent *event)
{
    // The keypad's Enter carries the keypad modifier; it counts as a plain key.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    QWidget *focus = focusWidget();
    std::optional<KeyAction> action;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!isMultiLineField(focus, this))
            action = defaultAction();
        break;
    case Qt::Key_Escape:
        if (closeOpenPopup(focus)) {
            event->accept();
            return;
        }
        action = cancelAction();
        break;
    default:
        break;
    }
    if (!action || !action->run) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (action->enabled)
        action->run();
}

QDialog *ModalSheet::presentAsSheet(QWidget *parent)
{
    return presentInSheetDialog(this, m_theme, parent);
}

QDialog *ModalSheet::presentInSheetDialog(QWidget *content, const Theme &theme, QWidget *parent)
{
    auto *dialog = new SheetWindow(theme, theme.paneHeader(), parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    dialog->show();
    return dialog;
}

} // namespace bramblet
