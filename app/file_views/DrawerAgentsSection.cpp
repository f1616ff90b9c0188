/*
 * Lists the agent sessions shown in views, under a header that folds the list and counts agents by
 * state. The functions in drawer_agents gather, filter, sort and word the rows from their
 * arguments alone; the section fills those arguments from the stores and turns the result into
 * widgets. Store signals go through scheduleRefresh(), which merges a burst into one refresh(),
 * and that builds header and list from the same rows. Fold and filter settings live in
 * PanelUIStore, not here. Between refreshes the minute timer repaints the times and
 * refreshActive() moves the active mark, both without a rebuild.
 */
#include "file_views/DrawerAgentsSection.h"

#include "agents/AgentRunStateText.h"

#include "model/Paths.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/ElidedName.h"
#include "ui/HoverButton.h"
#include "ui/PaneButtonFrame.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace drawer_agents {

namespace {

// Views with this workspace id belong to Focus, so placeEntry() names it directly and
// filterLayoutIds() takes its views from a separate source.
constexpr QUuid focusId = SelectionStore::focusWorkspaceId;
// Has to match the fixed height of DrawerAgentRow and of the empty line, both set to 26 further
// down; listHeight() counts in these units.
constexpr int rowHeight = 26;

// Tries the session's own title, then the name of the project found through the first workspace
// that gives one, then the last part of the working folder. The result is empty when none of these
// exists.
QString rowName(const AgentSession &session, const QList<Workspace> &workspaces, const DrawerAgentInputs &inputs)
{
    if (std::optional<QString> title = session.resolvedTitle())
        return *title;
    if (inputs.projectForSession) {
        for (const Workspace &workspace : workspaces) {
            if (std::optional<Project> project = inputs.projectForSession(session, workspace))
                return project->name;
        }
    }
    if (session.workingDirectory.isEmpty())
        return {};
    return QFileInfo(paths::normalize(session.workingDirectory)).fileName();
}

// Gives "Web › Main" for the view Main in the workspace Web and "Focus › Main" for one in Focus.
// If the workspace is not in the list or has no name, the view's name stands alone.
QString placeEntry(const Layout &layout, const QList<Workspace> &workspaces)
{
    QString label;
    if (layout.workspaceId == focusId) {
        label = QStringLiteral("Focus");
    } else {
        for (const Workspace &workspace : workspaces) {
            if (workspace.id == layout.workspaceId) {
                label = workspace.name;
                break;
            }
        }
    }
    return label.isEmpty() ? layout.name : label + QStringLiteral(" \u203A ") + layout.name;
}

} // namespace

