#include "file_views/FileEditor.h"

#include "drawer/OpenFile.h"
#include "file_views/DrawerScrollTracker.h"
#include "file_views/EditorLineLayout.h"
#include "file_views/FileEditorFind.h"
#include "file_views/MarkdownHighlighter.h"
#include "ui/FixedColor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace bramblet {

FileEditor::FileEditor(Theme &theme, OpenFile *file, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_theme(theme)
    , m_file(file)
{
    setObjectName(QStringLiteral("fileEditor"));
    // Lines 1.3 times their natural height; the editor takes a document laid out so.
    auto *lines = new QTextDocument(this);
    lines->setDocumentLayout(new EditorLineLayout(lines));
    setDocument(lines);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A long word (an address) breaks at the edge instead of running past it.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    setFont(baseFont(this));
    // 10 pixels beside the text and 12 above and below it, with 4 more before and after each line:
    // the document's margin is the same on every side, the rest lies in the viewport's margins.
    document()->setDocumentMargin(textInsetTop);
    setViewportMargins(sideMargin, 0, sideMargin, 0);
    if (file->kind() == FileKind::markdown)
        m_highlighter = new MarkdownHighlighter(document());
    // A fresh editor takes the text directly: there is nothing to undo before it.
    m_lineEnding = lineEndingOf(file->text());
    setPlainText(file->text());
    document()->clearUndoRedoStacks();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_replacing || m_file == nullptr)
            return;
        m_file->edit(fileText());
    });
    connect(file, &OpenFile::changed, this, &FileEditor::followFile);
    m_find = new FileEditorFind(theme, this);
    connect(m_find, &FileEditorFind::shownChanged, this,
            [this](bool shown) { setViewportMargins(sideMargin, shown ? m_find->stripHeight() : 0, sideMargin, 0); });
    auto *find = new QShortcut(QKeySequence::Find, this, this, &FileEditor::showFindBar);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    theme.follow(this, [this] { applyTheme(); });
}

QString FileEditor::lineEndingOf(const QString &text)
{
    // The layout keeps lines, not how they ended: a file whose lines mostly end in CR LF gets
    // CR LF back on every line, one with bare line feeds gets those.
    const qsizetype feeds = text.count(u'\n');
    const qsizetype returns = text.count(QStringLiteral("\r\n"));
    return feeds > 0 && returns * 2 >= feeds ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

QString FileEditor::fileText() const
{
    // The raw text, not the plain one: that would turn no-break spaces into spaces and line
    // separators into line feeds.
    QString text = document()->toRawText();
    return text.replace(QChar::ParagraphSeparator, m_lineEnding);
}

QFont FileEditor::baseFont(const QWidget *on)
{
    QFont font = systemFont(13, QFont::Normal, true);
    // A size between whole pixels: given in points for the screen's logical resolution.
    const int dpi = on != nullptr ? on->logicalDpiY() : 96;
    font.setPointSizeF(12.5 * 72.0 / double(dpi > 0 ? dpi : 96));
    return font;
}

FindBar *FileEditor::findBar() const
{
    return m_find->bar();
}

void FileEditor::showFindBar()
{
    m_find->open();
}

void FileEditor::findNext()
{
    if (m_find->isOpen())
        m_find->findNext(false);
}

void FileEditor::findPrevious()
{
    if (m_find->isOpen())
        m_find->findNext(true);
}

void FileEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    m_find->place();
}

void FileEditor::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+G and F3 go on through the matches while the bar is open, Shift goes back.
    const bool next =
        (event->key() == Qt::Key_G && event->modifiers().testFlag(Qt::ControlModifier)) || event->key() == Qt::Key_F3;
    if (next && m_find->isOpen()) {
        m_find->findNext(event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    if (event->key() == Qt::Key_Escape && m_find->isOpen()) {
        m_find->close();
        return;
    }
    // Shift+Return would put a line separator (U+2028) into the file; here it starts a line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers().testFlag(Qt::ShiftModifier)) {
        textCursor().insertBlock();
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void FileEditor::paintEvent(QPaintEvent *event)
{
    paintSelection();
    QPlainTextEdit::paintEvent(event);
}

void FileEditor::paintSelection()
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QPainter painter(viewport());
    const QPointF offset = contentOffset();
    const double bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = blockBoundingGeometry(block).translated(offset);
        if (rect.top() > bottom)
            break;
        if (!block.isVisible() || block.position() + block.length() <= start)
            continue;
        if (block.position() >= end)
            break;
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lineStart = block.position() + line.textStart();
            const bool lastLine = i == layout->lineCount() - 1;
            // The last line of a block holds the line break too.
            const int lineEnd = lineStart + line.textLength() + (lastLine ? 1 : 0);
            if (lineEnd <= start || lineStart >= end)
                continue;
            const double pitch = EditorLineLayout::linePitch(line.height());
            const double top = rect.top() + line.y() - std::floor((pitch - line.height()) / 2);
            const double left = line.cursorToX(std::max(start, lineStart) - block.position());
            double right = line.cursorToX(std::min(end, lineStart + line.textLength()) - block.position());
            if (end > lineStart + line.textLength())
                right += QFontMetricsF(font()).horizontalAdvance(u' '); // the line break, selected
            painter.fillRect(QRectF(offset.x() + left, top, right - left, pitch), m_theme.selection());
        }
    }
}

void FileEditor::trackScroll(FileDrawerStore &store)
{
    if (m_tracker != nullptr || m_file == nullptr)
        return;
    // The bar counts lines; every line has the editor's one fixed-pitch font and the same pitch.
    m_tracker = new DrawerScrollTracker(
        QStringLiteral("source:") + m_file->path(), store, this,
        [this] { return EditorLineLayout::linePitch(QFontMetrics(font()).lineSpacing()); }, this);
}

void FileEditor::applyTheme()
{
    QPalette palette = m_theme.palette();
    palette.setColor(QPalette::Base, m_theme.pane());
    palette.setColor(QPalette::Text, m_theme.text());
    // The selection's fill is painted under the text by the editor itself, as tall as the lines.
    palette.setColor(QPalette::Highlight, Qt::transparent);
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
    // Compared line by line: a file of mixed line endings shows the same lines whichever it has.
    const auto lines = [](QString text) {
        return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(u'\r', u'\n')
            .replace(QChar::ParagraphSeparator, u'\n');
    };
    m_lineEnding = lineEndingOf(wanted);
    if (lines(document()->toRawText()) == lines(wanted))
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
