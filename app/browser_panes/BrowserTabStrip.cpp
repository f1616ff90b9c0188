/*
 * Shows browser tabs as a row of child widgets and passes what the user asks for to service
 * callbacks, any of which may be unset. setTabs() takes a new list, matches the cells to it and
 * calls refresh(), which reads each tab's record and load state. Cells handle their own painting
 * and mouse events, but the hovered, dragged and drop-target ids live in the strip, so a change
 * there repaints all cells. A reorder is requested as soon as a drag enters another cell, and the
 * strip shows the new order once setTabs() brings it.
 */
#include "browser_panes/BrowserTabStrip.h"

#include "model/Json.h"
#include "ui/PaneButtonFrame.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QActionGroup>
#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>

namespace bramblet {

namespace {

constexpr int leadingPadding = 14;
constexpr int trailingPadding = 8;
constexpr int itemSpacing = 7;
constexpr int iconSide = 14;
constexpr int closeSide = 16;
// Caps the title's share of the cell width in pixels; a wider title is elided and shown in full as
// a tooltip.
constexpr int titleMaxWidth = 120;
const QString dragPrefix = QStringLiteral("browser-tab:");

// The order here is the order of the Sleep submenu. A value missing from this list would have no
// entry to show as checked.
const BrowserSession::TabSleep sleepChoices[] = {
    BrowserSession::TabSleep::useDefault,     BrowserSession::TabSleep::after5Minutes,
    BrowserSession::TabSleep::after15Minutes, BrowserSession::TabSleep::after30Minutes,
    BrowserSession::TabSleep::after1Hour,     BrowserSession::TabSleep::after2Hours,
    BrowserSession::TabSleep::never,
};

QAction *addEntry(QMenu *menu, const QString &text, const QString &symbol, const QColor &color)
{
    QAction *action = menu->addAction(text);
    action->setIcon(QIcon(SymbolIcon::pixmap(symbol, 16, color, menu->devicePixelRatioF())));
    return action;
}

} // namespace

BrowserTabStrip::BrowserTabStrip(Theme &theme, BrowserTabStripServices services, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("browserTabStrip"));
    setFixedHeight(stripHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(4);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row is stretched to the viewport when the tabs need less room; the stretch at its end
    // then takes the spare width and keeps the cells to the left.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget(m_scroll);
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    // The scroll area fills its widget's background; the strip's own colour shows through.
    m_row->setAutoFillBackground(false);
    auto *plus = new PaneIconButton(theme, QStringLiteral("plus"), std::nullopt, false, true, 26,
                                    QStringLiteral("New tab"), this);
    plus->setObjectName(QStringLiteral("browserNewTab"));
    connect(plus, &QAbstractButton::clicked, this, &BrowserTabStrip::newTab);
    m_newTab = plus;
    row->addWidget(m_scroll, 1);
    row->addWidget(plus);
    theme.repaintOnChange(this);
}

QString BrowserTabStrip::tabTitle(const std::optional<BrowserSession> &session)
{
    if (!session) {
        return QStringLiteral("Tab");
    }
    if (!session->title.isEmpty()) {
        return session->title;
    }
    // An address without a host, such as about:blank, falls through and is shown whole.
    const QUrl url(session->url);
    if (url.isValid() && !url.host().isEmpty()) {
        // port() is -1 when the address names no port, and the host then stands alone; host
        // localhost with port 3000 gives "localhost:3000".
        return url.port() >= 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
    }
    if (!session->url.isEmpty()) {
        return session->url;
    }
    return QStringLiteral("Tab");
}

void BrowserTabStrip::setTabs(const BrowserTabsState &tabs)
{
    m_tabs = tabs;
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (!tabs.tabs.contains(it.key())) {
            if (m_dragged == it.key()) {
                // The dragged tab left the strip: the drag's source goes with the drag.
                it.value()->hide();
                // Only the deletion waits for the event loop. The cell leaves the map below and is
                // not added to the layout again, so nothing looks it up any more.
                it.value()->deleteLater();
            } else {
                delete it.value();
            }
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    // Each listed id must have its cell before refresh() runs, because the pointers looked up
    // there are used without a test.
    for (const QUuid &id : tabs.tabs) {
        if (!m_cells.contains(id)) {
            m_cells.insert(id, new BrowserTabCell(*this, id, m_row));
        }
    }
    // The layout follows the list's order; cells themselves stay.
    while (m_rowLayout->count() > 0) {
        // takeAt() hands over the layout item, which must be deleted here; the widget it refers to
        // is not deleted with it. The old stretch goes too, so a new one is added after the cells.
        delete m_rowLayout->takeAt(0);
    }
    for (const QUuid &id : tabs.tabs) {
        m_rowLayout->addWidget(m_cells.value(id));
    }
    m_rowLayout->addStretch(1);
    refresh();
}

void BrowserTabStrip::refresh()
{
    for (const QUuid &id : m_tabs.tabs) {
        BrowserTabCell *cell = m_cells.value(id);
        const std::optional<BrowserSession> session = m_services.session ? m_services.session(id) : std::nullopt;
        // Without an isLoaded service each tab counts as loaded, so no cell shows the moon.
        cell->update(session, !m_services.isLoaded || m_services.isLoaded(id));
    }
    // Cell widths depend on the titles just read, so sizes cached by the layout are dropped.
    m_rowLayout->invalidate();
}

QList<BrowserTabCell *> BrowserTabStrip::cells() const
{
    // The hash has no order of its own, so the tab list gives it.
    QList<BrowserTabCell *> list;
    for (const QUuid &id : m_tabs.tabs) {
        list.append(m_cells.value(id));
    }
    return list;
}

void BrowserTabStrip::newTab()
{
    // A new tab starts from the front tab's address and project; if the front tab has no record,
    // the button does nothing.
    const std::optional<BrowserSession> front =
        m_services.session ? m_services.session(m_tabs.activeTabId) : std::nullopt;
    if (front && m_services.addTab) {
        m_services.addTab(front->url, front->projectId);
    }
}

QMenu *BrowserTabStrip::buildContextMenu(const QUuid &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QColor symbol = m_theme.text();
    // Skips a service that is unset, so the entries need no test of their own.
    const auto call = [](const auto &f, auto... args) {
        if (f) {
            f(args...);
        }
    };
    // The menu belongs to `parent`, which may outlive the strip, so the entries go through a
    // guarded pointer instead of `this`.
    QPointer<BrowserTabStrip> self(this);
    connect(addEntry(menu, QStringLiteral("Activate"), QStringLiteral("checkmark.circle"), symbol), &QAction::triggered,
            menu, [self, id, call] {
                if (self) {
                    call(self->m_services.activate, id);
                }
            });
    connect(addEntry(menu, QStringLiteral("Move to Split"), QStringLiteral("rectangle.split.2x1"), symbol),
            &QAction::triggered, menu, [self, id, call] {
                if (self) {
                    call(self->m_services.moveToSplit, id);
                }
            });
    if (m_services.addSendMenus) {
        m_services.addSendMenus(menu, id);
    }
    // Without a record there is no address to duplicate and no sleep choice to show, so those
    // entries are left out; activating, splitting and closing need only the id.
    const std::optional<BrowserSession> session = m_services.session ? m_services.session(id) : std::nullopt;
    if (session) {
        // The address and project are copied now, so a page load while the menu is open does not
        // change what is duplicated.
        connect(addEntry(menu, QStringLiteral("Duplicate Tab"), QStringLiteral("plus.square.on.square"), symbol),
                &QAction::triggered, menu, [self, url = session->url, project = session->projectId, call] {
                    if (self) {
                        call(self->m_services.addTab, url, project);
                    }
                });
        menu->addSeparator();
        QAction *sleep = addEntry(menu, QStringLiteral("Sleep Now"), QStringLiteral("moon.zzz"), symbol);
        // The front tab cannot be put to sleep from here.
        sleep->setEnabled(id != m_tabs.activeTabId);
        connect(sleep, &QAction::triggered, menu, [self, id, call] {
            if (self) {
                call(self->m_services.sleepNow, id);
            }
        });
        QMenu *choices = menu->addMenu(QStringLiteral("Sleep"));
        choices->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("moon"), 16, symbol, menu->devicePixelRatioF())));
        auto *group = new QActionGroup(choices);
        for (const BrowserSession::TabSleep choice : sleepChoices) {
            QAction *entry = choices->addAction(m_services.sleepLabel ? m_services.sleepLabel(choice)
                                                                      : BrowserSession::label(choice, false, 0));
            entry->setCheckable(true);
            entry->setChecked(choice == session->sleep);
            group->addAction(entry);
            connect(entry, &QAction::triggered, menu, [self, id, choice, current = session->sleep, call] {
                // The entry already checked stores nothing new.
                if (self && choice != current) {
                    call(self->m_services.setSleep, id, choice);
                }
            });
        }
    }
    menu->addSeparator();
    connect(addEntry(menu, QStringLiteral("Close Tab"), QStringLiteral("xmark"), symbol), &QAction::triggered, menu,
            [self, id, call] {
                if (self) {
                    call(self->m_services.close, id);
                }
            });
    connect(addEntry(menu, QStringLiteral("Close Other Tabs"), QStringLiteral("xmark.square"), symbol),
            &QAction::triggered, menu, [self, id, call] {
                if (!self) {
                    return;
                }
                // Works on a copy because a close may come back through setTabs() and replace
                // m_tabs in the middle of the loop.
                const QList<QUuid> others = self->m_tabs.tabs;
                for (const QUuid &other : others) {
                    if (other != id) {
                        call(self->m_services.close, other);
                    }
                }
            });
    return menu;
}