QList<DrawerAgentRowModel> rows(const DrawerAgentInputs &inputs)
{
    // Each session with the views that show it, in the views' stored order.
    QList<QUuid> order;
    // The pointers refer to elements of inputs.layouts, which stays unchanged during the call;
    // they must not be kept beyond it.
    QHash<QUuid, QList<const Layout *>> shownIn;
    for (const Layout &layout : inputs.layouts) {
        for (const QUuid &id : layout.root.agentSessionIds()) {
            auto it = shownIn.find(id);
            if (it == shownIn.end()) {
                order.append(id);
                it = shownIn.insert(id, {});
            }
            // A session can come up twice in one view, and the view should still be named once.
            // Comparing addresses is enough, as each view is one element of the list.
            if (!it->contains(&layout))
                it->append(&layout);
        }
    }
    QList<DrawerAgentRowModel> result;
    // With view A showing sessions 1 and 2, and B showing 2, the order is 1, 2 and session 2 has
    // the places A and B. Going through order keeps this sequence, which a QHash would not.
    for (const QUuid &id : order) {
        const auto session = inputs.sessions.constFind(id);
        // A view can still name a session that the store no longer holds; it gets no row.
        if (session == inputs.sessions.cend())
            continue;
        const QList<const Layout *> &layouts = shownIn[id];
        // One view within the filter is enough to keep the session. Its place text still names all
        // the views that show it, also those outside the filter.
        if (inputs.filterLayoutIds && std::none_of(layouts.begin(), layouts.end(), [&](const Layout *layout) {
                return inputs.filterLayoutIds->contains(layout->id);
            }))
            continue;
        DrawerAgentRowModel row;
        row.session = *session;
        // Without a runState callback the session is taken as stopped.
        row.state = inputs.runState ? inputs.runState(id) : AgentRunState::stopped;
        row.name = rowName(*session, inputs.workspaces, inputs);
        QStringList places;
        for (const Layout *layout : layouts)
            places.append(placeEntry(*layout, inputs.workspaces));
        row.place = places.join(QStringLiteral(", "));
        // Running counts as working for Claude sessions only. A running session of another type
        // sorts among the rest and shows the time since it last worked.
        row.isWorking = session->agentType == AgentType::claude() && row.state == AgentRunState::running;
        // A session with no recorded work falls back on its creation time, so the sort and the
        // time text have a date to go by.
        row.lastWorkedAt = inputs.lastWorkedAt.value(id, session->createdAt);
        result.append(std::move(row));
    }
    // Working agents come first, then the latest worked, then the name. Names compare by character
    // code, so "Zed" comes before "app". The sort is stable, so rows equal in all three keep the
    // order in which the views gave them.
    std::stable_sort(result.begin(), result.end(), [](const DrawerAgentRowModel &a, const DrawerAgentRowModel &b) {
        if (a.isWorking != b.isWorking)
            return a.isWorking;
        if (a.lastWorkedAt != b.lastWorkedAt)
            return a.lastWorkedAt > b.lastWorkedAt;
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return result;
}

// No value means no filter, while an empty set is a filter that lets nothing through, as for a
// workspace without views. Callers must keep the two apart.
std::optional<QSet<QUuid>> filterLayoutIds(bool filterOn, std::optional<QUuid> selectedWorkspaceId,
                                           const std::function<QList<Layout>()> &focusLayouts,
                                           const std::function<QList<Layout>(const QUuid &)> &workspaceLayouts)
{
    if (!filterOn || !selectedWorkspaceId)
        return std::nullopt;
    QSet<QUuid> ids;
    for (const Layout &layout :
         *selectedWorkspaceId == focusId ? focusLayouts() : workspaceLayouts(*selectedWorkspaceId))
        ids.insert(layout.id);
    return ids;
}

QList<DrawerAgentStateGroup> stateSummary(const QList<DrawerAgentRowModel> &rows)
{
    // The text starts as the bare word and gets its number at the end. The counting below
    // addresses groups by position, so the order here and the indices there have to change
    // together.
    QList<DrawerAgentStateGroup> groups{
        {AgentRunState::running, 0, QStringLiteral("working"),
         QStringLiteral("Claude Code agents working on a prompt")},
        {AgentRunState::resumed, 0, QStringLiteral("resumed"),
         QStringLiteral("Claude Code agents started again on their conversation, not used since")},
        {AgentRunState::waiting, 0, QStringLiteral("waiting"),
         QStringLiteral("Claude Code agents waiting for your input")},
        {AgentRunState::paused, 0, QStringLiteral("paused"),
         QStringLiteral("Agents not running, so they hold no memory. Each one starts when its view is shown.")},
    };
    for (const DrawerAgentRowModel &row : rows) {
        // Tested first and by isWorking, not by the running state, so the first number matches the
        // rows that are sorted to the top as working.
        if (row.isWorking)
            ++groups[0].count;
        else if (row.state == AgentRunState::resumed)
            ++groups[1].count;
        else if (row.state == AgentRunState::waiting)
            ++groups[2].count;
        else if (row.state == AgentRunState::paused)
            ++groups[3].count;
    }
    // Removed after counting, since taking a group out earlier would shift the indices. Two
    // working agents and one paused leave "2 working" and "1 paused".
    groups.removeIf([](const DrawerAgentStateGroup &group) { return group.count == 0; });
    for (DrawerAgentStateGroup &group : groups)
        group.text = QStringLiteral("%1 %2").arg(group.count).arg(group.text);
    return groups;
}

QString helpText(const DrawerAgentRowModel &row, const QLocale &locale)
{
    // A working agent gets no date, as its last work is still going on. Other rows read as the
    // place, then the state and the local time on a second line.
    if (row.isWorking)
        return row.place + QStringLiteral("\nWorking");
    return row.place + u'\n' + agentRunStateText(row.state) + QStringLiteral(" \u00B7 last worked ") +
        locale.toString(row.lastWorkedAt.toLocalTime(), QLocale::ShortFormat);
}

QString relativeWorkedText(const QDateTime &date, const QDateTime &now)
{
    // An invalid date gives NaN, which makes each comparison below false. The first test is
    // therefore written with a negation, so that NaN ends up there as "now" and is never cast to
    // an integer.
    const double interval = date.isValid() && now.isValid() ? date.msecsTo(now) / 1000.0 : std::nan("");
    // Also catches a date in the future, whose interval is negative, as when two clocks differ
    // slightly.
    if (!(interval >= 60))
        return QStringLiteral("now");
    // The casts cut off the fraction, so a unit shows once it is complete: 90 seconds give "1m",
    // 3599 give "59m", 3600 give "1h" and 200000 give "2d".
    if (interval < 3600)
        return QStringLiteral("%1m").arg(qint64(interval / 60));
    if (interval < 86400)
        return QStringLiteral("%1h").arg(qint64(interval / 3600));
    return QStringLiteral("%1d").arg(qint64(interval / 86400));
}

int listHeight(int rowCount)
{
    // No rows still give 26, the room for the empty line. Three rows give 78, and from eight on it
    // stays at 208 while the list scrolls.
    return rowHeight * std::clamp(rowCount, 1, 8);
}

} // namespace drawer_agents

namespace {

// The header's content: one hit area folding the list; the filter button keeps its own clicks.
class AgentsHeaderArea : public QWidget {
public:
    using QWidget::QWidget;
    // May be left unset; a click then does nothing.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Taps count on release inside the area, so dragging out of the header before letting go
        // cancels the fold.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

// One agent: its dot, name, an unseen mark and the time since it last worked.
class DrawerAgentRow : public HoverButton {
public:
    // The row keeps its own copy of the model and a function for the current time. The time text
    // is worked out in each paint, so a plain update() is enough to move it on.
    DrawerAgentRow(Theme &theme, DrawerAgentRowModel row, bool active, bool unseen, std::function<QDateTime()> now,
                   QWidget *parent)
        : HoverButton(parent)
        , m_theme(theme)
        , m_row(std::move(row))
        , m_active(active)
        , m_unseen(unseen)
        , m_now(std::move(now))
    {
        setFixedHeight(26);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setToolTip(drawer_agents::helpText(m_row, QLocale()));
        setAccessibleName(m_row.name);
        setObjectName(QStringLiteral("drawerAgentRow"));
    }
    const DrawerAgentRowModel &row() const { return m_row; }
    bool isActive() const { return m_active; }
    // Lets the active mark move without remaking the row, and repaints only if the mark really
    // changes.
    void setActive(bool active)
    {
        if (active == m_active)
            return;
        m_active = active;
        update();
    }
    void placeDot(QWidget *dot)
    {
        // The dot becomes a child of the row, which deletes it. It lets mouse events through, so a
        // click on it counts as a click on the row.
        m_dot = dot;
        dot->setParent(this);
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        centreDot();
    }

protected:
    void resizeEvent(QResizeEvent *) override { centreDot(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_active)
            p.fillRect(rect(), m_theme.sidebarMarked());
        else if (isHovered())
            p.fillRect(rect(), m_theme.isLight() ? m_theme.hover() : QColor(255, 255, 255, qRound(255 * 0.035)));
        // right moves left past the time and the unseen mark as they are drawn, and the name gets
        // what remains. Working rows skip the time, so their mark or name reaches further right.
        int right = width() - 12;
        if (!m_row.isWorking) {
            const QFont mono = systemFont(11, QFont::Normal, true);
            p.setFont(mono);
            p.setPen(m_theme.textMuted());
            const QString time = drawer_agents::relativeWorkedText(m_row.lastWorkedAt, m_now());
            const int w = QFontMetrics(mono).horizontalAdvance(time);
            p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, time);
            right -= w + 8;
        }
        if (m_unseen) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_theme.textStrong());
            p.drawEllipse(QRectF(right - 6, (height() - 6) / 2.0, 6, 6));
            right -= 6 + 8;
        }
        const QFont font = systemFont(13);
        p.setFont(font);
        QColor color = m_theme.textStrong();
        if (!m_active) {
            color = m_theme.text();
            // Scales the alpha the theme colour already has instead of replacing it, so a
            // translucent text colour stays in proportion.
            color.setAlphaF(color.alphaF() * (isHovered() ? 0.95 : 0.8));
        }
        p.setPen(color);
        const int left = 12 + 12 + 8;
        // Each item drawn at the right leaves a gap of 8, which is cut to 4 here. In a row 300
        // wide with a time 20 wide, the time starts at 268, right is 260 and the name may run to
        // 264.
        const int room = std::max(0, right + 8 - 4 - left);
        p.drawText(QRect(left, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   elidedName(QFontMetrics(font), m_row.name, Qt::ElideRight, room));
    }

private:
    // The run-state dot, centred in the row's leading 12 x 12 frame.
    void centreDot()
    {
        // Does nothing until placeDot() has been called, since a resize can come earlier. A dot 8
        // by 8 in a row 26 high goes to x 14, y 9.
        if (m_dot != nullptr)
            m_dot->move(12 + (12 - m_dot->width()) / 2, (height() - m_dot->height()) / 2);
    }

    Theme &m_theme;
    DrawerAgentRowModel m_row;
    bool m_active;
    bool m_unseen;
    std::function<QDateTime()> m_now;
    QWidget *m_dot = nullptr;
};

} // namespace

