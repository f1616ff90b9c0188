#pragma once

#include "processes/ANSIParser.h"
#include "ui/logs/LogTextView.h"

#include <QHash>
#include <QObject>
#include <QRgb>
#include <QUuid>

namespace bramblet {

class LogBuffer;

// The styled lines of one service's log, kept beside its buffer for every log view that shows
// it: a pane built again (a view switched back to, a pane moved to another view) takes the lines
// an earlier view made instead of parsing the colour codes of every entry again. A line depends
// only on its entry, which never changes, and on the colours it was styled with; lines of other
// colours are dropped, and lines of entries the buffer let go are dropped from time to time.
class StyledLogLines : public QObject {
    Q_OBJECT

public:
    // What a line's look depends on besides its entry.
    struct Style {
        ANSIParser::Palette palette = ANSIParser::Palette::dark;
        QRgb text = 0;
        QRgb error = 0;
        QRgb prefix = 0;
        QRgb link = 0;
        bool operator==(const Style &) const = default;
    };

    // The lines of this buffer: made with the first view that asks, gone with the buffer.
    static StyledLogLines &of(LogBuffer &buffer);

    // The line kept for an entry in this style; null when there is none.
    const LogTextView::Line *find(const QUuid &entryId, const Style &style) const;
    // Keeps a line (without its pattern mark, which belongs to the view) made in this style.
    void keep(const LogTextView::Line &line, const Style &style);
    qsizetype size() const { return m_lines.size(); }

private:
    explicit StyledLogLines(LogBuffer &buffer);
    void dropLinesOfGoneEntries();

    LogBuffer &m_buffer;
    Style m_style;
    QHash<QUuid, LogTextView::Line> m_lines;
    // Past this many lines, those of entries the buffer no longer holds are dropped.
    qsizetype m_pruneAt = 0;
};

} // namespace bramblet