void BrowserTabStrip::dragStarted(const QUuid &id)
{
    m_dragged = id;
    updateCells();
}

void BrowserTabStrip::dragEntered(const QUuid &target)
{
    // m_dragged is set only by a cell of this strip, so a drag begun elsewhere asks for no reorder
    // here, nor does a drag over its own cell.
    if (!m_dragged || *m_dragged == target) {
        return;
    }
    // The index is the target's place in the current list with the dragged tab still counted:
    // dragging A onto C in A, B, C asks for index 2.
    const qsizetype index = m_tabs.tabs.indexOf(target);
    if (index < 0) {
        return;
    }
    m_dropTarget = target;
    updateCells();
    if (m_services.reorder) {
        m_services.reorder(*m_dragged, int(index));
    }
}

void BrowserTabStrip::dragLeft(const QUuid &target)
{
    // Cleared only while this cell is still the target, so a late leave cannot wipe the mark of a
    // cell entered since.
    if (m_dropTarget == target) {
        m_dropTarget.reset();
        updateCells();
    }
}

void BrowserTabStrip::dropped()
{
    // Runs from the drop event and again when the drag's exec() returns; the second call finds
    // nothing left to clear.
    m_dragged.reset();
    m_dropTarget.reset();
    updateCells();
}

void BrowserTabStrip::hoverChanged(const QUuid &id, bool inside)
{
    if (inside) {
        m_hovered = id;
    } else if (m_hovered == id) {
        m_hovered.reset();
    }
    updateCells();
}

