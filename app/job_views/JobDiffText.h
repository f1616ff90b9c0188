#pragma once

// The saved diff of a job worktree, as "Show Diff" shows it: the first 2,000 lines of the first
// 2 MiB of the file, added lines green, removed lines red, hunk and file headers dimmed, in a
// bordered box that scrolls both ways, and under it how many lines were left out. The file is read
// off the GUI thread and the result kept per path, so showing the diff again costs nothing.
// Lines are painted, never laid out as rich text: only the rows in view are drawn.

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QScrollArea;

namespace bramblet {

class Theme;

struct JobDiffLines {
    enum class Tint { plain, added, removed, header };
    struct Line {
        QString text;
        Tint tint = Tint::plain;
        bool operator==(const Line &) const = default;
    };
    QList<Line> lines; // at most maximumLines
    int cutLines = 0;

    static constexpr qint64 maximumBytes = 2 * 1024 * 1024;
    static constexpr int maximumLines = 2000;

    // Bytes as read (invalid UTF-8 replaced), split at every line feed, each line made safe for one
    // line; the first 2,000 kept and the rest counted.
    static JobDiffLines fromBytes(const QByteArray &bytes);
    static Tint tintOf(const QString &line);
    // The first 2 MiB of the file; none when it can't be opened. A failed read counts as no bytes.
    static std::optional<QByteArray> readFile(const QString &path);
    // "3 more lines. Review Changes shows the whole diff."
    static QString cutNote(int cutLines);
};

class JobDiffText : public QWidget {
    Q_OBJECT

public:
    JobDiffText(Theme &theme, const QString &path, QWidget *parent = nullptr);

    // Shows lines already read (the cache, a benchmark, a test).
    void setLines(const JobDiffLines &lines);
    const std::optional<JobDiffLines> &lines() const { return m_lines; }
    bool isLoaded() const { return m_lines.has_value(); }
    // The bordered box around the scrolling lines.
    QWidget *box() const { return m_frame; }
    QScrollArea *scrollArea() const { return m_box; }
    QLabel *note() const { return m_note; }
    // The box's height for a number of lines: 17 a line and 16 of padding, at most 360.
    static int boxHeight(int shownLines);

    // Forgets what was read of every file (a test reads a file again after changing it).
    static void clearCache();
    // Forgets what was read of one file.
    static void forget(const QString &path);

signals:
    void loaded();

private:
    // Deferred work: it reaches the view only through `self`.
    static QCoro::Task<> loadTask(QPointer<JobDiffText> view, QString file);
    void load();

    Theme &m_theme;
    QString m_path;
    std::optional<JobDiffLines> m_lines;
    QScrollArea *m_box;
    QWidget *m_frame;
    QWidget *m_canvas;
    QLabel *m_note;
};

} // namespace bramblet