DrawerAgentsSection::DrawerAgentsSection(Theme &theme, AppState &state, SessionStore *sessions, PanelUIStore &panelUI,
                                         Hooks hooks, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
    , m_state(state)
    , m_sessions(sessions)
    , m_panelUI(panelUI)
    , m_hooks(std::move(hooks))
    , m_minute(new QTimer(this))
{
    setObjectName(QStringLiteral("drawerAgents"));
    setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    // The top margin of 1 leaves room for the hairline on the section's upper edge; rebuildList()
    // counts the same pixel in the total height.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);

    auto *headerFill = new ThemeFill(theme, [](const Theme &t) { return t.viewRow(); });
    headerFill->setFixedHeight(36);
    m_header = headerFill;
    auto *headerRow = new QHBoxLayout(headerFill);
    headerRow->setContentsMargins(12, 0, 6, 0);
    // The title, the counts and the filter button all sit inside this area, so a click on the
    // empty space between them folds the list too.
    auto *area = new AgentsHeaderArea;
    area->setCursor(Qt::PointingHandCursor);
    area->onTap = [this] { toggleCollapsed(); };
    headerRow->addWidget(area);
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Agents"));
    title->setFont(systemFont(13, QFont::Medium));
    theme.follow(title, [title, &theme] {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, theme.textStrong());
        title->setPalette(palette);
    });
    row->addWidget(title);
    // An empty holder whose content rebuildHeader() replaces at each refresh, so the title and the
    // filter button around it stay in place.
    m_counts = new QWidget;
    auto *counts = new QHBoxLayout(m_counts);
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(8);
    row->addWidget(m_counts);
    row->addStretch(1);
    m_filter = new PaneIconButton(theme, QStringLiteral("line.3.horizontal.decrease"), std::nullopt, false, true, 28,
                                  QString());
    connect(m_filter, &QAbstractButton::clicked, this, [this] { toggleWorkspaceFilter(); });
    row->addWidget(m_filter);
    column->addWidget(headerFill);

    m_list = new QScrollArea;
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listBody = new QWidget;
    m_listBody->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_listBody);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_list->setWidget(m_listBody);
    m_list->viewport()->setAutoFillBackground(false);
    theme.follow(m_list, [list = m_list, &theme] { list->setPalette(theme.palette()); });
    column->addWidget(m_list);

    // Everything the rows are made of.
    const auto later = [this] { scheduleRefresh(); };
    connect(&layoutStoreOf(state), &LayoutStore::layoutsChanged, this, later);
    connect(&layoutStoreOf(state), &LayoutStore::runStatesChanged, this, later);
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, later);
    connect(&selectionStoreOf(state), &SelectionStore::selectedWorkspaceIdChanged, this, later);
    // The store reports its fields through one signal. Fold and filter are part of interface, so
    // changes to other fields do not rebuild the rows.
    connect(&panelUI, &PanelUIStore::changed, this, [later](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::interface)
            later();
    });
    if (sessions)
        connect(sessions, &SessionStore::changed, this, later);
    // The times since last work move on each minute.
    m_minute->setInterval(60 * 1000);
    // A repaint is enough: the order depends on when agents last worked and not on the present
    // time, so the passing of a minute cannot change it.
    connect(m_minute, &QTimer::timeout, this, [this] {
        for (QWidget *row : std::as_const(m_rowWidgets))
            row->update();
    });
    m_minute->start();
    // The counts and the empty line take their colours when built: a new theme builds them again.
    theme.follow(this, [this] { refresh(); });
}

