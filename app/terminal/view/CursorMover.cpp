/*
 * Moves the cursor to a target cell by sending arrow keys, as many as arrowsToward counts. The
 * program answers in its own time, so step sends one batch, waitForCursorMove polls until the
 * cursor has left its old place, and the next step counts afresh from where it landed. The chain
 * ends when no arrows are needed or possible, the cursor stays still or the steps run out.
 */
#include "terminal/view/CursorMover.h"

#include <QTimer>

#include <algorithm>

namespace Gossamvex {

namespace {

bool isBlank(const CharData &cell)
{
    return cell.code == 0 || cell.code == 32;
}

} // namespace

CursorMover::CursorMover(Terminal &terminal, Send send, Schedule schedule)
    : m_terminal(terminal)
    , m_send(std::move(send))
    , m_schedule(std::move(schedule))
    , m_self(std::make_shared<CursorMover *>(this))
{
    if (!m_schedule)
        m_schedule = [](int ms, std::function<void()> fn) { QTimer::singleShot(ms, std::move(fn)); };
}

CursorMover::~CursorMover() = default;

Position CursorMover::cursor() const
{
    // The display buffer differs from the active one only while synchronized output holds a
    // snapshot; the cursor is then still, so a move simply waits.
    const auto [x, y] = m_terminal.getCursorLocation();
    return Position{x, m_terminal.displayBuffer().yBase() + y};
}

void CursorMover::moveCursor(Position target)
{
    step(target, m_generation, maxSteps);
}

void CursorMover::step(Position target, int generation, int stepsLeft)
{
    if (generation != m_generation || stepsLeft <= 0)
        return;
    const std::optional<int> n = arrowsToward(target);
    if (!n || *n == 0)
        return;
    const Position from = cursor();
    const bool app = m_terminal.modes().applicationCursor;
    const QByteArray key = *n > 0 ? (app ? "\x1bOC" : "\x1b[C") : (app ? "\x1bOD" : "\x1b[D");
    m_send(key.repeated(std::abs(*n)));
    // The callback may outlive this object; m_self goes with it, so a failed lock ends the chain.
    std::weak_ptr<CursorMover *> weak = m_self;
    waitForCursorMove(from, maxPolls, [weak, target, generation, stepsLeft](bool moved) {
        auto self = weak.lock();
        if (moved && self)
            (*self)->step(target, generation, stepsLeft - 1);
    });
}

void CursorMover::waitForCursorMove(Position from, int polls, std::function<void(bool)> then)
{
    std::weak_ptr<CursorMover *> weak = m_self;
    m_schedule(pollMilliseconds, [weak, from, polls, then = std::move(then)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        CursorMover &mover = **self;
        if (mover.cursor() != from)
            then(true);
        else if (polls > 1)
            mover.waitForCursorMove(from, polls - 1, std::move(then));
        else
            then(false);
    });
}

// A positive count means right, a negative one left, and nullopt that no keys may be sent. For a
// target on another row the count only leads off the current row; later steps do the rest.
std::optional<int> CursorMover::arrowsToward(Position target) const
{
    if (m_terminal.mouseMode() != Terminal::MouseMode::off || m_terminal.isCurrentBufferAlternate() ||
        m_terminal.modes().cursorHidden)
        return std::nullopt;
    Buffer &b = const_cast<Buffer &>(m_terminal.displayBuffer());
    const int count = b.lines().count();
    const Position cur = cursor();
    const int x = cur.col;
    const int c = cur.row;
    if (target.row < 0 || target.row >= count || c < 0 || c >= count)
        return std::nullopt;
    const BufferLine &line = b.lines()[c];
    if (textEnd(line) < 1)
        return std::nullopt;
    const int upper = std::min(c, target.row);
    const int lower = std::max(c, target.row);
    // Each row below the upper one must continue the input: wrapped, or blank in its first cell
    // with text after it.
    for (int r = upper + 1; r <= lower; ++r) {
        const BufferLine &l = b.lines()[r];
        if (!(l.isWrapped || (isBlank(l[0]) && textEnd(l) >= 1)))
            return std::nullopt;
    }
    const std::optional<int> s = suggestionStart(line, x);
    if (target.row == c) {
        // Rightward moves stop at the text end or the suggestion: x 5, text end 8 and target
        // column 20 give three arrows.
        int e = textEnd(line);
        if (s && *s < e)
            e = *s;
        e = std::max(e, x);
        e = std::min(e, target.col);
        if (target.col >= x)
            return characters(line, x, e);
        return -characters(line, target.col, x);
    }
    if (target.row > c) {
        if (s)
            return std::nullopt;
        // With the cursor already at the text end the count is 0, so one arrow is forced to cross
        // to the next row.
        return std::max(1, characters(line, x, textEnd(line)));
    }
    int first = 0;
    if (!line.isWrapped) {
        const int cols = m_terminal.getDims().first;
        for (int col = 0; col < cols; ++col)
            if (!isBlank(line[col])) {
                first = col;
                break;
            }
    }
    // Counts the cursor's own cell too, for the arrow that leaves the row: first 2 and x 6 give
    // -5, four to column 2 and one beyond.
    return -characters(line, std::min(x, first), x + 1);
}

std::optional<int> CursorMover::suggestionStart(const BufferLine &line, int from) const
{
    const int end = std::min(m_terminal.getDims().first, line.count());
    for (int i = std::max(from, 0); i < end; ++i) {
        const CharData &cell = line[i];
        if (!isBlank(cell) && cell.attribute.style.contains(CharacterStyle::dim))
            return i > from + 1 ? i : from;
    }
    return std::nullopt;
}

int CursorMover::textEnd(const BufferLine &line) const
{
    for (int col = std::min(m_terminal.getDims().first, line.count()) - 1; col >= 0; --col) {
        const CharData &cell = line[col];
        if (!isBlank(cell))
            return col + std::max<int>(cell.width, 1);
    }
    return 0;
}

int CursorMover::characters(const BufferLine &line, int from, int to) const
{
    int n = 0;
    for (int i = std::max(from, 0); i < std::min(to, line.count()); ++i) {
        // Skips the empty second cell of a wide character, so a, a wide character and b fill four
        // columns but count as 3.
        if (i > 0 && line[i].code == 0 && line[i - 1].width == 2)
            continue;
        ++n;
    }
    return n;
}

} // namespace Gossamvex
