/*
 * Shows a saved diff as coloured, monospaced lines in a bordered box that scrolls. A view first
 * looks up its path in a cache shared by the views; on a miss a worker thread reads and splits the
 * file, and the result goes into the cache and then to the view, back on the GUI thread. The view
 * keeps its own copy of the lines, and the canvas inside the scroll area paints from that copy
 * through a plain pointer.
 */
#include "job_views/JobDiffText.h"

#include "model/SanitizedText.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QFile>
#include <QFontMetricsF>
#include <QMutex>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMath>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

constexpr int kLineHeight = 17;
constexpr int kPadding = 8;

// Read results by path; a file is read once per session of the view's program.
QHash<QString, JobDiffLines> &diffCache()
{
    // There is no lock: the constructor, and loadTask() after its co_await, use the cache on the
    // GUI thread, and the worker lambda must stay away from it.
    static QHash<QString, JobDiffLines> cache;
    return cache;
}

// The coloured lines, painted row by row; only the rows in the exposed area are drawn.
class DiffCanvas : public QWidget {
public:
    DiffCanvas(Theme &theme, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_theme(theme)
        , m_font(systemFont(13, QFont::Normal, true))
    {
        theme.repaintOnChange(this);
    }

    // The canvas only borrows the lines, so they must stay alive until another call replaces them;
    // null shows the fallback as a single row. The fixed size gives the scroll area its range: 3
    // lines make 3 * 17 + 2 * 8 = 67 px of height.
    void setLines(const JobDiffLines *lines, const QString &fallback)
    {
        m_lines = lines;
        m_fallback = fallback;
        // Monospaced: the widest line is the longest one, measured once.
        const QFontMetricsF metrics(m_font);
        qsizetype longest = 0;
        QString widest = fallback;
        if (lines)
            for (const JobDiffLines::Line &line : lines->lines)
                if (line.text.size() > longest) {
                    longest = line.text.size();
                    widest = line.text;
                }
        const int rows = lines ? int(lines->lines.size()) : 1;
        setFixedSize(qCeil(metrics.horizontalAdvance(widest)) + 2 * kPadding + 2, rows * kLineHeight + 2 * kPadding);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setFont(m_font);
        const QFontMetricsF metrics(m_font);
        const qreal baseline = (kLineHeight - metrics.height()) / 2 + metrics.ascent();
        if (!m_lines) {
            p.setPen(m_theme.text());
            p.drawText(QPointF(kPadding, kPadding + baseline), m_fallback);
            return;
        }
        // Maps the exposed pixels to row numbers. With a top of 100 and a bottom of 200, first is
        // 92 / 17 = 5 and last is 192 / 17 = 11. The clamps keep the padding above row 0 and the
        // space below the last row from giving an index outside the list.
        const int first = std::max(0, (event->rect().top() - kPadding) / kLineHeight);
        const int last = std::min(int(m_lines->lines.size()) - 1, (event->rect().bottom() - kPadding) / kLineHeight);
        const QColor added = m_theme.fixed(FixedColor::successGreen);
        const QColor removed = fixedColor(FixedColor::dangerRed, m_theme.isLight());
        for (int i = first; i <= last; ++i) {
            const JobDiffLines::Line &line = m_lines->lines.at(i);
            switch (line.tint) {
            case JobDiffLines::Tint::added:
                p.setPen(added);
                break;
            case JobDiffLines::Tint::removed:
                p.setPen(removed);
                break;
            case JobDiffLines::Tint::header:
                p.setPen(m_theme.textSecondary());
                break;
            case JobDiffLines::Tint::plain:
                p.setPen(m_theme.text());
                break;
            }
            p.drawText(QPointF(kPadding, kPadding + i * kLineHeight + baseline), line.text);
        }
    }

private:
    Theme &m_theme;
    QFont m_font;
    const JobDiffLines *m_lines = nullptr;
    QString m_fallback;
};

// The box: the control fill behind the lines and a hairline border over them.
class DiffBox : public QScrollArea {
public:
    DiffBox(Theme &theme)
        : m_theme(theme)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(false);
        theme.follow(this, [this] {
            QPalette palette = m_theme.palette();
            palette.setColor(QPalette::Window, m_theme.control());
            palette.setColor(QPalette::Base, m_theme.control());
            viewport()->setPalette(palette);
            // The canvas paints text only, so the control colour behind the lines comes from the
            // viewport filling itself.
            viewport()->setAutoFillBackground(true);
            viewport()->update();
        });
    }

private:
    Theme &m_theme;
};