QDateTime DrawerAgentsSection::now() const
{
    // The hook can replace the clock. Both the rows and relativeWorkedText() get their time from
    // here, so they follow it together.
    return m_hooks.now ? m_hooks.now() : QDateTime::currentDateTimeUtc();
}

std::optional<QSet<QUuid>> DrawerAgentsSection::filterLayoutIds() const
{
    // Hands over the two sources as functions, so only the one for the selected workspace is
    // asked, and neither when the filter is off.
    return drawer_agents::filterLayoutIds(
        m_panelUI.interface().showsDrawerAgentsInSelectedWorkspaceOnly, selectionStoreOf(m_state).selectedWorkspaceId(),
        [this] { return selectionStoreOf(m_state).focusLayouts(); },
        [this](const QUuid &id) { return layoutStoreOf(m_state).layoutsInWorkspace(id); });
}

QList<DrawerAgentRowModel> DrawerAgentsSection::rows() const
{
    // Without a session store there are no rows, and the list shows its empty line.
    if (m_sessions == nullptr)
        return {};
    DrawerAgentInputs inputs;
    inputs.layouts = layoutStoreOf(m_state).layouts();
    inputs.workspaces = workspaceStoreOf(m_state).workspaces();
    inputs.filterLayoutIds = filterLayoutIds();
    inputs.sessions = m_sessions->agentSessions();
    // The callbacks borrow the store and this section. They are used within the call below and are
    // not kept after it.
    inputs.runState = [store = m_sessions](const QUuid &id) { return store->runState(id); };
    inputs.lastWorkedAt = m_sessions->agentLastWorkedAt();
    inputs.projectForSession = [this](const AgentSession &session, const Workspace &workspace) {
        return workspaceops::projectForAgentSession(m_state, session, workspace);
    };
    return drawer_agents::rows(inputs);
}

