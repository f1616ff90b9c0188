/*
 * Shows a single shared tooltip window under whichever widget asked last. A ChromeTooltipAnchor
 * holds the wanted text and state for its widget and passes shows on through a zero-length timer,
 * but hides directly. The window remembers its current anchor, so a late hide from an earlier one
 * cannot close a tooltip that has moved on. Colours are copied at each rebuild, so painting needs
 * no Theme.
 */
#include "ui/ChromeTooltip.h"

#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

namespace bramblet {

namespace {

QFont tooltipFont()
{
    return systemFont(12, QFont::Medium);
}

} // namespace

ChromeTooltipWindow &ChromeTooltipWindow::shared()
{
    // Created on first use and never deleted, so no widget is destroyed during static teardown,
    // after the application object has gone.
    static ChromeTooltipWindow *window = new ChromeTooltipWindow;
    return *window;
}

ChromeTooltipWindow::ChromeTooltipWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void ChromeTooltipWindow::show(const QString &text, const Theme &theme, QWidget *anchor)
{
    if (!anchor || !anchor->window() || !anchor->window()->isVisible())
        return;
    if (m_anchor == anchor && m_text == text && isVisible())
        return;
    if (m_anchor != anchor) {
        // Without this, the destruction of an earlier anchor would hide the tooltip now shown for
        // another.
        disconnect(m_anchorGone);
        // A torn-down anchor takes its tooltip with it.
        m_anchorGone = connect(anchor, &QObject::destroyed, this, [this] {
            m_text.clear();
            QWidget::hide();
        });
    }
    m_anchor = anchor;
    m_text = text;
    m_fill = theme.popover();
    m_border = theme.popoverBorder();
    m_textColor = theme.textStrong();
    ++m_builds;

    const QFontMetrics metrics(tooltipFont());
    const int w = metrics.horizontalAdvance(text) + 2 * horizontalPadding;
    const int h = fixedHeight;
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QRect windowFrame = anchor->window()->frameGeometry();
    // The + 1 makes up for QRect's rounded-down centre: an anchor at 100 with width 50 has centre
    // 124, so a tooltip 80 wide starts at 125 - 40 = 85.
    int x = anchorRect.center().x() + 1 - w / 2;
    x = std::max(x, windowFrame.left() + windowMargin);
    // Applied last, so the right margin wins when the text is too wide for both. For a window from
    // 0 to 199 and a tooltip 80 wide, x is at most 116.
    x = std::min(windowFrame.right() + 1 - w - windowMargin, x);
    const int y = anchorRect.bottom() + 1 + gap; // below the anchor; never moved up
    setGeometry(x, y, w, h);

    if (QWindow *handle = windowHandle()) {
        if (QWindow *parent = anchor->window()->windowHandle())
            handle->setTransientParent(parent);
    }
    QWidget::show();
    raise();
    update();
}

void ChromeTooltipWindow::hide(QWidget *anchor)
{
    // The null test is needed because m_anchor is null when nothing is shown, and a null argument
    // would otherwise match it.
    if (m_anchor != anchor || !anchor)
        return;
    disconnect(m_anchorGone);
    m_anchor = nullptr;
    m_text.clear();
    QWidget::hide();
}

void ChromeTooltipWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5); // stroke inside
    QPainterPath shape;
    shape.addRoundedRect(bounds, 6, 6);
    p.fillPath(shape, m_fill);
    p.setPen(QPen(m_border, 1));
    p.drawPath(shape);
    p.setFont(tooltipFont());
    p.setPen(m_textColor);
    p.drawText(rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter | Qt::TextSingleLine,
               m_text);
}

ChromeTooltipAnchor::ChromeTooltipAnchor(QWidget *anchor, Theme &theme)
    : QObject(anchor)
    , m_anchor(anchor)
    , m_theme(theme)
{}

ChromeTooltipAnchor::~ChromeTooltipAnchor()
{
    // When the anchor widget itself goes, the tooltip window has already hidden.
    if (m_anchor)
        ChromeTooltipWindow::shared().hide(m_anchor);
}

void ChromeTooltipAnchor::setText(const QString &text)
{
    m_text = text;
    // Several changes in one turn queue several calls, but each reads the latest text and show()
    // ignores the repeats.
    if (m_shown)
        QTimer::singleShot(0, this, &ChromeTooltipAnchor::showIfStillWanted);
}

void ChromeTooltipAnchor::setShown(bool shown)
{
    m_shown = shown;
    if (!shown) {
        ChromeTooltipWindow::shared().hide(m_anchor);
        return;
    }
    QTimer::singleShot(0, this, &ChromeTooltipAnchor::showIfStillWanted);
}

void ChromeTooltipAnchor::showIfStillWanted()
{
    // Both are tested again because the request may have been withdrawn, or the anchor destroyed,
    // since the timer was queued.
    if (m_shown && m_anchor)
        ChromeTooltipWindow::shared().show(m_text, m_theme, m_anchor);
}

} // namespace bramblet
