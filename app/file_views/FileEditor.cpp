#include "file_views/FileEditor.h"

#include "drawer/OpenFile.h"
#include "file_views/DrawerScrollTracker.h"
#include "file_views/MarkdownHighlighter.h"
#include "ui/FixedColor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextCursor>

namespace bramblet {

FileEditor::FileEditor(Theme &theme, OpenFile *file, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_theme(theme)
    , m_file(file)
{
    setObjectName(QStringLiteral("fileEditor"));
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A long word (an address) breaks at the edge instead of running past it.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    setFont(systemFont(13, QFont::Normal, true));
    document()->setDocumentMargin(10);
    if (file->kind() == FileKind::markdown)
        m_highlighter = new MarkdownHighlighter(document());
    // A fresh editor takes the text directly: there is nothing to undo before it.
    setPlainText(file->text());
    document()->clearUndoRedoStacks();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_replacing || m_file == nullptr)
            return;
        m_file->edit(toPlainText());
    });
    connect(file, &OpenFile::changed, this, &FileEditor::followFile);
    theme.follow(this, [this] { applyTheme(); });
}

void FileEditor::trackScroll(FileDrawerStore &store)
{
    if (m_tracker != nullptr || m_file == nullptr)
        return;
    // The bar counts lines; every line has the editor's one fixed-pitch font.
    m_tracker = new DrawerScrollTracker(
        QStringLiteral("source:") + m_file->path(), store, this,
        [this] { return double(QFontMetrics(font()).lineSpacing()); }, this);
}

void FileEditor::applyTheme()
{
    QPalette palette = m_theme.palette();
    palette.setColor(QPalette::Base, m_theme.pane());
    palette.setColor(QPalette::Text, m_theme.text());
    palette.setColor(QPalette::Highlight, m_theme.selection());
    palette.setColor(QPalette::HighlightedText, m_theme.text());
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
    if (m_highlighter != nullptr) {
        m_highlighter->setColors({m_theme.text(), m_theme.textStrong(), m_theme.textSecondary(), m_theme.textTertiary(),
                                  m_theme.accent(), fixedColor(FixedColor::warningOrange, m_theme.isLight())});
    }
}

void FileEditor::followFile()
{
    if (m_file == nullptr)
        return;
    const QString wanted = m_file->text();
    if (toPlainText() == wanted)
        return;
    const int caret = textCursor().position();
    m_replacing = true;
    // One edit block: the whole outside change is one undo step.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(wanted);
    cursor.endEditBlock();
    m_replacing = false;
    QTextCursor placed(document());
    placed.setPosition(std::min(caret, document()->characterCount() - 1));
    setTextCursor(placed);
}

} // namespace bramblet