void DrawerAgentsSection::setCollapsed(bool collapsed)
{
    // Copied, changed in one field and written back whole, so the other interface settings keep
    // their values.
    InterfaceState next = m_panelUI.interface();
    next.isDrawerAgentsCollapsed = collapsed;
    m_panelUI.setInterface(next);
    // Refreshes at once, so the height is right when this returns. A refresh queued by the store's
    // signal meanwhile finds m_pending cleared and does nothing.
    refresh();
}

void DrawerAgentsSection::setShowsSelectedWorkspaceOnly(bool only)
{
    InterfaceState next = m_panelUI.interface();
    next.showsDrawerAgentsInSelectedWorkspaceOnly = only;
    m_panelUI.setInterface(next);
    refresh();
}

void DrawerAgentsSection::toggleCollapsed()
{
    setCollapsed(!m_panelUI.interface().isDrawerAgentsCollapsed);
}

void DrawerAgentsSection::toggleWorkspaceFilter()
{
    setShowsSelectedWorkspaceOnly(!m_panelUI.interface().showsDrawerAgentsInSelectedWorkspaceOnly);
}

// Several stores can signal for one user action. The first signal queues a refresh and the others
// are dropped until it has run. The delay also means that a row whose click changes a store is not
// deleted by that signal while the click is still being handled.
void DrawerAgentsSection::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refresh() may have run since this was queued; it cleared the flag, and the work
        // is not done twice.
        if (m_pending)
            refresh();
    });
}

