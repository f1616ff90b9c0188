/*
 * Builds the small widgets the job pages are put together from and paints those with a look of
 * their own. Each factory function returns a new widget owned by the parent passed in or, without
 * one, by the caller. The painted widgets hold a reference to the Theme and read its colours
 * inside paintEvent, so the Theme must outlive them and a theme change needs no more than a
 * repaint. Hover, selection and focus reach the painting as state that event handlers set before
 * they call update().
 */
#include "job_views/JobPageKit.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>

namespace bramblet {

// Hands back a function instead of a colour, so a label can ask again when the theme changes.
// textTertiary leaves the switch by its break and shares the last return, which also covers a
// value outside the enum.
ThemedLabel::ColorRole jobRoleColor(JobTextRole role)
{
    switch (role) {
    case JobTextRole::textStrong:
        return [](const Theme &t) { return t.textStrong(); };
    case JobTextRole::text:
        return [](const Theme &t) { return t.text(); };
    case JobTextRole::textSecondary:
        return [](const Theme &t) { return t.textSecondary(); };
    case JobTextRole::textTertiary:
        break;
    }
    return [](const Theme &t) { return t.textTertiary(); };
}

// Resolves the colour at once, unlike jobRoleColor, so a caller that keeps the result has to ask
// again after a theme change.
QColor jobMarkColor(const Theme &theme, JobMarkColor color)
{
    switch (color) {
    case JobMarkColor::amber:
        return theme.fixed(FixedColor::warningAmber);
    case JobMarkColor::red:
        return theme.fixed(FixedColor::errorRed);
    case JobMarkColor::orange:
        return theme.fixed(FixedColor::warningOrange);
    case JobMarkColor::green:
        return theme.fixed(FixedColor::successGreen);
    case JobMarkColor::accent:
        return theme.accent();
    case JobMarkColor::secondary:
        break;
    }
    return theme.textSecondary();
}

ThemedLabel *jobLabel(Theme &theme, const QString &text, int pixelSize, QFont::Weight weight,
                      ThemedLabel::ColorRole color, bool wraps, QWidget *parent)
{
    // The label starts empty because QLabel guesses the format by default: a text such as
    // "<b>x</b>" has to arrive after Qt::PlainText is set, or it could be taken for markup.
    auto *label = new ThemedLabel(theme, QString(), systemFont(pixelSize, weight), std::move(color), parent);
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setText(text);
    if (wraps)
        label->setWrapping(true);
    return label;
}

namespace {

// Draws its one line cut at the end to the width it gets.
class ElidedLabel : public ThemedLabel {
public:
    // Two texts are kept: m_full is the whole string and never changes, while the label's own
    // text() holds whatever part of it fits at the moment.
    ElidedLabel(Theme &theme, const QString &text, const QFont &font, ColorRole color, QWidget *parent)
        : ThemedLabel(theme, QString(), font, std::move(color), parent)
        , m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setToolTip(QString());
        setMinimumWidth(24);
        // Ignored lets a layout make the label narrower than its hint and also give it spare
        // width; otherwise a long text would push its row wider instead of being cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        // Measures m_full rather than text(), since a hint taken from the cut text would shrink
        // with it. A text 100 pixels wide without margins gives a hint of 102.
        return {fontMetrics().horizontalAdvance(m_full) + 2 + margins.left() + margins.right(),
                fontMetrics().height() + margins.top() + margins.bottom()};
    }
    QSize minimumSizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return {24, fontMetrics().height() + margins.top() + margins.bottom()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        ThemedLabel::resizeEvent(event);
        // Each resize cuts m_full afresh, so widening the label brings letters back. The
        // comparison below spares a new layout pass when the cut comes out the same.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
        if (shown != text())
            setText(shown);
    }

private:
    QString m_full;
};

} // namespace

ThemedLabel *jobElidedLabel(Theme &theme, const QString &text, int pixelSize, QFont::Weight weight,
                            ThemedLabel::ColorRole color, QWidget *parent)
{
    return new ElidedLabel(theme, text, systemFont(pixelSize, weight), std::move(color), parent);
}

namespace {

// Works as an event filter, so a widget needs no subclass to get such a tooltip, and as a child of
// that widget, so the two are destroyed together.
class LazyToolTip : public QObject {
public:
    LazyToolTip(QWidget *widget, std::function<QString()> text)
        : QObject(widget)
        , m_text(std::move(text))
    {
        setObjectName(QStringLiteral("jobLazyToolTip"));
        widget->installEventFilter(this);
    }
    QString text() const { return m_text ? m_text() : QString(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            // The filter is installed on a single QWidget, which is what makes this cast valid.
            // The text is produced here, at the moment it is asked for; an empty one hides a tip
            // that may still be on screen.
            auto *widget = static_cast<QWidget *>(watched);
            const QString shown = text();
            if (shown.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), shown, widget);
            // Consuming the event keeps the widget from answering it with its own toolTip() too.
            return true;
        }
        return false;
    }

private:
    std::function<QString()> m_text;
};

} // namespace

