/*
 * Shows the links of one service or one workspace as a row of chips that can be clicked, dragged
 * and dropped on. Whether m_workspaceId is set decides where links are read from and how they are
 * opened, edited, removed and moved. Changes are written to the workspace store, not to the chips;
 * the store's signal then leads to rebuild() if the links differ from m_shown. Drag, drop and
 * flash marks are kept in the bar as link ids that chips look up while painting, so they outlast a
 * rebuild. Adding a link uses a popover, editing one a sheet.
 */
#include "layout/sheets/ProjectLinksBar.h"

#include "layout/StateBindings.h"
#include "layout/sheets/EditProjectLinksSheet.h"
#include "layout/sheets/ProjectDialogPresenter.h"
#include "layout/sheets/SheetPresentation.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/FlowLayout.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PopoverPlacement.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QApplication>
#include <QDrag>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

constexpr int chipRadius = 4;
// The chip's size, its painting and its drag preview are worked out separately and agree through
// these shared values.
constexpr int chipGap = 4;
constexpr int globeSide = 11;

// Measuring and drawing both take the font from here; with two different fonts the label would be
// cut off or leave a gap.
QFont chipFont()
{
    return systemFont(11, QFont::Medium);
}

// The "+" at the end of the row: a 20-pixel circle.
class AddLinkButton : public QAbstractButton {
public:
    AddLinkButton(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Add project link"));
        setAccessibleName(QStringLiteral("Add project link"));
        setObjectName(QStringLiteral("addLink"));
        // Colours are read from the theme at every paint, so a repaint is all a theme change
        // needs.
        theme.follow(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, the 1-pixel outline runs from 0 to 20 and is not clipped at the
        // widget's edge.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = m_theme.text();
        fill.setAlphaF(0.05);
        const QColor outline = m_theme.ink(m_theme.isLight() ? 0.12 : 0.1);
        p.setBrush(fill);
        p.setPen(QPen(outline, 1));
        p.drawEllipse(circle);
        SymbolIcon::paint(p, QRectF(5, 5, 10, 10), QStringLiteral("plus"), m_theme.textSecondary());
        // Radius 10 is half the button's side, which makes the focus ring a circle.
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 10, m_theme.accent());
    }

private:
    Theme &m_theme;
};

} // namespace

// ---- LinkChip -----------------------------------------------------------------------------------------