void DrawerAgentsSection::refresh()
{
    // Cleared before the work, so a signal sent while the rows are being built queues a new
    // refresh and is not lost.
    m_pending = false;
    const QList<DrawerAgentRowModel> list = rows();
    rebuildHeader(list);
    rebuildList(list);
}

void DrawerAgentsSection::rebuildHeader(const QList<DrawerAgentRowModel> &rows)
{
    // Deleted directly and not with deleteLater(), so countTexts() finds no labels of the previous
    // round straight after a refresh.
    auto *counts = static_cast<QHBoxLayout *>(m_counts->layout());
    while (QLayoutItem *item = counts->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DrawerAgentStateGroup &group : drawer_agents::stateSummary(rows)) {
        auto *box = new QWidget;
        box->setToolTip(group.tooltip);
        box->setObjectName(QStringLiteral("drawerAgentsCount"));
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        // Without the hook the count stands alone, with no dot before it.
        if (m_hooks.stateDot)
            line->addWidget(m_hooks.stateDot(group.dotState, box));
        auto *text = new QLabel(group.text);
        // countTexts() finds the labels by this name, so the two have to be kept the same.
        text->setObjectName(QStringLiteral("drawerAgentsCountText"));
        text->setFont(systemFont(12, QFont::Normal, true));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, m_theme.textTertiary());
        text->setPalette(palette);
        line->addWidget(text);
        counts->addWidget(box);
    }
    const bool filtered = m_panelUI.interface().showsDrawerAgentsInSelectedWorkspaceOnly;
    // The button shows the current setting, while its tooltip names what a click would do.
    m_filter->setOn(filtered);
    m_filter->setToolTip(filtered ? QStringLiteral("Show Agents in All Workspaces")
                                  : QStringLiteral("Show Only Agents in This Workspace"));
    const bool collapsed = m_panelUI.interface().isDrawerAgentsCollapsed;
    // The line under the header gets a colour only while the list is open below it. The cast holds
    // because the constructor stores a ThemeFill in m_header.
    static_cast<ThemeFill *>(m_header)->setEdgeLine(
        Qt::BottomEdge, collapsed ? ThemeFill::Color{} : [](const Theme &t) { return t.hairline(); });
}

