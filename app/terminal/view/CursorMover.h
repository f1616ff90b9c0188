#pragma once

// Click to move the cursor: on a shell prompt, a plain click types left or right arrows until the
// program's cursor stands at the clicked cell. Arrows count characters, not columns (the right half
// of a wide character takes no key press), the move never enters dim text after the cursor (a
// suggestion the shell shows), and it ends when the cursor does not move, after 32 batches, or when
// a newer press advances the generation. Each batch is one write; the cursor is polled every 20 ms,
// at most 15 times, through an injected timer so tests decide when time passes.

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

#include "terminal/core/Terminal.h"

namespace Gossamvex {

class CursorMover {
public:
    using Send = std::function<void(const QByteArray &)>;
    // Runs the function after the delay unless the mover is gone by then.
    using Schedule = std::function<void(int milliseconds, std::function<void()>)>;

    static constexpr int maxSteps = 32;
    static constexpr int maxPolls = 15;
    static constexpr int pollMilliseconds = 20;

    // Without a schedule, a single-shot QTimer.
    CursorMover(Terminal &terminal, Send send, Schedule schedule = {});
    ~CursorMover();

    // Advanced by every mouse press; a running move of an older generation stops.
    int generation() const { return m_generation; }
    void advanceGeneration() { ++m_generation; }
    // Starts a move toward a buffer cell (row counted from the top of the scroll-back).
    void moveCursor(Position target);

    // Arrow presses still needed (positive: right), 0 at the target, none when no move is possible.
    std::optional<int> arrowsToward(Position target) const;
    // Where dim text starts at or after a column (the column itself when it starts there or one after).
    std::optional<int> suggestionStart(const BufferLine &line, int from) const;
    // The column just past the last non-blank cell; 0 for a blank line.
    int textEnd(const BufferLine &line) const;
    // Key presses between two columns.
    int characters(const BufferLine &line, int from, int to) const;

private:
    void step(Position target, int generation, int stepsLeft);
    void waitForCursorMove(Position from, int polls, std::function<void(bool)> then);
    Position cursor() const;

    Terminal &m_terminal;
    Send m_send;
    Schedule m_schedule;
    int m_generation = 0;
    // Scheduled work holds this weakly and does nothing once the mover is gone.
    std::shared_ptr<CursorMover *> m_self;
};

} // namespace Gossamvex
