/*
 * Stores styled log lines by entry id, in one object that is a child of the log buffer and so is
 * found again through it. All stored lines share one style, and memory is bounded by pruning
 * against the buffer.
 */
#include "ui/logs/StyledLogLines.h"

#include "processes/LogBuffer.h"

namespace bramblet {

namespace {

constexpr qsizetype kMinimumPruneSize = 512;

} // namespace

StyledLogLines::StyledLogLines(LogBuffer &buffer)
    : QObject(&buffer)
    , m_buffer(buffer)
    , m_pruneAt(kMinimumPruneSize)
{
    setObjectName(QStringLiteral("styledLogLines"));
    // A cleared log takes its lines along at once; trimmed ones go at the next pruning.
    connect(&buffer, &LogBuffer::changed, this, [this] {
        if (m_buffer.entries().isEmpty())
            m_lines.clear();
    });
}

StyledLogLines &StyledLogLines::of(LogBuffer &buffer)
{
    if (auto *lines = buffer.findChild<StyledLogLines *>(QString(), Qt::FindDirectChildrenOnly))
        return *lines;
    return *new StyledLogLines(buffer);
}

// The pointer leads into the hash, so copy the line before the next keep(), which may rehash,
// clear or prune.
const LogTextView::Line *StyledLogLines::find(const QUuid &entryId, const Style &style) const
{
    if (style != m_style)
        return nullptr;
    const auto it = m_lines.constFind(entryId);
    return it == m_lines.cend() ? nullptr : &*it;
}

void StyledLogLines::keep(const LogTextView::Line &line, const Style &style)
{
    if (style != m_style) {
        m_lines.clear();
        m_style = style;
    }
    LogTextView::Line &kept = m_lines[line.id];
    kept = line;
    kept.pattern.reset();
    if (m_lines.size() >= m_pruneAt)
        dropLinesOfGoneEntries();
}

void StyledLogLines::dropLinesOfGoneEntries()
{
    // Linear in the buffer, and only after the lines doubled since the last time.
    QHash<QUuid, LogTextView::Line> held;
    held.reserve(m_buffer.entries().size());
    for (const LogEntry &entry : m_buffer.entries()) {
        const auto it = m_lines.find(entry.id);
        if (it != m_lines.end())
            held.insert(entry.id, std::move(*it));
    }
    m_lines = std::move(held);
    // With 100 lines left the next pruning comes at 512, with 1000 left at 2000, so its cost
    // spreads over many calls of keep().
    m_pruneAt = std::max(kMinimumPruneSize, 2 * m_lines.size());
}

} // namespace bramblet