void BrowserTabStrip::updateCells()
{
    for (BrowserTabCell *cell : std::as_const(m_cells)) {
        // The qualified name is needed because BrowserTabCell::update(session, loaded) hides the
        // inherited update().
        cell->QWidget::update();
    }
}

void BrowserTabStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.paneHeader());
}

// ---- cells ------------------------------------------------------------------------------------

BrowserTabCell::BrowserTabCell(BrowserTabStrip &strip, const QUuid &id, QWidget *parent)
    : QWidget(parent)
    , m_strip(strip)
    , m_id(id)
{
    setObjectName(QStringLiteral("browserTab"));
    setAcceptDrops(true);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The fixed width policy holds a cell at its sizeHint(), so too many tabs overflow into the
    // scroll area instead of being squeezed.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

bool BrowserTabCell::isActive() const
{
    return m_strip.tabs().activeTabId == m_id;
}

QFont BrowserTabCell::titleFont() const
{
    // Painting, sizeHint() and the tooltip test all measure with this font; if they differed,
    // titles would be cut without need or lack their tooltip.
    QFont f = font();
    f.setPointSizeF(12.5);
    return f;
}

void BrowserTabCell::update(const std::optional<BrowserSession> &session, bool loaded)
{
    m_title = BrowserTabStrip::tabTitle(session);
    m_url = session ? session->url : QString();
    // The front tab is never drawn asleep.
    m_asleep = !isActive() && !loaded;
    // Tooltips are chosen in event() by pointer position, so the widget's own text stays empty.
    setToolTip(QString());
    // A new title changes sizeHint(), and the layout has to be told.
    updateGeometry();
    QWidget::update();
}

QSize BrowserTabCell::sizeHint() const
{
    // One pixel more than the advance: rounding must not cut a title that fits.
    const int title = std::min(titleMaxWidth, QFontMetrics(titleFont(), this).horizontalAdvance(m_title) + 1);
    // The fixed parts add up to 66 pixels. A title with an advance of 50 gives 66 + 51 = 117, and
    // a long one stops at 66 + 120 = 186.
    return {leadingPadding + iconSide + itemSpacing + title + itemSpacing + closeSide + trailingPadding,
            BrowserTabStrip::stripHeight};
}

QRect BrowserTabCell::closeRect() const
{
    // In a cell 117 wide and 32 high the button starts at x 93, y 8, which leaves the trailing 8
    // pixels free.
    return {width() - trailingPadding - closeSide, (height() - closeSide) / 2, closeSide, closeSide};
}

void BrowserTabCell::paintEvent(QPaintEvent *)
{
    const Theme &theme = m_strip.theme();
    const bool active = isActive();
    const bool hovered = m_strip.hoveredTabId() == m_id;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_strip.draggedTabId() == m_id) {
        // The opacity stays in force for the drawing that follows, so the whole cell of the
        // dragged tab looks faded.
        painter.setOpacity(0.3);
    }
    if (active) {
        painter.fillRect(rect(), theme.control());
    } else if (hovered) {
        painter.fillRect(rect(), theme.hover());
    }
    const QRectF icon(leadingPadding, (height() - iconSide) / 2.0, iconSide, iconSide);
    SymbolIcon::paint(painter, icon, iconName(), active ? BrowserTabStrip::brandColor : theme.textTertiary());
    const QFont font = titleFont();
    painter.setFont(font);
    painter.setPen(active || hovered ? theme.textStrong() : theme.textSecondary());
    const int titleLeft = leadingPadding + iconSide + itemSpacing;
    // Room for the close button is kept even while it is not drawn, so the title does not shift or
    // shorten on hover. At width 117 the title gets 93 - 7 - 35 = 51 pixels, just what sizeHint()
    // allowed.
    const QRect titleRect(titleLeft, 0, closeRect().left() - itemSpacing - titleLeft, height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_title, Qt::ElideRight, titleRect.width()));
    // The tooltip and mousePressEvent() test this same condition; keep the three alike, or an
    // undrawn button would react.
    if (active || hovered) {
        SymbolIcon::paint(painter, QRectF(closeRect()).adjusted(3.5, 3.5, -3.5, -3.5), QStringLiteral("xmark"),
                          theme.textSecondary());
    }
    if (active) {
        painter.fillRect(QRectF(0, height() - 2, width(), 2), BrowserTabStrip::brandColor);
    }
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), theme.hairline());
    if (m_strip.dropTargetTabId() == m_id) {
        painter.setOpacity(1);
        painter.setPen(QPen(BrowserTabStrip::brandColor, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The pen is 1.5 wide and centred on its line, so an inset of 0.75 keeps the whole outline
        // inside the cell.
        painter.drawRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

bool BrowserTabCell::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString text;
        // The first match wins: the close button, then the icon area of a sleeping tab (the left
        // 14 + 14 + 7 = 35 pixels), then a title too wide for its cell.
        if ((isActive() || m_strip.hoveredTabId() == m_id) && closeRect().contains(help->pos())) {
            text = QStringLiteral("Close tab");
        } else if (m_asleep && QRect(0, 0, leadingPadding + iconSide + itemSpacing, height()).contains(help->pos())) {
            text = QStringLiteral("Asleep: the page is unloaded and loads again when the tab is selected");
        } else if (m_title.size() > 0 && QFontMetrics(titleFont(), this).horizontalAdvance(m_title) > titleMaxWidth) {
            text = m_title;
        }
        if (text.isEmpty()) {
            // Moving to a spot without a text also takes away a tip still showing from another
            // part of the cell.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void BrowserTabCell::enterEvent(QEnterEvent *event)
{
    m_strip.hoverChanged(m_id, true);
    QWidget::enterEvent(event);
}

void BrowserTabCell::leaveEvent(QEvent *event)
{
    m_strip.hoverChanged(m_id, false);
    QWidget::leaveEvent(event);
}

void BrowserTabCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A set m_pressAt means a left press is under way; the action itself waits for the release, as
    // the press may turn into a drag.
    m_pressAt = event->position().toPoint();
    // The close button is there (and takes the click) only while it is drawn.
    m_pressOnClose = (isActive() || m_strip.hoveredTabId() == m_id) && closeRect().contains(*m_pressAt);
}

void BrowserTabCell::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking is on, so moves arrive without a button held too. The distance is the sum of
    // both axes: 6 across and 5 down make 11, enough for Qt's default of 10.
    if (!m_pressAt || m_pressOnClose || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // Ends the press, so that later moves start no second drag and a release does not activate the
    // tab.
    m_pressAt.reset();
    // exec() below runs an event loop in which setTabs() may remove this cell, so what follows it
    // uses this local pointer and no member.
    QPointer<BrowserTabStrip> strip(&m_strip);
    strip->dragStarted(m_id);
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setText(dragPrefix + json::uuidText(m_id));
    drag->setMimeData(data);
    // grab() paints through paintEvent(), and dragStarted() has already marked the cell, so the
    // drag picture is faded as well.
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
    // A drag that ended anywhere but on a cell leaves no faded cell behind.
    if (strip) {
        strip->dropped();
    }
}

void BrowserTabCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool onClose = m_pressOnClose && closeRect().contains(event->position().toPoint());
    const bool wasOnClose = m_pressOnClose;
    // The press is cleared before a service runs, because the service may lead to setTabs() and
    // the end of this cell.
    m_pressAt.reset();
    m_pressOnClose = false;
    const auto &services = m_strip.services();
    // Closing needs both press and release on the button. A press there that slides off does
    // nothing, while a press elsewhere activates the tab if released anywhere inside the cell.
    if (onClose) {
        if (services.close) {
            services.close(m_id);
        }
    } else if (!wasOnClose && rect().contains(event->position().toPoint()) && services.activate) {
        services.activate(m_id);
    }
}

void BrowserTabCell::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = m_strip.buildContextMenu(m_id, this);
    // popup() returns at once, so the menu has to delete itself on closing; as a child of the cell
    // it also goes if the cell is removed first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void BrowserTabCell::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText()) {
        return;
    }
    event->setDropAction(Qt::MoveAction);
    // Qt sends the later move and drop events only to a widget that accepted the enter event.
    event->accept();
    m_strip.dragEntered(m_id);
}

void BrowserTabCell::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void BrowserTabCell::dragLeaveEvent(QDragLeaveEvent *)
{
    m_strip.dragLeft(m_id);
}

void BrowserTabCell::dropEvent(QDropEvent *event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The reorder was already asked for on entering the cell, so the drop only clears the marks.
    m_strip.dropped();
}

} // namespace bramblet