LinkChip::LinkChip(ProjectLinksBar &bar, const ProjectLink &link, QWidget *parent)
    : QAbstractButton(parent)
    , m_bar(bar)
    , m_link(link)
{
    setObjectName(QStringLiteral("linkChip"));
    setText(link.label);
    setAccessibleName(link.label);
    setToolTip(link.url + QStringLiteral(" (Ctrl+Click opens in default browser)"));
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicking a chip leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

QSize LinkChip::sizeHint() const
{
    // A label 40 pixels wide in a font 13 pixels high gives 8 + 11 + 4 + 40 + 8 = 71 by 4 + 13 + 4
    // = 21, returned as 73 by 23. paintEvent() takes the extra pixel off again on each side.
    const QFontMetrics metrics(chipFont());
    const int width = 8 + globeSide + chipGap + metrics.horizontalAdvance(m_link.label) + 8;
    const int height = 4 + std::max(globeSide, metrics.height()) + 4;
    // Room for the flash's 8 % growth without clipping.
    return QSize(width + 2, height + 2);
}

void LinkChip::paintEvent(QPaintEvent *)
{
    Theme &theme = m_bar.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool flashing = m_bar.flashingLinkId() == m_link.id;
    QRectF chip = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (flashing) {
        // Scaling works from the origin, so the centre is moved there and back; the chip then
        // grows evenly on all sides.
        const QPointF centre = chip.center();
        p.translate(centre);
        p.scale(1.08, 1.08);
        p.translate(-centre);
    }
    // Fades everything drawn from here until the opacity is set back below.
    if (m_bar.draggedLinkId() == m_link.id)
        p.setOpacity(0.3);
    QPainterPath path;
    path.addRoundedRect(chip, chipRadius, chipRadius);
    p.fillPath(path, m_hovered ? theme.hover() : theme.control());
    if (m_hovered)
        p.strokePath(path, QPen(theme.hairline(), 1));
    const QColor ink = m_hovered ? theme.textStrong() : theme.textSecondary();
    const QRectF globe(chip.left() + 8, chip.center().y() - globeSide / 2.0, globeSide, globeSide);
    SymbolIcon::paint(p, globe, QStringLiteral("globe"), ink);
    p.setFont(chipFont());
    p.setPen(ink);
    p.drawText(QRectF(globe.right() + chipGap, chip.top(), chip.right() - globe.right() - chipGap, chip.height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_link.label);
    // Full opacity again, so the drop outline and the flash are not dimmed on a chip that is being
    // dragged.
    p.setOpacity(1.0);
    if (m_bar.dropTargetId() == m_link.id)
        p.strokePath(path, QPen(theme.accent(), 2));
    if (flashing) {
        QColor glow = theme.accent();
        glow.setAlphaF(0.4);
        p.fillPath(path, glow);
    }
}

void LinkChip::enterEvent(QEnterEvent *event)
{
    // A divider being dragged across the header changes nothing here.
    if (!m_bar.isSplitDragging()) {
        m_hovered = true;
        setCursor(Qt::PointingHandCursor);
        update();
    }
    QAbstractButton::enterEvent(event);
}

void LinkChip::leaveEvent(QEvent *event)
{
    // Skipped during a divider drag as in enterEvent(), so m_hovered keeps its last value until
    // the pointer next enters or leaves without one.
    if (!m_bar.isSplitDragging()) {
        m_hovered = false;
        unsetCursor();
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void LinkChip::mousePressEvent(QMouseEvent *event)
{
    // The point from which mouseMoveEvent() measures whether the press has become a drag.
    m_pressAt = event->position().toPoint();
    QAbstractButton::mousePressEvent(event);
}

void LinkChip::mouseMoveEvent(QMouseEvent *event)
{
    // A slightly shaky click must stay a click. The distance is counted as dx plus dy: with a
    // start distance of 10, 6 across and 3 down is still a click, 6 and 4 starts the drag.
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    // With the button no longer down, a later release does not count as a click and open the link.
    setDown(false);
    // Allocated on the heap without a delete: Qt disposes of the drag, and the drag owns its mime
    // data.
    auto *drag = new QDrag(this);
    drag->setMimeData(ProjectLinksBar::mimeData(m_link));
    // The preview: globe and label on the popover colour.
    Theme &theme = m_bar.theme();
    const QFontMetrics metrics(chipFont());
    const QSize size(4 + globeSide + chipGap + metrics.horizontalAdvance(m_link.label) + 4,
                     4 + std::max(globeSide, metrics.height()) + 4);
    const qreal dpr = devicePixelRatioF();
    // The pixmap is made in device pixels and painted in logical ones. A 63 by 21 preview at a
    // ratio of 2 has 126 by 42 pixels and stays sharp.
    QPixmap preview(size * dpr);
    preview.setDevicePixelRatio(dpr);
    preview.fill(Qt::transparent);
    {
        // The block ends this painter before the pixmap is handed to the drag.
        QPainter p(&preview);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), chipRadius, chipRadius);
        p.fillPath(path, theme.popover());
        SymbolIcon::paint(p, QRectF(4, (size.height() - globeSide) / 2.0, globeSide, globeSide),
                          QStringLiteral("globe"), theme.text());
        p.setFont(chipFont());
        p.setPen(theme.text());
        p.drawText(QRectF(4 + globeSide + chipGap, 0, size.width(), size.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_link.label);
    }
    drag->setPixmap(preview);
    // Marked before exec(), which does not return until the drag is over; the chip is faded
    // meanwhile.
    m_bar.setDragged(m_link.id);
    // Stays the last statement: a drop may have led to rebuild(), which hides this chip and
    // schedules its deletion.
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

void LinkChip::mouseReleaseEvent(QMouseEvent *event)
{
    // The clicked signal carries no modifiers, and the base class emits it from within the call
    // below, so they have to be stored first for the handler connected in rebuild().
    m_clickModifiers = event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
}

void LinkChip::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = m_bar.buildMenu(m_link, this);
    // popup() returns at once, so nobody is left here to delete the menu; it does so itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LinkChip::dragEnterEvent(QDragEnterEvent *event)
{
    // Looks at the format alone. The content is parsed at the drop, and a link from another
    // service is turned down there too.
    if (!event->mimeData()->hasFormat(QLatin1String(ProjectLink::kTransferType))) {
        event->ignore();
        return;
    }
    m_bar.setDropTarget(m_link.id);
    event->acceptProposedAction();
}

void LinkChip::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_bar.setDropTarget(std::nullopt);
    QAbstractButton::dragLeaveEvent(event);
}

void LinkChip::dropEvent(QDropEvent *event)
{
    // Both marks go before anything can fail, so a refused drop leaves none behind.
    m_bar.setDragged(std::nullopt);
    m_bar.setDropTarget(std::nullopt);
    const std::optional<ProjectLink> dropped = ProjectLinksBar::linkFrom(event->mimeData());
    // Just the id of the dropped link is used. The link itself is looked up in the stored list, so
    // an outdated label or address in the drag data does no harm.
    if (!dropped || !m_bar.moveLink(dropped->id, m_link)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

// ---- ProjectLinksBar ------------------------------------------------------------------------------------

ProjectLinksBar::ProjectLinksBar(AppState &state, Theme &theme, const QUuid &serviceId, bool showsAddButton,
                                 ProjectDialogPresenter *presenter, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_serviceId(serviceId)
    , m_showsAddButton(showsAddButton)
    , m_presenter(presenter)
{
    setObjectName(QStringLiteral("projectLinksBar"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_row->setAlignment(Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Comparing first keeps the chips, and with them their hover state, through store changes that
    // do not concern this bar's links.
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, [this] {
        if (links() != m_shown)
            rebuild();
    });
    theme.follow(this, [this] { update(); });
    rebuild();
}

ProjectLinksBar *ProjectLinksBar::forWorkspace(AppState &state, Theme &theme, const QUuid &workspaceId,
                                               bool showsAddButton, QWidget *parent)
{
    // The constructor has already run rebuild() as a service bar with a null id. Setting
    // m_workspaceId switches the later lookups to the workspace, and the second rebuild() fills
    // the new layout.
    auto *bar = new ProjectLinksBar(state, theme, QUuid(), showsAddButton, nullptr, parent);
    bar->m_workspaceId = workspaceId;
    // A sidebar column can be narrower than the chips: they flow onto further rows.
    delete bar->m_row;
    bar->m_row = new FlowLayout(bar, 8);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bar->rebuild();
    return bar;
}

Workspace ProjectLinksBar::workspace() const
{
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        if (m_workspaceId && workspace.id == *m_workspaceId)
            return workspace;
    }
    // A workspace that is not found gives an empty one carrying just the id, so callers need no
    // case of their own for it.
    Workspace none;
    none.id = m_workspaceId.value_or(QUuid());
    return none;
}

// Read from the store at every call, never from m_shown, which is the state the chips were built
// from. A workspace that is gone gives an empty list.
QList<ProjectLink> ProjectLinksBar::links() const
{
    if (!m_workspaceId)
        return project().links;
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces()) {
        if (workspace.id == *m_workspaceId)
            return workspace.links;
    }
    return {};
}

ProjectLinksBar::~ProjectLinksBar()
{
    // The popover is a child: it would go with the bar's children, after the members, and its
    // destroyed handler would then write into members that are gone.
    if (m_popover) {
        disconnect(m_popover, nullptr, this, nullptr);
        delete m_popover.data();
    }
}

void ProjectLinksBar::setEnvironment(LayoutEnvironment *environment)
{
    m_environment = environment;
}

// Without an environment no divider counts as being dragged, and hovering works as usual.
bool ProjectLinksBar::isSplitDragging() const
{
    return m_environment && m_environment->isSplitDragging();
}

// The first match among the workspaces' records wins; serviceWithId() is asked if none of them has
// the service. The result is empty when neither knows it.
std::optional<Service> ProjectLinksBar::storedService(const WorkspaceStore &workspaces, const QUuid &serviceId)
{
    // The workspace's record changes at once; a view model follows it later.
    for (const Workspace &workspace : workspaces.workspaces()) {
        for (const Service &service : workspace.projects) {
            if (service.id == serviceId)
                return service;
        }
    }
    return workspaces.serviceWithId(serviceId);
}

Service ProjectLinksBar::project() const
{
    if (std::optional<Service> service = storedService(workspaceStoreOf(m_state), m_serviceId))
        return *service;
    // As in workspace(), an unknown service becomes an empty one with the id set.
    Service none;
    none.id = m_serviceId;
    return none;
}

// Null when the link has no chip in this bar; callers have to check.
LinkChip *ProjectLinksBar::chipFor(const QUuid &linkId) const
{
    for (LinkChip *chip : m_chips) {
        if (chip->link().id == linkId)
            return chip;
    }
    return nullptr;
}

void ProjectLinksBar::rebuild()
{
    // A chip may be inside its own event (a drop, a menu) right now: old chips go later.
    for (LinkChip *chip : std::as_const(m_chips)) {
        m_row->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    if (m_add) {
        m_row->removeWidget(m_add);
        m_add->hide();
        m_add->deleteLater();
        m_add = nullptr;
    }
    // Taken together with the new chips, as the next store signal is measured against it.
    m_shown = links();
    for (const ProjectLink &link : std::as_const(m_shown)) {
        auto *chip = new LinkChip(*this, link, this);
        // The handler keeps its own copy of the link, because m_shown is replaced by the next
        // rebuild. The connection ends with the chip, so the captured pointer is not used after
        // it.
        connect(chip, &QAbstractButton::clicked, this,
                [this, chip, link] { open(link, chip->clickModifiers() & Qt::ControlModifier); });
        m_chips.append(chip);
        m_row->addWidget(chip);
    }
    if (m_showsAddButton) {
        m_add = new AddLinkButton(m_theme, this);
        connect(m_add, &QAbstractButton::clicked, this, [this] { setAddingLink(true); });
        m_row->addWidget(m_add);
    }
    // With no links and no add button there is nothing to show, so the bar hides; it is shown
    // again by the rebuild that brings a link.
    setVisible(!m_shown.isEmpty() || m_showsAddButton);
    updateGeometry();
}

void ProjectLinksBar::open(const ProjectLink &link, bool inBrowser)
{
    // A plain click always takes a built-in pane, whatever the stored preference says.
    if (m_workspaceId) {
        openWorkspaceLink(m_state, link, *m_workspaceId,
                          inBrowser ? LinkOpenPreference::browser : LinkOpenPreference::panel,
                          QStringLiteral("main_project_links_bar"));
        return;
    }
    openServiceLink(m_state, link, m_serviceId, inBrowser ? LinkOpenPreference::browser : LinkOpenPreference::panel,
                    LinkOpenPreference::panel, QStringLiteral("main_project_links_bar"));
}

void ProjectLinksBar::edit(const ProjectLink &link)
{
    // The presenter's link request holds a service, so a workspace's links, like a bar without a
    // presenter, take the sheet below.
    if (m_presenter && !m_workspaceId) {
        m_presenter->editLink(project(), link);
        return;
    }
    // The dismiss callback is needed before the sheet exists, so it holds a shared slot that is
    // filled in after construction. The QPointer in it turns null when the sheet is deleted.
    auto sheetRef = std::make_shared<QPointer<QWidget>>();
    const auto dismiss = [sheetRef] { dismissSheet(*sheetRef); };
    auto *sheet = m_workspaceId
        ? new EditProjectLinksSheet(workspaceStoreOf(m_state), m_theme, workspace(), link, dismiss, false)
        : new EditProjectLinksSheet(workspaceStoreOf(m_state), m_theme, project(), link, dismiss, false);
    *sheetRef = sheet;
    presentSheet(sheet, this);
}

// Tells the store and leaves the chip alone, which goes in the rebuild that follows the store's
// signal.
void ProjectLinksBar::remove(const ProjectLink &link)
{
    if (m_workspaceId)
        workspaceStoreOf(m_state).removeWorkspaceLink(link.id, *m_workspaceId);
    else
        workspaceStoreOf(m_state).removeServiceLink(link.id, project());
}

// Returns whether the drop counts as accepted; for a workspace the store decides that.
bool ProjectLinksBar::moveLink(const QUuid &droppedId, const ProjectLink &target)
{
    if (m_workspaceId)
        return workspaceStoreOf(m_state).moveWorkspaceLink(droppedId, target.id, *m_workspaceId);
    // A copy: the order is changed here and reaches the store through updateService().
    Service service = project();
    const auto indexOf = [&](const QUuid &id) -> qsizetype {
        for (qsizetype i = 0; i < service.links.size(); ++i) {
            if (service.links[i].id == id)
                return i;
        }
        return -1;
    };
    // For links A B C D, dropping A on C gives 0 and 2 and the order B C A D; dropping D on B
    // gives 3 and 1 and the order A D B C.
    const qsizetype from = indexOf(droppedId);
    const qsizetype to = indexOf(target.id);
    // A link from another service's bar is not in this list.
    if (from < 0 || to < 0)
        return false;
    // A link dropped on itself is accepted without writing to the store.
    if (from == to)
        return true;
    // Rightwards lands just after the target, leftwards just before it.
    service.links.move(from, to);
    workspaceStoreOf(m_state).updateService(service);
    return true;
}

// Builds the menu without showing it; the caller places it and sees to its deletion. The actions
// hold copies of the link and have the bar as their context, so they do not depend on the chip's
// own data.
QMenu *ProjectLinksBar::buildMenu(const ProjectLink &link, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QColor ink = m_theme.textSecondary();
    menu->addAction(QIcon(SymbolIcon::pixmap(QStringLiteral("rectangle.inset.filled"), 14, ink, 2)),
                    QStringLiteral("Open in Panel"), this, [this, link] { open(link, false); });
    menu->addAction(QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.up.right.square"), 14, ink, 2)),
                    QStringLiteral("Open in Browser"), this, [this, link] { open(link, true); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Edit"), this, [this, link] { edit(link); });
    menu->addSeparator();
    // The local variable hides the method of the same name, hence `this->remove` in the handler.
    QAction *remove = menu->addAction(QStringLiteral("Delete"), this, [this, link] { this->remove(link); });
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

// The form's pointer doubles as the flag, so it has to be cleared wherever the popover goes away.
bool ProjectLinksBar::isAddingLink() const
{
    return m_addForm != nullptr;
}

EditProjectLinksSheet *ProjectLinksBar::addForm() const
{
    return m_addForm;
}

void ProjectLinksBar::setAddingLink(bool adding)
{
    if (adding == isAddingLink())
        return;
    if (!adding) {
        // The members are cleared before close(), so a call that comes back in during the closing
        // finds isAddingLink() false and returns at once.
        QPointer<QFrame> popover = m_popover;
        m_popover = nullptr;
        m_addForm = nullptr;
        if (popover)
            popover->close();
        return;
    }
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    m_popover->setObjectName(QStringLiteral("addLinkPopover"));
    auto *column = new QVBoxLayout(m_popover);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<ProjectLinksBar> self(this);
    // The form may outlast the bar's interest in it, so the callback checks a guarded pointer
    // before it calls back.
    const auto dismiss = [self] {
        if (self)
            self->setAddingLink(false);
    };
    // No link is passed, where edit() passes the one to change.
    m_addForm = m_workspaceId ? new EditProjectLinksSheet(workspaceStoreOf(m_state), m_theme, workspace(), std::nullopt,
                                                          dismiss, true, m_popover)
                              : new EditProjectLinksSheet(workspaceStoreOf(m_state), m_theme, project(), std::nullopt,
                                                          dismiss, true, m_popover);
    column->addWidget(m_addForm);
    // A click outside closes the popover: that clears the flag the same way.
    connect(m_popover, &QObject::destroyed, this, [this] {
        m_popover = nullptr;
        m_addForm = nullptr;
    });
    // Without an add button the popover is placed against the whole bar.
    const QWidget *anchor = m_add ? static_cast<QWidget *>(m_add) : this;
    // Sized first, so that the placement can go by the final size.
    m_popover->resize(m_popover->sizeHint());
    placePopover(m_popover, anchor, Qt::AlignHCenter);
    m_popover->show();
}

void ProjectLinksBar::flashLink(const QUuid &linkId)
{
    if (linkId.isNull())
        return;
    // Remembered even if the link has no chip yet: one built within flashMs paints itself
    // flashing.
    m_flashing = linkId;
    if (LinkChip *chip = chipFor(linkId))
        chip->update();
    // A second flash within the time may end early: each one clears at its own time.
    QTimer::singleShot(flashMs, this, [this, linkId] {
        m_flashing.reset();
        // Looked up again by id, since a rebuild may have replaced the chip in the meantime.
        if (LinkChip *chip = chipFor(linkId))
            chip->update();
    });
}

void ProjectLinksBar::setDragged(std::optional<QUuid> id)
{
    m_dragged = id;
    // The chip losing the mark has to be repainted as well as the one gaining it, so all are.
    for (LinkChip *chip : std::as_const(m_chips))
        chip->update();
}

void ProjectLinksBar::setDropTarget(std::optional<QUuid> id)
{
    m_dropTarget = id;
    for (LinkChip *chip : std::as_const(m_chips))
        chip->update();
}

// Writes the link as compact JSON under the app's transfer type, which linkFrom() reads back. The
// caller takes over the returned object.
QMimeData *ProjectLinksBar::mimeData(const ProjectLink &link)
{
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(ProjectLink::kTransferType),
                  QJsonDocument(link.toJson()).toJson(QJsonDocument::Compact));
    return mime;
}

// The reverse of mimeData(). Missing data, another format, JSON that is not an object and an
// object fromJson() rejects all give an empty result.
std::optional<ProjectLink> ProjectLinksBar::linkFrom(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(QLatin1String(ProjectLink::kTransferType)))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(mime->data(QLatin1String(ProjectLink::kTransferType)));
    if (!document.isObject())
        return std::nullopt;
    // An exception must not leave here: it would pass through dropEvent() into Qt's event
    // handling, which does not support that.
    try {
        return ProjectLink::fromJson(document.object());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace bramblet
