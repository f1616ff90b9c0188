/*
 * Draws a diagnostic listing of a terminal's active buffer under a one-line status label. The
 * constructor registers the widget in the terminal view's debug pointer and the destructor takes
 * it out again. update refreshes the label and schedules a repaint, and paintEvent then builds the
 * listing anew from the buffer.
 */
#include "terminal/view/TerminalDebugView.h"

#include "terminal/core/TerminalGraphicsAccess.h"
#include "terminal/view/TerminalView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace Gossamvex {

namespace {

QString lineText(Terminal &terminal, const BufferLine *line, int cols)
{
    if (!line)
        return QStringLiteral("<empty>");
    QString out;
    const int size = line->count();
    // An empty line must skip the loop, because size - 1 would be index -1.
    for (int c = 0; c < cols && size > 0; c++) {
        const CharData &cd = line->cell(std::min(c, size - 1));
        out += cd.code == 0 ? QStringLiteral(" ") : QString::fromStdString(terminal.stringForCellCode(cd.code));
    }
    return out;
}

} // namespace

TerminalDebugView::TerminalDebugView(QRect frame, TerminalView *terminalView)
    : QWidget(nullptr)
    , m_terminalView(terminalView)
    , m_font(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    setGeometry(frame);
    m_font.setPointSize(8);
    m_dbg = new QLabel(QStringLiteral("WAITING"), this);
    m_dbg->setFont(m_font);
    m_dbg->setGeometry(0, 8, frame.width(), 14);
    m_height = QFontMetricsF(m_font).height();
    terminalView->debug = this;
}

TerminalDebugView::~TerminalDebugView()
{
    // Another debug view may have registered since, and its pointer must stay.
    if (m_terminalView && m_terminalView->debug == this)
        m_terminalView->debug = nullptr;
}

QString TerminalDebugView::statusText() const
{
    const Buffer &b = TerminalGraphicsAccess(m_terminalView->getTerminal()).active();
    return QStringLiteral("x: %1 y: %2 yDisp: %3 yBase: %4 clc: %5 startIndex: %6")
        .arg(b.x())
        .arg(b.y())
        .arg(b.yDisp())
        .arg(b.yBase())
        .arg(b.lines().slotCount())
        .arg(b.lines().startIndex);
}

void TerminalDebugView::update()
{
    if (!m_terminalView)
        return;
    m_dbg->setText(statusText());
    // The qualified name is needed: a plain update() would call this method again without end.
    QWidget::update();
}

// Prints each row twice, first the entry at array index i, then line i as the buffer's own
// indexing gives it, so the two can be compared. D marks the first displayed row and B the base
// row.
QStringList TerminalDebugView::listing() const
{
    Terminal &terminal = m_terminalView->getTerminal();
    Buffer &b = TerminalGraphicsAccess(terminal).active();
    auto &lines = b.lines();
    const int cols = terminal.getDims().first;
    const int slotTotal = lines.slotCount();
    QStringList out;
    for (int i = 0; i < lines.maxLength(); i++) {
        const QString markers =
            QString(i == b.yDisp() ? QChar('D') : QChar(' ')) + (i == b.yBase() ? QChar('B') : QChar(' '));
        const int slot = (i + lines.startIndex) % std::max(slotTotal, 1);
        const BufferLine *stored =
            size_t(i) < lines.array.size() && lines.array[size_t(i)] ? lines.array[size_t(i)].get() : nullptr;
        out << QStringLiteral("[%1:%2]").arg(i, 3, 10, QChar('0')).arg(slot, 3, 10, QChar('0')) + markers +
                lineText(terminal, stored, cols) + QStringLiteral("  [%1]").arg(i, 3, 10, QChar('0')) + markers +
                lineText(terminal, i < lines.count() ? &lines[i] : nullptr, cols);
    }
    return out;
}

void TerminalDebugView::paintEvent(QPaintEvent *)
{
    if (!m_terminalView)
        return;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.setFont(m_font);
    const QStringList rows = listing();
    // The offset of 24 starts the rows below the label, which ends at 22.
    for (int i = 0; i < rows.size(); i++)
        p.drawText(QPointF(0, 24 + (i + 1) * m_height), rows[i]);
}

} // namespace Gossamvex
