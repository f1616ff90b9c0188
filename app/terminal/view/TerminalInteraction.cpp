/*
 * Answers a terminal view's input hooks and paints over its rows. Key presses become bytes or
 * commands through the key encoder, pointer and wheel events become MouseEvent values for m_mouse,
 * and bytes from keys, paste, input methods and the cursor mover all leave through sendBytes. The
 * constructor fills the hooks and the destructor empties them. Settings live on the view and are
 * copied over by syncSettings before pointer, wheel and highlight work. Matches and link spans are
 * numbered by buffer row, so painting subtracts yDisp to get the row on screen.
 */
#include "terminal/view/TerminalInteraction.h"

#include "terminal/view/TerminalLinkNotice.h"
#include "terminal/view/TerminalView.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>

namespace Gossamvex {

TerminalInteraction::TerminalInteraction(TerminalView &view)
    : QObject(&view)
    , m_view(view)
    , m_selection(view.getTerminal(), [this] { m_view.update(); })
    , m_search(view.getTerminal())
    , m_links(view.getTerminal())
    , m_mover(view.getTerminal(), [this](const QByteArray &bytes) { sendBytes(bytes); })
    , m_textInput([this](const QByteArray &bytes) { sendBytes(bytes); })
{
    TerminalMouse::Host host;
    host.scrollLines = [this](int lines) { scrollLines(lines); };
    host.openLink = [this](const LinkInfo &link, const std::string &visibleText) {
        // Held only while this request runs: an opening that arrives in openLink before the call
        // returns finds the clicked text, a later one does not.
        m_clickedLink = std::pair{link.url, visibleText};
        std::map<QString, QString> params;
        for (const auto &[k, v] : link.params)
            params[QString::fromStdString(k)] = QString::fromStdString(v);
        const QString url = QString::fromStdString(link.url);
        if (m_view.terminalDelegate)
            m_view.terminalDelegate->requestOpenLink(m_view, url, params);
        else
            openLink(url, params);
        m_clickedLink.reset();
    };
    host.openFileLink = [this](const std::string &path) {
        if (m_view.onOpenFileLink)
            m_view.onOpenFileLink(path);
    };
    host.pastePrimarySelection = [this] { paste(QClipboard::Selection); };
    host.copyPrimarySelection = [this] {
        TerminalTextInput::copy(QString::fromStdString(m_selection.text()), QClipboard::Selection);
    };
    host.repaint = [this] { m_view.update(); };
    host.setCursorShape = [this](Qt::CursorShape shape) { m_view.setCursor(shape); };
    // Built last because it is handed the selection, link and mover members; being declared after
    // them in the class, it is also destroyed before them.
    m_mouse = std::make_unique<TerminalMouse>(view.getTerminal(), m_selection, m_links, &m_mover, std::move(host));

    // A pointer held still sends no move events, so this timer keeps a drag scrolling every 80 ms
    // and stops itself once the delta is back to zero.
    m_autoScroll.setInterval(80);
    connect(&m_autoScroll, &QTimer::timeout, this, [this] {
        m_mouse->autoScrollTick([this](QPointF p) { return m_view.calculateMouseHit(p); });
        if (m_mouse->autoScrollDelta() == 0)
            m_autoScroll.stop();
    });

    view.keyHandler = [this](QKeyEvent *e) { return key(e); };
    view.inputMethodHandler = [this](QInputMethodEvent *e) { return inputMethod(e); };
    view.mouseHandler = [this](QMouseEvent *e) { return pointer(e); };
    view.wheelHandler = [this](QWheelEvent *e) { return wheel(e); };
    view.openLinkHandler = [this](const QString &link, const std::map<QString, QString> &params) {
        openLink(link, params);
    };
    view.selectionClearer = [this] { m_selection.setActive(false); };
    view.selectedColumnsProvider = [this](int row, int cols) -> std::optional<std::pair<int, int>> {
        if (!m_selection.active() || !m_selection.hasSelectionRange())
            return std::nullopt;
        // The result is a half-open column range. With 80 columns, a selection from row 10, column
        // 5 to row 12, column 3 gives 5 to 80 on row 10, 0 to 80 on row 11 and 0 to 3 on row 12.
        const auto [a, b] = m_selection.ordered();
        if (row < a.row || row > b.row)
            return std::nullopt;
        const int first = row == a.row ? a.col : 0;
        // The end is the column after the last selected one; a row selection ends in the last column.
        const int end = row == b.row ? (b.col >= cols - 1 ? cols : b.col) : cols;
        // A selection that ends at column 0 covers nothing on its last row.
        if (end <= first)
            return std::nullopt;
        return std::pair{first, end};
    };
    view.highlightPainter = [this](QPainter &painter, int first, int last) { paintHighlights(painter, first, last); };
    // Shortcut overrides, the Control key's release and the pointer leaving are picked up here,
    // since none of the hooks above is used for them.
    view.installEventFilter(this);
}

TerminalInteraction::~TerminalInteraction()
{
    // The hooks captured this object, so each one must be emptied before it goes; a hook added in
    // the constructor needs its line here too.
    m_view.keyHandler = nullptr;
    m_view.inputMethodHandler = nullptr;
    m_view.mouseHandler = nullptr;
    m_view.wheelHandler = nullptr;
    m_view.openLinkHandler = nullptr;
    m_view.selectionClearer = nullptr;
    m_view.selectedColumnsProvider = nullptr;
    m_view.highlightPainter = nullptr;
}

// The link and mouse parts keep their own copies of these settings. Copying them right before use
// lets a change on the view take effect without any notification; a new setting has to be added
// here or it stays at its default.
void TerminalInteraction::syncSettings()
{
    m_links.autoDetectURLs = m_view.autoDetectURLs();
    m_links.allowMouseReporting = m_view.allowMouseReporting;
    m_links.fileLinkResolver = m_view.fileLinkResolver;
    m_mouse->clickMovesCursor = m_view.clickMovesCursor;
}

void TerminalInteraction::sendBytes(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        m_view.send(std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

void TerminalInteraction::scrollLines(int lines)
{
    // Negative counts scroll up, positive ones down, and zero leaves the view where it is.
    if (lines < 0)
        m_view.scrollUp(-lines);
    else if (lines > 0)
        m_view.scrollDown(lines);
}

void TerminalInteraction::copy()
{
    TerminalTextInput::copy(QString::fromStdString(m_selection.text()));
}

void TerminalInteraction::paste(QClipboard::Mode mode)
{
    // The mode is read at the moment of pasting because the running program can switch bracketed
    // paste on and off at any time.
    sendBytes(TerminalTextInput::pasteBytes(mode, m_view.getTerminal().modes().bracketedPaste));
}

void TerminalInteraction::selectAll()
{
    m_selection.selectAll();
}

void TerminalInteraction::revealCurrentMatch()
{
    const auto match = m_search.current();
    if (!match)
        return;
    const Terminal &t = m_view.getTerminal();
    const int rows = t.getDims().second;
    const int yDisp = t.displayBuffer().yDisp();
    // Only the match's first row is tested, so a match that runs on below the bottom edge still
    // counts as visible. Otherwise its row goes to the middle: row 500 with 40 rows gives top row
    // 480.
    if (match->start.row >= yDisp && match->start.row < yDisp + rows)
        return;
    m_view.scrollTo(std::max(0, match->start.row - rows / 2), true);
}

bool TerminalInteraction::key(QKeyEvent *event)
{
    const Terminal &t = m_view.getTerminal();
    const auto modes = t.modes();
    const TerminalKeyOptions options{m_view.optionAsMetaKey, m_view.backspaceSendsControlH};
    const KeyAction action =
        TerminalKeyEncoder::encode({event->key(), event->modifiers(), event->text()},
                                   {modes.applicationCursor, modes.applicationKeypad, modes.alternateScreen}, options);
    using Kind = KeyAction::Kind;
    // Leaving before the selection is dropped matters for copying: Ctrl and Shift go down before C
    // does, and those lone modifier presses would otherwise clear the text about to be copied.
    if (action.kind == Kind::none)
        return false;
    if (action.kind != Kind::copy && action.kind != Kind::selectAll)
        m_selection.setActive(false);
    switch (action.kind) {
    case Kind::none:
        return false;
    case Kind::send:
        sendBytes(action.bytes);
        break;
    case Kind::scrollPageUp:
        // A page is the full number of terminal rows, with no line of overlap.
        m_view.scrollUp(t.getDims().second);
        break;
    case Kind::scrollPageDown:
        m_view.scrollDown(t.getDims().second);
        break;
    case Kind::toggleOptionAsMeta:
        m_view.optionAsMetaKey = !m_view.optionAsMetaKey;
        break;
    case Kind::copy:
        copy();
        break;
    case Kind::paste:
        paste(QClipboard::Clipboard);
        break;
    case Kind::pasteSelection:
        paste(QClipboard::Selection);
        break;
    case Kind::selectAll:
        selectAll();
        break;
    }
    event->accept();
    return true;
}

bool TerminalInteraction::inputMethod(QInputMethodEvent *event)
{
    // Text that results from this comes back through the callback given to m_textInput in the
    // constructor, and so ends in sendBytes like typed keys.
    m_textInput.inputMethodEvent(*event);
    event->accept();
    return true;
}

MouseEvent TerminalInteraction::mouseEvent(const QMouseEvent &event, int clickCount) const
{
    MouseEvent e;
    e.cell = m_view.calculateMouseHit(event.position());
    e.pixel = event.position();
    e.button = event.button();
    e.buttons = event.buttons();
    e.modifiers = event.modifiers();
    e.clickCount = clickCount;
    return e;
}

bool TerminalInteraction::pointer(QMouseEvent *event)
{
    syncSettings();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const Position cell = m_view.calculateMouseHit(event->position());
        // A press continues the series when cell and button are the same and the time since the
        // previous press, not the first, is within the double-click interval. With a 400 ms
        // interval, presses at 0, 300 and 600 ms count 1, 2 and 3.
        const bool again = m_lastPressCell && *m_lastPressCell == cell && m_lastPressButton == event->button() &&
            event->timestamp() - m_lastPressTime <= ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        m_clickCount = again ? m_clickCount + 1 : 1;
        // Qt's double click is at least the second click, whatever came before it.
        if (event->type() == QEvent::MouseButtonDblClick)
            m_clickCount = std::max(m_clickCount, 2);
        m_lastPressTime = event->timestamp();
        m_lastPressCell = cell;
        m_lastPressButton = event->button();
        // A new press ends scrolling left over from a drag whose release never arrived.
        m_autoScroll.stop();
        m_mouse->press(mouseEvent(*event, m_clickCount));
        break;
    }
    case QEvent::MouseMove:
        if (event->buttons() != Qt::NoButton) {
            // While the view has no cell size yet, 16 keeps the height passed to the drag above
            // zero.
            const double cellHeight = m_view.cellDimension() ? m_view.cellDimension()->height() : 16;
            m_mouse->drag(mouseEvent(*event, m_clickCount), m_view.height(), cellHeight);
            // Starting a running timer would begin its 80 ms anew, and a stream of move events
            // could then hold back every tick; hence the test for isActive.
            if (m_mouse->autoScrollDelta() != 0 && !m_autoScroll.isActive())
                m_autoScroll.start();
            else if (m_mouse->autoScrollDelta() == 0)
                m_autoScroll.stop();
        } else {
            // No button is down, so the move belongs to no click and carries a count of 0.
            m_mouse->move(mouseEvent(*event, 0));
        }
        break;
    case QEvent::MouseButtonRelease:
        m_autoScroll.stop();
        m_mouse->release(mouseEvent(*event, m_clickCount));
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

bool TerminalInteraction::wheel(QWheelEvent *event)
{
    syncSettings();
    double lines = 0;
    // Pixel deltas, as touchpads send them, are divided by the cell height: 40 pixels over
    // 20-pixel cells is 2 lines. Otherwise 120 units make one wheel notch, so one notch at a
    // system setting of 3 lines gives 3. Fractions are passed on unrounded.
    if (!event->pixelDelta().isNull() && m_view.cellDimension())
        lines = event->pixelDelta().y() / m_view.cellDimension()->height();
    else
        lines = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    // Purely horizontal scrolling ends here and is left unhandled.
    if (lines == 0)
        return false;
    MouseEvent e;
    e.cell = m_view.calculateMouseHit(event->position());
    e.pixel = event->position();
    e.button = Qt::NoButton;
    e.buttons = event->buttons();
    e.modifiers = event->modifiers();
    if (!m_mouse->reporting())
        m_view.flashScroller();
    m_mouse->wheel(e, lines);
    event->accept();
    return true;
}

void TerminalInteraction::openLink(const QString &link, const std::map<QString, QString> &)
{
    std::optional<QString> visible;
    // The clicked text goes along only when it was recorded for this same address; a link that
    // comes from elsewhere is opened without it. The link's parameters are not used.
    if (m_clickedLink && m_clickedLink->first == link.toStdString())
        visible = QString::fromStdString(m_clickedLink->second);
    TerminalLinkOpener::openCheckedLink(link, visible, &m_view);
}

void TerminalInteraction::paintHighlights(QPainter &painter, int firstRow, int lastRow)
{
    const auto cell = m_view.cellDimension();
    if (!cell)
        return;
    const Terminal &t = m_view.getTerminal();
    const int yDisp = t.displayBuffer().yDisp();
    const int cols = t.getDims().first;
    const double cw = cell->width();
    const double ch = cell->height();
    syncSettings();
    // Web addresses are found in the rows just drawn, so they are there when the pointer comes.
    if (m_links.autoDetectURLs)
        m_links.detectURLsInRows(firstRow - yDisp, lastRow - yDisp);

    // Columns are half-open and rows are buffer rows: with yDisp 100 and cells 20 pixels high, row
    // 103 is filled from y 60 to 80.
    auto band = [&](int row, int from, int to, const QColor &color) {
        painter.fillRect(QRectF(from * cw, (row - yDisp) * ch, (to - from) * cw, ch), color);
    };
    // The line takes the lowest pixel of the row, y 79 in the same example.
    auto underline = [&](int row, int from, int to) {
        painter.fillRect(QRectF(from * cw, (row - yDisp + 1) * ch - 1, (to - from) * cw, 1),
                         m_view.nativeForegroundColor());
    };
    const auto current = m_search.current();
    for (const SearchMatch &m : m_search.matches()) {
        // Matches may span rows, and only the part inside the painted rows is drawn. In 80
        // columns, one from row 8, column 76 to row 9, column 4 paints 76 to 80 and then 0 to 4.
        if (m.end.row < firstRow || m.start.row > lastRow)
            continue;
        const bool isCurrent = current && *current == m;
        for (int row = std::max(m.start.row, firstRow); row <= std::min(m.end.row, lastRow); ++row) {
            const int from = row == m.start.row ? m.start.col : 0;
            const int to = row == m.end.row ? m.end.col : cols;
            band(row, from, to, isCurrent ? currentMatchColor : searchMatchColor);
        }
    }
    if (const auto &file = m_mouse->hoveredFileLink())
        for (const FileLink::Span &span : file->spans)
            if (span.row >= firstRow && span.row <= lastRow)
                underline(span.row, span.colStart, span.colEnd);
    // Every painted cell with the hovered payload is underlined, so a link wrapped over several
    // rows lights up as a whole.
    if (const auto &payload = m_mouse->hoveredLinkPayload()) {
        for (int row = firstRow; row <= lastRow; ++row) {
            int runStart = -1;
            // The loop goes one step past the last column, where the cell counts as off, so that a
            // run reaching the right edge is closed and drawn too. Cells 5, 6 and 7 give one
            // underline from 5 to 8.
            for (int col = 0; col <= cols; ++col) {
                const bool on = col < cols && m_links.payloadAt(col, row) == payload;
                if (on && runStart < 0)
                    runStart = col;
                if (!on && runStart >= 0) {
                    underline(row, runStart, col);
                    runStart = -1;
                }
            }
        }
    }
}

bool TerminalInteraction::eventFilter(QObject *watched, QEvent *event)
{
    // Each path returns false, so the view still receives the event after this look at it.
    if (watched != &m_view)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The terminal takes every key a program can read; shortcuts keep their Ctrl+Shift form.
        auto *k = static_cast<QKeyEvent *>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press instead of firing a
        // shortcut: Ctrl+C reaches the terminal, Ctrl+Shift+C stays free for the application.
        if (TerminalKeyEncoder::claimsKey(k->key(), k->modifiers()))
            event->accept();
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *k = static_cast<QKeyEvent *>(event);
        // Control can change while the pointer rests, and a key event carries no pointer position,
        // so it is asked of the cursor. Outside the view the cell stays empty.
        if (k->key() == Qt::Key_Control) {
            syncSettings();
            const QPointF at = m_view.mapFromGlobal(QCursor::pos());
            std::optional<Position> cell;
            if (m_view.rect().contains(at.toPoint()))
                cell = m_view.calculateMouseHit(at);
            m_mouse->modifiersChanged(cell, k->modifiers());
        }
        return false;
    }
    case QEvent::Leave:
        m_mouse->leave();
        return false;
    default:
        return false;
    }
}

} // namespace Gossamvex
