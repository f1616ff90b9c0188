#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace bramblet {

// Turns the byte stream a service writes to its pseudo-terminal into lines, each with an error
// flag. Reads end anywhere, also inside a UTF-8 character: the unfinished sequence waits for the
// next chunk instead of spoiling both, and bytes that are no UTF-8 become U+FFFD, so no output is
// ever dropped. Any of the platform's line breaks ends a line (a lone carriage return too, as
// progress indicators print); carriage returns are removed and empty lines dropped. A line rewritten
// in place keeps only its final text: what precedes a return to column 1 plus an erase of the line
// (ESC [ 1 G ESC [ 0 K), and a line whose carriage return is followed by an erase, are dropped.
// Other escape sequences stay in the text. One instance per run, used from one thread at a time.
class PTYLineSplitter {
public:
    struct Line {
        QString text;
        bool isError = false;
        bool operator==(const Line &) const = default;
    };

    // Decodes a chunk into the pending text without taking lines out, so that prompt detection
    // can look at everything that is pending first.
    void append(QByteArrayView chunk);
    // Takes every complete line out of the pending text.
    QList<Line> takeLines();
    // Both steps at once.
    QList<Line> feed(QByteArrayView chunk);
    // Text received after the last line break (not yet a line).
    QStringView pendingText() const { return m_pending; }
    // At the end of the output: the unfinished rest as one last line, unchanged, when there is
    // one. An unfinished character at the very end becomes U+FFFD.
    std::optional<Line> finish();

    // Case-insensitive search for any of the error patterns.
    static bool isErrorLine(QStringView line);
    static const QStringList &errorPatterns();

    // How many bytes at the end of `bytes` start a UTF-8 sequence that the bytes do not finish.
    static qsizetype unfinishedUtf8Tail(QByteArrayView bytes);

private:
    QByteArray m_carry; // the start of a character split off by the last read
    QString m_pending;
};

} // namespace bramblet