void DrawerAgentsSection::rebuildList(const QList<DrawerAgentRowModel> &rows)
{
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The widgets were deleted just above, so the pointers must go before anything walks this list
    // again.
    m_rowWidgets.clear();
    const bool collapsed = m_panelUI.interface().isDrawerAgentsCollapsed;
    m_list->setVisible(!collapsed);
    // Read once for the whole list. No value compares unequal to every id, so without an active
    // session no row is marked.
    const std::optional<QUuid> active = activeAgentSessionId();
    for (const DrawerAgentRowModel &model : rows) {
        const QUuid id = model.session.id;
        const bool unseen = m_sessions &&
            (m_sessions->agentIdleUnseenSessionIds().contains(id) || m_sessions->unreadAgentSessionIds().contains(id));
        auto *row = new DrawerAgentRow(
            m_theme, model, active == id, unseen, [this] { return now(); }, m_listBody);
        if (m_hooks.stateDot)
            row->placeDot(m_hooks.stateDot(model.state, row));
        // The id is captured by value, so the click does not depend on the model of this loop
        // pass.
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            if (m_hooks.open)
                m_hooks.open(id);
        });
        m_rowsLayout->addWidget(row);
        m_rowWidgets.append(row);
    }
    // The empty line goes into the layout but not into m_rowWidgets, whose entries are cast to
    // DrawerAgentRow elsewhere.
    if (rows.isEmpty()) {
        auto *empty = new QLabel(m_panelUI.interface().showsDrawerAgentsInSelectedWorkspaceOnly
                                     ? QStringLiteral("No agents in this workspace")
                                     : QStringLiteral("No agents in a view"));
        empty->setObjectName(QStringLiteral("drawerAgentsEmpty"));
        empty->setFont(systemFont(12));
        empty->setContentsMargins(12, 0, 12, 0);
        empty->setFixedHeight(26);
        QPalette palette = empty->palette();
        palette.setColor(QPalette::WindowText, m_theme.textTertiary());
        empty->setPalette(palette);
        m_rowsLayout->addWidget(empty);
    }
    m_rowsLayout->addStretch(1);
    // Set while folded too, although the list is hidden then; the total below leaves it out.
    m_list->setFixedHeight(drawer_agents::listHeight(int(rows.size())));
    // Top hairline, header and list: three rows give 1 + 36 + 78 = 115, and a folded section is 37
    // high.
    setFixedHeight(1 + 36 + (collapsed ? 0 : m_list->height()));
}

std::optional<QUuid> DrawerAgentsSection::activeAgentSessionId() const
{
    // Without the hook no session counts as active.
    return m_hooks.activeAgentSessionId ? m_hooks.activeAgentSessionId() : std::nullopt;
}

// Moves the mark on the existing rows, so the scroll position and hover stay as they are.
// setActive() repaints just the rows whose mark changes.
void DrawerAgentsSection::refreshActive()
{
    const std::optional<QUuid> active = activeAgentSessionId();
    for (QWidget *widget : std::as_const(m_rowWidgets)) {
        auto *row = static_cast<DrawerAgentRow *>(widget);
        row->setActive(active == row->row().session.id);
    }
}

bool DrawerAgentsSection::isRowActive(int index) const
{
    // An index outside the list gives false. The list is empty when no agents are shown, so even 0
    // can be out of range.
    return index >= 0 && index < m_rowWidgets.size() &&
        static_cast<DrawerAgentRow *>(m_rowWidgets.at(index))->isActive();
}

QStringList DrawerAgentsSection::countTexts() const
{
    QStringList texts;
    // Looks by name below m_counts, so it returns the texts as they stand in the header, such as
    // "2 working". Groups with a count of 0 have no label and are missing here.
    for (QLabel *label : m_counts->findChildren<QLabel *>(QStringLiteral("drawerAgentsCountText")))
        texts.append(label->text());
    return texts;
}

QString DrawerAgentsSection::emptyText() const
{
    // The label exists only after a rebuild with no rows, so an empty result means there are
    // agents. It is built while folded as well, so the text can be present although the list is
    // hidden.
    const QLabel *label = m_listBody->findChild<QLabel *>(QStringLiteral("drawerAgentsEmpty"));
    return label ? label->text() : QString();
}

} // namespace bramblet
