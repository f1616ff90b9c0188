/*
 * Paints a frameless dialog with its own hairline edge and darkens the window behind it while it
 * is shown. Showing the sheet creates a backdrop as a child of the parent window; hiding or
 * destroying the sheet deletes it. The backdrop watches that window through an event filter to
 * match its size and stay on top. The sheet refers to it by a QPointer, which turns null whichever
 * side deletes it.
 */
#include "ui/SheetWindow.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QPainter>

namespace bramblet {

namespace {

// The border colour as it shows over the sheet's own background, opaque: the edge stays the same
// over whatever lies behind the window.
QColor opaqueOver(const QColor &top, const QColor &bottom)
{
    // Alpha blending per channel: black at alpha 0.2 over white gives 0 * 0.2 + 1 * 0.8 = 0.8.
    // Leaving out fromRgbF's alpha argument makes the result opaque.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

} // namespace

SheetBackdrop::SheetBackdrop(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("sheetBackdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
}

// The raise is queued because ChildAdded can arrive while the new child is still being
// constructed. The event is then passed on, so the window still handles it.
bool SheetBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded) {
        // Views added to the window later still lie under the backdrop.
        QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void SheetBackdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // 0.3 * 255 is 76.5, which rounds to an alpha of 77.
    p.fillRect(rect(), QColor(0, 0, 0, qRound(dimming * 255)));
}

SheetWindow::SheetWindow(const Theme &theme, QColor background, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent != nullptr ? parent->window() : nullptr, flags | Qt::FramelessWindowHint)
    , m_background(background)
    , m_border(opaqueOver(theme.popoverBorder(), background))
{
    setObjectName(QStringLiteral("sheetWindow"));
    setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    setPalette(p);
}

SheetWindow::~SheetWindow()
{
    // The backdrop is a child of the window behind, so destroying the sheet alone would leave that
    // window dimmed.
    delete m_backdrop.data();
}

void SheetWindow::setDimsWindowBehind(bool dims)
{
    // Kept even while the sheet is hidden, since showEvent applies it later. The null check below
    // keeps repeated calls from stacking a second backdrop.
    m_dims = dims;
    if (!dims) {
        delete m_backdrop.data();
    } else if (isVisible() && !m_backdrop && parentWidget() != nullptr) {
        m_backdrop = new SheetBackdrop(parentWidget()->window());
        m_backdrop->show();
    }
}

void SheetWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setDimsWindowBehind(m_dims);
}

void SheetWindow::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    delete m_backdrop.data();
}

void SheetWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // Inside the window's bounds, one device pixel wide on every edge.
    const QRectF r(rect());
    const qreal w = hairlineWidth(p);
    paintHairline(p, QRectF(r.left(), r.top(), r.width(), w), m_border);
    // QRectF's bottom and right are the true edges, unlike QRect's, so subtracting the line width
    // keeps the line inside.
    paintHairline(p, QRectF(r.left(), r.bottom() - w, r.width(), w), m_border);
    paintHairline(p, QRectF(r.left(), r.top(), w, r.height()), m_border);
    paintHairline(p, QRectF(r.right() - w, r.top(), w, r.height()), m_border);
}

} // namespace bramblet