void setJobLazyToolTip(QWidget *widget, std::function<QString()> text)
{
    new LazyToolTip(widget, std::move(text));
}

QString jobLazyToolTip(const QWidget *widget)
{
    // The helper is a direct child, so no deeper search is needed. LazyToolTip has no Q_OBJECT,
    // hence dynamic_cast in place of qobject_cast.
    for (const QObject *child : widget->children()) {
        if (const auto *tip = dynamic_cast<const LazyToolTip *>(child))
            return tip->text();
    }
    return {};
}

QScrollArea *jobScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    // The content follows the width of the viewport. As the horizontal bar is off, content with a
    // larger minimum width would have its right edge out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void setJobScrollContent(QScrollArea *scroll, QWidget *content)
{
    // The order matters: setWidget switches the content's fill on, so clearing it beforehand would
    // be undone. The scroll area takes ownership of the content and deletes the one it held
    // before.
    scroll->setWidget(content);
    // The scroll area fills its content by default; the page's own fill shows instead.
    content->setAutoFillBackground(false);
}

namespace {

class Rule : public QWidget {
public:
    Rule(Theme &theme, Qt::Orientation orientation, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        // Only the thickness is fixed; the length is left to the layout around the rule.
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

} // namespace

QWidget *jobRule(Theme &theme, Qt::Orientation orientation, QWidget *parent)
{
    return new Rule(theme, orientation, parent);
}

JobClickableRow::JobClickableRow(Theme &theme, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_radius(radius)
{
    setAttribute(Qt::WA_Hover);
    // Tab can reach the row, but a click does not take the focus away from where it was.
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    theme.repaintOnChange(this);
}

void JobClickableRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void JobClickableRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    // Selection wins over hover, and with neither the optional stays empty, so whatever lies
    // behind the row shows through.
    std::optional<QColor> fill;
    if (m_selected)
        fill = m_theme.selection();
    else if (m_hovered)
        fill = m_theme.hover();
    if (fill) {
        QPainterPath path;
        path.addRoundedRect(area, m_radius, m_radius);
        painter.fillPath(path, *fill);
    }
    // The ring is inset by one pixel on each side so that its stroke stays inside the widget: a
    // row of 200 by 30 gets a ring rectangle of 198 by 28.
    if (m_keyboardFocus)
        paintFocusRing(painter, area.adjusted(1, 1, -1, -1), m_radius, m_theme.accent());
}

void JobClickableRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void JobClickableRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void JobClickableRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A click counts on release, and only inside the row, so dragging off before letting go
    // cancels it. Returning without the base call keeps the event accepted; QWidget would ignore
    // it and pass it on to the parent.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void JobClickableRow::keyPressEvent(QKeyEvent *event)
{
    // With Ctrl or Shift held the key goes to QWidget instead, which ignores it so that a parent
    // can still use it as a shortcut.
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void JobClickableRow::contextMenuEvent(QContextMenuEvent *event)
{
    // Without a handler the base class ignores the event, and a parent gets the chance to show its
    // own menu.
    if (onContextMenu) {
        onContextMenu(event->globalPos());
        return;
    }
    QWidget::contextMenuEvent(event);
}

void JobClickableRow::focusInEvent(QFocusEvent *event)
{
    // Only focus that arrives by Tab or Shift+Tab shows the ring; focus given by code or by the
    // window becoming active again does not.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void JobClickableRow::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

JobMoreButton::JobMoreButton(Theme &theme, const QString &name, int width, std::function<void(QMenu &)> fill,
                             QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_fill(std::move(fill))
{
    setFixedSize(width, 22);
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    setAttribute(Qt::WA_Hover);
    setToolTip(name);
    setAccessibleName(name);
    theme.repaintOnChange(this);
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu *menu = makeMenu(this);
        // Every click builds a new menu as a child of the button, so closed ones would pile up
        // without this. m_open is a QPointer and turns null by itself once the menu is deleted.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        m_open = menu;
        // popup() returns at once, unlike exec(), so the click handler ends while the menu is
        // still open. The point is the button's lower left corner.
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

QMenu *JobMoreButton::openMenu() const
{
    return m_open;
}

QMenu *JobMoreButton::makeMenu(QWidget *parent) const
{
    // With a null parent nothing else deletes the menu, so the caller must. Without a fill
    // function it comes back empty.
    auto *menu = new QMenu(parent);
    if (m_fill)
        m_fill(*menu);
    return menu;
}

void JobMoreButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : contentOpacity(this));
    if (underMouse() && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.hover());
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(m_theme.textSecondary());
    // QRectF gives the true middle, where the integer QRect would round it. A button 26 wide and
    // 22 high has its centre at (13, 11) and its dots at x 8.5, 13 and 17.5.
    const QPointF c = QRectF(rect()).center();
    for (const qreal dx : {-4.5, 0.0, 4.5})
        p.drawEllipse(c + QPointF(dx, 0), 1.35, 1.35);
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 5, m_theme.accent());
}

JobSplitButton::JobSplitButton(Theme &theme, const QString &title, bool prominent, QWidget *parent)
    : QToolButton(parent)
    , m_theme(theme)
    , m_prominent(prominent)
{
    setText(title);
    setPopupMode(QToolButton::MenuButtonPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFont(systemFont(12, QFont::Medium));
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events come only while a mouse button is held, and m_hoverPart would
    // not follow a plain hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHoverCursor(this);
    theme.repaintOnChange(this);
}

QSize JobSplitButton::sizeHint() const
{
    // Ten pixels of padding on each side of the label plus the menu part: a label of 60 gives 60 +
    // 20 + 20 = 100 wide.
    const int label = QFontMetrics(font()).horizontalAdvance(text());
    return {label + 2 * 10 + menuWidth, 26};
}

void JobSplitButton::mouseMoveEvent(QMouseEvent *event)
{
    // In a button 100 wide the menu part starts at x = 80, so 79 still counts as the label.
    // Repainting happens only when the pointer crosses that border.
    const int part = event->position().x() >= width() - menuWidth ? 2 : 1;
    if (part != m_hoverPart) {
        m_hoverPart = part;
        update();
    }
    QToolButton::mouseMoveEvent(event);
}

void JobSplitButton::leaveEvent(QEvent *event)
{
    m_hoverPart = 0;
    update();
    QToolButton::leaveEvent(event);
}

void JobSplitButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    p.setOpacity(!enabled ? contentOpacity(this) : (isDown() ? 0.8 : 1.0));
    const QRectF body(rect());
    const QColor fill = m_prominent ? m_theme.accent() : m_theme.control();
    paintRoundedFrame(p, body, 6, fill, m_prominent ? std::nullopt : std::optional<QColor>(m_theme.hairline()));
    const int split = width() - menuWidth;
    if (enabled && m_hoverPart != 0 && underMouse()) {
        // Only the part under the pointer lights up, so it reads which half a click takes.
        p.save();
        // The highlight is drawn as the full rounded body and clipped to one half, which keeps the
        // outer corners round and the edge at the divider straight. The restore below lifts the
        // clip before the label and chevron are drawn.
        p.setClipRect(m_hoverPart == 2 ? QRect(split, 0, menuWidth, height()) : QRect(0, 0, split, height()));
        const QColor lit = m_prominent ? withOpacity(m_theme.onAccent(), 0.15) : m_theme.hover();
        paintRoundedFrame(p, body, 6, lit);
        p.restore();
    }
    const QColor label = m_prominent ? m_theme.onAccent() : m_theme.text();
    p.setPen(label);
    p.setFont(font());
    // Centred in the label part alone, so the text does not drift towards the chevron.
    p.drawText(QRect(0, 0, split, height()), Qt::AlignCenter, text());
    paintHairline(p, QRectF(split, 6, 1, height() - 12),
                  m_prominent ? withOpacity(m_theme.onAccent(), 0.4) : m_theme.hairline());
    QPen chevron(m_prominent ? m_theme.onAccent() : m_theme.textSecondary(), 1.4);
    chevron.setCapStyle(Qt::RoundCap);
    chevron.setJoinStyle(Qt::RoundJoin);
    p.setPen(chevron);
    p.setBrush(Qt::NoBrush);
    // In a button of 100 by 26 the centre is (90, 13.5), and the line runs from (86.5, 11.75) down
    // to (90, 15.25) and up to (93.5, 11.75).
    const QPointF c(split + menuWidth / 2.0, height() / 2.0 + 0.5);
    p.drawPolyline(QList<QPointF>{c + QPointF(-3.5, -1.75), c + QPointF(0, 1.75), c + QPointF(3.5, -1.75)});
    if (showsFocusRing(this))
        paintFocusRing(p, body, 6, m_theme.accent(),
                       m_prominent ? std::optional<QColor>(m_theme.onAccent()) : std::nullopt);
}

} // namespace bramblet