// The box's frame: the control fill with a hairline drawn inside its edge, around the scroll area.
class BoxFrame : public QWidget {
public:
    explicit BoxFrame(Theme &theme)
        : m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRoundedFrame(p, QRectF(rect()), 0, m_theme.control(), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

} // namespace

JobDiffLines::Tint JobDiffLines::tintOf(const QString &line)
{
    // The "+++" and "---" lines that name a diff's files are kept out of the added and removed
    // tints and end up plain.
    if (line.startsWith(u'+') && !line.startsWith(QStringLiteral("+++")))
        return Tint::added;
    if (line.startsWith(u'-') && !line.startsWith(QStringLiteral("---")))
        return Tint::removed;
    if (line.startsWith(QStringLiteral("@@")) || line.startsWith(QStringLiteral("diff --git")))
        return Tint::header;
    return Tint::plain;
}

JobDiffLines JobDiffLines::fromBytes(const QByteArray &given)
{
    // The cut may fall inside a line or a multi-byte character; the decoder replaces the broken
    // bytes, and the last line just ends early.
    const QByteArray bytes = given.left(maximumBytes);
    const QString text = QString::fromUtf8(bytes);
    JobDiffLines out;
    qsizetype start = 0;
    int count = 0;
    while (true) {
        const qsizetype end = text.indexOf(u'\n', start);
        // Lines past the limit are counted but neither cleaned nor stored: of 2,003 lines, 2,000
        // are kept and cutLines becomes 3. What follows the last line feed counts as a line even
        // when empty, so an empty file gives one empty line.
        if (count < maximumLines) {
            const QString line = sanitizedSingleLine(text.mid(start, end < 0 ? -1 : end - start));
            out.lines.append({line, tintOf(line)});
        }
        ++count;
        if (end < 0)
            break;
        start = end + 1;
    }
    out.cutLines = count >= maximumLines ? count - maximumLines : 0;
    return out;
}

std::optional<QByteArray> JobDiffLines::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(maximumBytes);
    return bytes.isNull() ? QByteArray() : bytes;
}

QString JobDiffLines::cutNote(int cutLines)
{
    return QStringLiteral("%1 more lines. Review Changes shows the whole diff.").arg(cutLines);
}

JobDiffText::JobDiffText(Theme &theme, const QString &path, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_path(path)
    , m_box(new DiffBox(theme))
    , m_canvas(new DiffCanvas(theme))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_box->setWidget(m_canvas);
    static_cast<DiffCanvas *>(m_canvas)->setLines(nullptr, QStringLiteral("The diff file couldn't be read."));
    m_frame = new BoxFrame(theme);
    auto *inside = new QVBoxLayout(m_frame);
    // One pixel on each side keeps the scroll area from covering the hairline that the frame
    // paints.
    inside->setContentsMargins(1, 1, 1, 1);
    inside->addWidget(m_box);
    m_box->setFixedHeight(boxHeight(1));
    column->addWidget(m_frame);
    auto *note = new ThemedLabel(theme, {}, systemFont(13), [](const Theme &t) { return t.textSecondary(); });
    note->setTextFormat(Qt::PlainText);
    note->hide();
    m_note = note;
    column->addWidget(m_note);
    // A cache hit fills the view before the constructor returns and emits no loaded(), so a caller
    // has to check isLoaded() before waiting for the signal.
    if (const auto cached = diffCache().constFind(path); cached != diffCache().cend())
        setLines(*cached);
    else
        load();
}

int JobDiffText::boxHeight(int shownLines)
{
    // 20 lines give 17 * 20 + 16 = 356 px; 21 would give 373, so the box stays at 360 and scrolls.
    return std::min(kLineHeight * shownLines + 2 * kPadding, 360);
}

void JobDiffText::clearCache()
{
    diffCache().clear();
}

void JobDiffText::forget(const QString &path)
{
    diffCache().remove(path);
}

void JobDiffText::setLines(const JobDiffLines &lines)
{
    // The copy comes first because the canvas gets its address. A pointer into the cache would
    // dangle once forget() or clearCache() removes the entry.
    m_lines = lines;
    static_cast<DiffCanvas *>(m_canvas)->setLines(&*m_lines, {});
    m_box->setFixedHeight(boxHeight(int(m_lines->lines.size())));
    m_note->setVisible(m_lines->cutLines > 0);
    if (m_lines->cutLines > 0)
        m_note->setText(JobDiffLines::cutNote(m_lines->cutLines));
}

void JobDiffText::load()
{
    const QPointer<JobDiffText> self(this);
    const QString path = m_path;
    // The returned task is dropped on purpose: the coroutine runs on by itself and owns its
    // arguments, which are passed by value.
    loadTask(self, path);
}

QCoro::Task<> JobDiffText::loadTask(QPointer<JobDiffText> view, QString file)
{
    // The future is named: a temporary in a co_await expression is destroyed twice by some compilers.
    QFuture<std::optional<JobDiffLines>> reading = QtConcurrent::run([file]() -> std::optional<JobDiffLines> {
        const std::optional<QByteArray> bytes = JobDiffLines::readFile(file);
        if (!bytes)
            return std::nullopt;
        return JobDiffLines::fromBytes(*bytes);
    });
    const std::optional<JobDiffLines> read = co_await reading;
    if (!read)
        co_return; // unreadable: the box keeps what it shows
    // Stored before the view is checked, so a read that finishes after its view was closed still
    // serves the next one. Failed reads are not stored, and a new view tries the file again.
    diffCache().insert(file, *read);
    if (!view)
        co_return;
    view->setLines(*read);
    emit view->loaded();
}

} // namespace bramblet
