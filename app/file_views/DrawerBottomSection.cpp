/*
 * Shows the drawer's command runs and its video as a strip of tabs above one content area, with
 * the current tab's controls beside the strip. The store holds which tabs exist and which is
 * current; clicks go to the store or to the run's runner, and refresh() brings the widgets in line
 * with it. No signal of the store is connected here, so refresh() has to be called after it
 * changes. Heights pass through layOut(), which also places the resize band; that band belongs to
 * the section's parent, so the show, hide, move and resize handlers keep it in step.
 */
#include "file_views/DrawerBottomSection.h"

#include "drawer/FileDrawerStore.h"
#include "file_views/DrawerBottomHeight.h"
#include "file_views/DrawerTabCloseButton.h"
#include "file_views/VideoPlayer.h"
#include "layout/sheets/QuickCommandRunnerView.h"
#include "model/ConfirmationRequest.h"
#include "processes/ServiceViewModel.h"
#include "state/PanelUIStore.h"
#include "ui/BlockTab.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ElidedName.h"
#include "ui/FixedColor.h"
#include "ui/HoverFlag.h"
#include "ui/PaneButtonFrame.h"
#include "ui/QuickCommandRunIcons.h"
#include "ui/SidewaysWheel.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeAnimation.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWebEngineView>

#include <cmath>

namespace bramblet {

namespace {

// The title starts 15 px in; on the other side the layout margin is 8, because the close button
// takes up the remaining 7.
constexpr int kBottomTabPadding = 15;
// The close button reaches 7 px into the tab's trailing padding.
constexpr int kBottomTabTrailingPadding = kBottomTabPadding - 7;
constexpr int kBottomTabSpacing = 7;

// Identifies a tab's view in m_views and the tab last scrolled to. The video tab has the null id
// as its key, which works only while there is at most one such tab and no run has a null id.
QUuid bottomTabKey(const DrawerBottomTab &tab)
{
    return tab.kind == DrawerBottomTab::Kind::run ? tab.runId : QUuid();
}

// The band over the section's top edge that resizes it: reports how far the pointer has moved down
// since the press (negative: up), and the release.
class BottomResizeArea : public QWidget {
public:
    BottomResizeArea(std::function<void(double)> onChanged, std::function<void()> onEnded, QWidget *parent)
        : QWidget(parent)
        , m_onChanged(std::move(onChanged))
        , m_onEnded(std::move(onEnded))
    {
        setObjectName(QStringLiteral("drawerBottomResize"));
        setCursor(Qt::SizeVerCursor);
        setFixedHeight(10);
    }

protected:
    // Positions are global because the band moves along with the edge it drags; local ones would
    // shift under a pointer that stands still.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressY = event->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The distance is the total since the press, not the step since the last move, so the
        // receiver must add it to the height at the start.
        if (m_pressY)
            m_onChanged(event->globalPosition().y() - *m_pressY);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing another button during a drag leaves the drag going. A left click without
        // movement still reports an end, so the receiver must cope with an end that had no change
        // before it.
        if (event->button() != Qt::LeftButton || !m_pressY)
            return;
        m_pressY.reset();
        m_onEnded();
    }

private:
    std::function<void(double)> m_onChanged;
    std::function<void()> m_onEnded;
    // Holds a value only between a left press and its release; empty means moves are ignored.
    std::optional<double> m_pressY;
};

// A tab's title: one line cut at its end, at most 150 px wide.
class BottomTabTitle : public QWidget {
public:
    explicit BottomTabTitle(QWidget *parent)
        : QWidget(parent)
    {
        // Lets hovering and clicks pass through to the tab, which does the selecting.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        setFont(systemFont(13, QFont::Medium));
    }
    void set(const QString &title, const QColor &colour)
    {
        // Only a new text alters the size hint, so a mere colour change repaints without a new
        // layout of the strip.
        if (title != m_title) {
            m_title = title;
            updateGeometry();
        }
        m_colour = colour;
        update();
    }
    QString title() const { return m_title; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override
    {
        // A short title takes just its own width; a longer one stops at the maximum and is elided
        // when painted.
        return {std::min(nameAdvance(fontMetrics(), m_title), DrawerBottomSection::maximumTitleWidth),
                DrawerBottomSection::headerHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_colour);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                   elidedName(fontMetrics(), m_title, Qt::ElideRight, width()));
    }

private:
    QString m_title;
    QColor m_colour;
};

} // namespace

// One tab of the strip: its icon (a run's status, or the video's symbol), title and close button
// on the kit's tab background; a click anywhere but the close button selects it.
class DrawerBottomTabView : public BlockTab {
public:
    // Builds the fixed parts of the tab; the icon slot stays empty until showStatus() or
    // showSymbol() fills it. Hover and theme are hooked up last because restyle() uses the title,
    // the close button and the hover flag.
    DrawerBottomTabView(Theme &theme, QWidget *parent)
        : BlockTab(theme, parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("drawerBottomTab"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedHeight(DrawerBottomSection::headerHeight);
        contentLayout()->setContentsMargins(kBottomTabPadding, 0, kBottomTabTrailingPadding, 0);
        contentLayout()->setSpacing(kBottomTabSpacing);
        m_iconSlot = new QHBoxLayout;
        m_iconSlot->setContentsMargins(0, 0, 0, 0);
        contentLayout()->addLayout(m_iconSlot);
        m_title = new BottomTabTitle(this);
        contentLayout()->addWidget(m_title);
        m_close = new DrawerTabCloseButton(theme, this);
        contentLayout()->addWidget(m_close, 0, Qt::AlignVCenter);
        m_hover = new HoverFlag(this, [this](bool) { restyle(); });
        theme.follow(this, [this] { restyle(); });
    }

    // Called on a left release inside the tab; may be empty, and then a click does nothing.
    std::function<void()> onSelect;
    DrawerTabCloseButton *closeButton() const { return m_close; }
    QString title() const { return m_title->title(); }
    QColor titleColour() const { return m_title->colour(); }
    int titleWidth() const { return m_title->width(); }
    bool isHovered() const { return m_hover->isHovered(); }
    QuickCommandRunStatusIcon *statusIcon() const { return m_status; }
    SymbolView *symbol() const { return m_symbol; }

    // Stores what restyle() needs and then runs it. The selection has to be set first, since the
    // title's colour, the close button and the symbol's tint all read it. An empty titleColour
    // leaves the colour to the tab's state.
    void set(const QString &title, const QString &toolTip, std::optional<QColor> titleColour, bool selected)
    {
        m_titleText = title;
        m_titleColour = titleColour;
        setToolTip(toolTip);
        setAccessibleName(title);
        setSelected(selected);
        restyle();
    }
    // Creates the icon at the first call and afterwards only changes its status, so repeated
    // refreshes keep the same widget. The reduceMotion function is handed over at creation only; a
    // different one passed later has no effect.
    void showStatus(ServiceViewModel::QuickCommandRunStatus status, const std::function<bool()> &reduceMotion)
    {
        if (m_status == nullptr) {
            m_status = new QuickCommandRunStatusIcon(m_theme, status, this);
            m_status->setObjectName(QStringLiteral("drawerRunStatusIcon"));
            m_status->setReduceMotion(reduceMotion);
            m_iconSlot->addWidget(m_status, 0, Qt::AlignVCenter);
        }
        m_status->setStatus(status);
    }
    void showSymbol(const QString &name)
    {
        if (m_symbol == nullptr) {
            // The tint is worked out from the selection each time it is asked for, so a change of
            // selection needs a repaint but no new symbol.
            m_symbol = new SymbolView(m_theme, name, 10.5, [this](const Theme &t) {
                return isSelected() ? t.textSecondary() : t.textTertiary();
            });
            m_iconSlot->addWidget(m_symbol, 0, Qt::AlignVCenter);
        }
        m_symbol->setName(name);
        // Repaints even under an unchanged name, as the selection may have changed the tint.
        m_symbol->update();
    }

protected:
    // Accepting the press keeps it from going on to the parent and makes this tab the receiver of
    // the matching release.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The press alone selects nothing: dragging off the tab before letting go cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSelect)
            onSelect();
    }

private:
    // Applies theme, hover and selection together; every change of one of them comes through here.
    // A given title colour wins over all states, then selected or hovered tabs get the strong
    // colour, and the rest get the normal text at 85% of its own opacity, so an alpha of 0.8
    // becomes 0.68.
    void restyle()
    {
        setFill(m_theme.viewRow());
        setSelectedFill(m_theme.pane());
        setStripe(m_theme.accent());
        QColor colour;
        if (m_titleColour) {
            colour = *m_titleColour;
        } else if (isSelected() || isHovered()) {
            colour = m_theme.textStrong();
        } else {
            colour = m_theme.text();
            colour.setAlphaF(colour.alphaF() * 0.85);
        }
        m_title->set(m_titleText, colour);
        m_close->setState(false, isHovered(), isSelected());
        if (m_symbol != nullptr)
            m_symbol->update();
    }

    Theme &m_theme;
    QHBoxLayout *m_iconSlot;
    BottomTabTitle *m_title;
    DrawerTabCloseButton *m_close;
    HoverFlag *m_hover;
    QuickCommandRunStatusIcon *m_status = nullptr;
    SymbolView *m_symbol = nullptr;
    QString m_titleText;
    std::optional<QColor> m_titleColour;
};

// Builds all widgets once; later changes only show, hide, fill or tint them, apart from the tabs
// and the run view, which come and go with the store. It ends with a refresh() so that the section
// matches the store from the start.
DrawerBottomSection::DrawerBottomSection(Theme &theme, FileDrawerStore &store, VideoPlayer *player, Options options,
                                         QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.viewRow(); }, false, parent)
    , m_theme(theme)
    , m_store(store)
    , m_player(player)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("drawerBottom"));
    setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    // The 1 px at the top leaves room for the edge line and is the same 1 that layOut() adds to
    // the fixed height.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);

    auto *header = new ThemeFill(theme, [](const Theme &t) { return t.viewRow(); });
    header->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    header->setFixedHeight(headerHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);

    // The tabs scroll sideways when they do not fit; no scroll bars.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("drawerBottomTabs"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFixedHeight(headerHeight);
    scrollSidewaysOnWheel(m_scroll);
    auto *strip = new ThemeFill(theme, [](const Theme &t) { return t.viewRow(); });
    strip->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    m_strip = strip;
    m_tabs = new QHBoxLayout(m_strip);
    m_tabs->setContentsMargins(0, 0, 0, 0);
    m_tabs->setSpacing(0);
    // The stretch stays last and pushes the tabs to the left; refreshTabs() inserts each tab
    // before it.
    m_tabs->addStretch(1);
    m_scroll->setWidget(m_strip);
    headerRow->addWidget(m_scroll, 1);
    const ThemeAnimation ease = ThemeAnimation::quickEaseOut();
    // One animation serves every scroll to a tab, so stopping it ends whatever scroll is under
    // way. followCurrentTab() sets its start and end.
    m_follow = new QVariantAnimation(this);
    m_follow->setDuration(ease.durationMs);
    m_follow->setEasingCurve(ease.curve);
    connect(m_follow, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_scroll->horizontalScrollBar()->setValue(value.toInt()); });

    // The current tab's controls, then the collapse button.
    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(4, 0, 6, 0);
    controls->setSpacing(0);
    const auto control = [this, controls](const QString &icon, std::optional<QColor> tint, const QString &help) {
        auto *button = new PaneIconButton(m_theme, icon, tint, false, true, 28, help);
        button->setObjectName(QStringLiteral("drawerBottomControl"));
        controls->addWidget(button);
        return button;
    };
    m_stop = control(QStringLiteral("stop.fill"), std::nullopt, QStringLiteral("Stop Command"));
    // The run is looked up at the click, not when the button is built, because the current tab
    // changes; its runner may be gone by then, which makes the click do nothing.
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QuickCommandRun> run = m_store.currentRun(); run && run->runner != nullptr)
            run->runner->detachManagedTerminal();
    });
    m_restart = control(QStringLiteral("arrow.clockwise"), std::nullopt, QStringLiteral("Restart Command"));
    connect(m_restart, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QuickCommandRun> run = m_store.currentRun(); run && run->runner != nullptr)
            run->runner->rerunQuickCommand();
    });
    m_queued = new QLabel;
    m_queued->setObjectName(QStringLiteral("drawerBottomQueued"));
    m_queued->setFont(systemFont(11.5, QFont::Normal, true));
    m_queued->setContentsMargins(0, 0, 4, 0);
    controls->addWidget(m_queued);
    m_playNext = control(QStringLiteral("forward.end"), std::nullopt, QStringLiteral("Play Next in Queue"));
    connect(m_playNext, &QAbstractButton::clicked, this, [this] { m_store.playNextVideo(); });
    m_openVideo = control(QStringLiteral("arrow.up.forward.square"), std::nullopt, QStringLiteral("Open on YouTube"));
    connect(m_openVideo, &QAbstractButton::clicked, this, [this] {
        // With no video loaded the address is empty and nothing opens. Otherwise the player here
        // is paused first, where the hook is set, so that it does not play on beside the opened
        // page.
        const QUrl watch = m_store.nowPlaying() ? m_store.nowPlaying()->watchURL() : QUrl();
        if (watch.isEmpty())
            return;
        if (m_store.pauseVideo)
            m_store.pauseVideo();
        QDesktopServices::openUrl(watch);
    });
    m_collapse = new PaneIconButton(theme, QStringLiteral("chevron.down"), std::nullopt, false, true, 28,
                                    QStringLiteral("Hide this section"));
    m_collapse->setObjectName(QStringLiteral("drawerBottomCollapse"));
    connect(m_collapse, &QAbstractButton::clicked, this, [this] {
        // The collapsed state is switched first, so the call after it already finds the section in
        // its new state.
        m_store.setBottomCollapsed(!m_store.isBottomCollapsed());
        m_store.markShownRunSeen();
    });
    controls->addWidget(m_collapse);
    headerRow->addLayout(controls);
    column->addWidget(header);

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("drawerBottomContent"));
    // Shows one page at a time: a run's view, the player's page or the placeholder, chosen in
    // refreshContent(). The placeholder is added once and stays for good.
    m_content = new QStackedLayout(m_body);
    m_videoPlaceholder = new ThemedLabel(theme, {}, systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    m_videoPlaceholder->setAlignment(Qt::AlignCenter);
    m_videoPlaceholder->setWordWrap(true);
    m_content->addWidget(m_videoPlaceholder);
    column->addWidget(m_body);

    // Dragging the top edge: up makes the section taller; the height is kept at the release.
    m_resize = new BottomResizeArea(
        [this](double distance) {
            // The start is taken once per drag, because contentHeight() returns the dragged height
            // from then on. From 300, distances of 10 and then 20 give 290 and 280; reading the
            // start again at the second move would give 270.
            if (!m_dragStartHeight)
                m_dragStartHeight = contentHeight();
            m_draggedHeight = drawer_bottom::draggedHeight(*m_dragStartHeight, distance, m_drawerHeight);
            layOut();
        },
        [this] {
            // Saves only if the pointer really moved. This comes before the resets below, so that
            // the closing layOut() finds the new height in the interface state and the section
            // does not jump back. Without a panel store the dragged height is lost at the release.
            if (m_draggedHeight) {
                if (PanelUIStore *ui = panelUI()) {
                    InterfaceState next = ui->interface();
                    next.fileDrawerBottomHeight = *m_draggedHeight;
                    ui->setInterface(next);
                }
            }
            m_draggedHeight.reset();
            m_dragStartHeight.reset();
            layOut();
        },
        parent);
    // The controls' tints and the queue count's colour follow the theme.
    theme.follow(this, [this] { refreshControls(); });
    refresh();
}

DrawerBottomSection::~DrawerBottomSection()
{
    // The handle lives in the parent beside the section.
    delete m_resize.data();
}

// May return null, either because no function was given or because that function has no store to
// offer; callers have to check.
PanelUIStore *DrawerBottomSection::panelUI() const
{
    return m_options.panelUI ? m_options.panelUI() : nullptr;
}

// The drawer's height sets the upper limit, so a stored height too large for a small drawer is cut
// in the layout only and returns in full once the drawer grows.
void DrawerBottomSection::setDrawerHeight(double height)
{
    if (height == m_drawerHeight)
        return;
    m_drawerHeight = height;
    layOut();
}

// Gathers the inputs for the height rules: a drag under way goes before the stored height, and
// that before the width's 16:9. The result leaves out the header and the top line, and is 0 while
// collapsed.
double DrawerBottomSection::contentHeight() const
{
    const PanelUIStore *ui = panelUI();
    const std::optional<DrawerBottomTab> current = m_store.currentBottomTab();
    return drawer_bottom::contentHeight(m_store.isBottomCollapsed(), m_draggedHeight,
                                        ui ? ui->interface().fileDrawerBottomHeight : std::nullopt, width(),
                                        m_drawerHeight, current && current->kind == DrawerBottomTab::Kind::video);
}

// Gives null for a tab that has no view, without adding an entry to the map.
QWidget *DrawerBottomSection::tabWidget(const DrawerBottomTab &tab) const
{
    return m_views.value(bottomTabKey(tab));
}

// The cast holds because refreshContent() is the one place that sets m_runView, and it stores
// nothing but a QuickCommandRunnerView there. Null while no run is shown.
QuickCommandRunnerView *DrawerBottomSection::runView() const
{
    return static_cast<QuickCommandRunnerView *>(m_runView.data());
}

// True only during an animated scroll; a jump straight to the tab does not count.
bool DrawerBottomSection::isFollowing() const
{
    return m_follow->state() == QAbstractAnimation::Running;
}

// The order of the buttons matters: askAboutClosingRun() takes index 0 as the wish to stop, so the
// destructive button must stay first.
ConfirmationRequest DrawerBottomSection::closeRunRequest(const QString &name)
{
    ConfirmationRequest request;
    request.title = QStringLiteral("Stop ") + name + u'?';
    request.message = QStringLiteral("It is still running.");
    request.buttons = {ConfirmationButton{QStringLiteral("Stop and Close"), ConfirmationButton::Role::destructive, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

// Brings everything in line with the store and can be called at any time. The tabs are built
// before followCurrentTab(), which needs their positions, and the question about closing comes
// last, when the section already shows the current state.
void DrawerBottomSection::refresh()
{
    const bool shown = !m_store.bottomTabs().isEmpty();
    if (isHidden() && shown) {
        // Shown afresh: no drag carries over.
        m_draggedHeight.reset();
        m_dragStartHeight.reset();
    }
    setVisible(shown);
    refreshTabs();
    refreshControls();
    m_body->setVisible(!m_store.isBottomCollapsed());
    layOut();
    refreshContent();
    followCurrentTab();
    askAboutClosingRun();
}

// Works in three passes: update or create a view for each tab, drop the views whose tab is gone,
// then put the rest in order. Views are kept by key, so a tab that stays keeps its widget, its
// hover state and its icon.
void DrawerBottomSection::refreshTabs()
{
    const std::optional<DrawerBottomTab> current = m_store.currentBottomTab();
    QList<DrawerBottomTabView *> wanted;
    QSet<QUuid> present;
    for (const DrawerBottomTab &tab : m_store.bottomTabs()) {
        const bool selected = tab == current;
        QString title;
        QString toolTip;
        std::optional<QColor> titleColour;
        ServiceViewModel *runner = nullptr;
        if (tab.kind == DrawerBottomTab::Kind::run) {
            const QList<QuickCommandRun> &runs = m_store.runs();
            const auto run = std::find_if(runs.cbegin(), runs.cend(),
                                          [&tab](const QuickCommandRun &r) { return r.id == tab.runId; });
            // A tab whose run is no longer listed is skipped before its key is noted, so the next
            // pass also removes any view it had.
            if (run == runs.cend())
                continue;
            runner = run->runner;
            // Without a runner the name kept in the run itself still labels the tab.
            title = runner != nullptr ? runner->project().name : run->serviceName;
            toolTip = runner != nullptr ? runner->project().command + QStringLiteral(" \u00B7 ") + run->serviceName
                                        : run->serviceName;
            // Red marks a failed run not yet looked at; as a given colour it also overrides the
            // selected and hovered ones.
            if (m_store.unseenFailures().contains(run->id))
                titleColour = m_theme.fixed(FixedColor::removalRed);
        } else {
            if (!m_store.nowPlaying())
                continue;
            title = m_store.titles().value(m_store.nowPlaying()->id);
            if (title.isEmpty())
                title = QStringLiteral("YouTube");
            toolTip = title;
        }
        const QUuid key = bottomTabKey(tab);
        present.insert(key);
        // Indexing adds a null entry for a new key, and the reference lets the lines below fill it
        // in place.
        DrawerBottomTabView *&view = m_views[key];
        if (view == nullptr) {
            view = new DrawerBottomTabView(m_theme, m_strip);
            // Captures the tab by value, because the loop's reference ends long before the click.
            view->onSelect = [this, tab] { m_store.selectBottomTab(tab); };
            connect(view->closeButton(), &QAbstractButton::clicked, this, [this, tab] {
                if (tab.kind == DrawerBottomTab::Kind::video)
                    m_store.stopVideo();
                else
                    m_store.closeRunAsking(tab.runId);
            });
        }
        // A run without a runner has no status to read: a new tab then has no icon, and an
        // existing one keeps its last.
        if (runner != nullptr)
            view->showStatus(runner->quickCommandRunStatus(), m_options.reduceMotion);
        else if (tab.kind == DrawerBottomTab::Kind::video)
            view->showSymbol(m_store.nowPlaying()->playlistId ? QStringLiteral("list.and.film")
                                                              : QStringLiteral("play.rectangle"));
        view->set(title, toolTip, titleColour, selected);
        wanted.append(view);
    }
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted later: the tab's own close button may be what removed it.
        m_tabs->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
        it = m_views.erase(it);
    }
    // The kept tabs put in order without taking any of them out of the strip.
    for (int i = 0; i < wanted.size(); ++i) {
        // With A, B, C shown and C, A, B wanted, the first step takes C out of place 2 and inserts
        // it at 0; A and B then already stand right and are left alone. A new view has index -1
        // and is only inserted.
        DrawerBottomTabView *view = wanted.at(i);
        const int at = m_tabs->indexOf(view);
        if (at == i)
            continue;
        // Deletes the layout's item, not the widget, which stays a child of the strip.
        if (at >= 0)
            delete m_tabs->takeAt(at);
        m_tabs->insertWidget(i, view);
        view->show();
    }
}

// Picks the control set for the current tab and renews the tints, which is why a theme change
// calls it too.
void DrawerBottomSection::refreshControls()
{
    const std::optional<QuickCommandRun> run = m_store.currentRun();
    ServiceViewModel *runner = run ? run->runner.data() : nullptr;
    const std::optional<YouTubeLink> &playing = m_store.nowPlaying();
    // A run's controls; else, while a video is loaded, the queue's.
    const bool runControls = runner != nullptr;
    // A current run whose runner is gone gets neither set, even with a video loaded: the video's
    // controls must not appear beside a run's tab.
    const bool videoControls = !runControls && !run && playing.has_value();
    m_stop->setVisible(runControls && runner->project().state.isRunningOrStarting());
    m_stop->setTint(m_theme.fixed(FixedColor::errorRed));
    m_restart->setTint(m_theme.fixed(FixedColor::warningAmber));
    m_restart->setVisible(runControls);
    const qsizetype queued = m_store.queue().size();
    m_queued->setVisible(videoControls && queued > 0);
    m_queued->setText(QStringLiteral("%1 queued").arg(queued));
    QPalette palette = m_queued->palette();
    palette.setColor(QPalette::WindowText, m_theme.textTertiary());
    m_queued->setPalette(palette);
    m_playNext->setVisible(videoControls);
    // With an empty queue the button stays in place but disabled, while the count disappears.
    m_playNext->setEnabled(queued > 0);
    m_openVideo->setVisible(videoControls);
    const bool collapsed = m_store.isBottomCollapsed();
    m_collapse->setIcon(collapsed ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    m_collapse->setToolTip(collapsed ? QStringLiteral("Show this section") : QStringLiteral("Hide this section"));
}

// Chooses the page in a fixed order: the current run's view, then the player's page if a video is
// loaded, then the placeholder. A run without a runner falls through to the latter two.
void DrawerBottomSection::refreshContent()
{
    const std::optional<QuickCommandRun> run = m_store.currentRun();
    if (run && run->runner != nullptr) {
        // Another run gets a view of its own.
        if (runView() == nullptr || runView()->runner() != run->runner) {
            delete m_runView.data();
            auto *view = new QuickCommandRunnerView(m_theme, run->runner);
            // The id is copied for the connection, since the run read from the store is local to
            // this call.
            const QUuid id = run->id;
            connect(view, &QuickCommandRunnerView::closeRequested, this, [this, id] { m_store.closeRunAsking(id); });
            m_content->addWidget(view);
            m_runView = view;
        }
        m_content->setCurrentWidget(m_runView);
        return;
    }
    delete m_runView.data();
    // The one player's page moves into this section; it is never loaded again for that, and it
    // stays here (playing) while a run's tab is in front.
    if (QWebEngineView *web = m_player ? m_player->webView() : nullptr; web != nullptr && m_store.nowPlaying()) {
        // Adding the page takes it from its former parent, so this is done only when it is not in
        // this stack yet.
        if (m_content->indexOf(web) < 0)
            m_content->addWidget(web);
        web->show();
        m_content->setCurrentWidget(web);
        return;
    }
    // Reached with a video loaded but no page to show it: the title stands in, or the watch
    // address while no title is known.
    if (m_store.nowPlaying()) {
        const QString title = m_store.titles().value(m_store.nowPlaying()->id);
        m_videoPlaceholder->setText(title.isEmpty() ? m_store.nowPlaying()->watchURL().toString() : title);
    } else {
        m_videoPlaceholder->clear();
    }
    m_content->setCurrentWidget(m_videoPlaceholder);
}

// Sets the body's height and the whole section's from one rounded number, so they cannot differ by
// a pixel; at a width of 421 the 16:9 height of 236.8 becomes 237. The new height may bring on
// resizeEvent() and with it another call, which settles because the height depends on the width
// and not on itself.
void DrawerBottomSection::layOut()
{
    const int content = int(std::round(contentHeight()));
    m_body->setFixedHeight(content);
    setFixedHeight(1 + headerHeight + content);
    placeResize();
}

// The band is a sibling of the section, so it neither moves nor hides with it and is placed here
// in the parent's coordinates. With the top edge at 300 it covers 295 to 305. While collapsed
// there is no height to drag and the band is hidden.
void DrawerBottomSection::placeResize()
{
    const bool shown = isVisible() && !m_store.isBottomCollapsed();
    m_resize->setVisible(shown);
    if (!shown)
        return;
    // Straddling the section's top edge.
    m_resize->setGeometry(x(), y() - 5, width(), 10);
    // Keeps the band above its siblings, which would otherwise take the presses where they
    // overlap.
    m_resize->raise();
}

// Scrolls the strip just far enough to show the current tab, once each time the current tab
// changes, so that later refreshes do not undo the user's own scrolling. With no current tab the
// memory is cleared, and the next one is followed again.
void DrawerBottomSection::followCurrentTab()
{
    const std::optional<DrawerBottomTab> current = m_store.currentBottomTab();
    if (!current) {
        m_followed.reset();
        return;
    }
    const QUuid key = bottomTabKey(*current);
    // While hidden or without width the positions mean nothing. The tab is not noted as followed
    // then, so the show or resize handler can try again.
    if (m_followed == key || !isVisible() || width() == 0)
        return;
    m_followed = key;
    DrawerBottomTabView *view = m_views.value(key);
    if (view == nullptr)
        return;
    // Tabs may have just been inserted or renamed; without this their positions could still be the
    // old ones.
    m_strip->layout()->activate();
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    const int left = view->x();
    const int right = view->x() + view->sizeHint().width();
    const int shownWidth = m_scroll->viewport()->width();
    // In a 300 px viewport at 0, a tab from 350 to 450 gives a target of 150, which puts its right
    // edge at the viewport's. One starting left of the current value is brought to the left edge,
    // and one fully in view leaves the target unchanged.
    int target = bar->value();
    if (left < target)
        target = left;
    else if (right > target + shownWidth)
        target = right - shownWidth;
    m_follow->stop();
    const bool first = !m_followsYet;
    // Noted even if no scrolling is needed, so only the very first placement jumps for this
    // reason.
    m_followsYet = true;
    if (target == bar->value())
        return;
    // The section's first showing, or less motion wanted: straight there.
    if (first || (m_options.reduceMotion && m_options.reduceMotion())) {
        bar->setValue(target);
        return;
    }
    // Starts from where the bar is now, which may be halfway through a scroll just stopped.
    m_follow->setStartValue(bar->value());
    m_follow->setEndValue(target);
    m_follow->start();
}

// Showing and hiding both have to reach the resize band; showing is also the moment when a tab
// chosen while hidden can be scrolled to.
bool DrawerBottomSection::event(QEvent *event)
{
    const bool handled = ThemeFill::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        placeResize();
        if (event->type() == QEvent::Show)
            followCurrentTab();
    }
    return handled;
}

void DrawerBottomSection::resizeEvent(QResizeEvent *event)
{
    ThemeFill::resizeEvent(event);
    // The 16:9 height follows the width; the strip's first place is known now.
    layOut();
    followCurrentTab();
}

// A move without a change of size does not run layOut(), so the band is brought along here.
void DrawerBottomSection::moveEvent(QMoveEvent *event)
{
    ThemeFill::moveEvent(event);
    placeResize();
}

// Asks once per run waiting for confirmation. refresh() comes here every time, and m_askingRun
// keeps it from opening a second question for the same run while the first is open.
void DrawerBottomSection::askAboutClosingRun()
{
    const std::optional<QuickCommandRun> run = m_store.runAwaitingCloseConfirmation();
    if (!run || m_askingRun == run->id)
        return;
    m_askingRun = run->id;
    const QString name = run->runner != nullptr ? run->runner->project().name : run->serviceName;
    // The answer may come after the section or the runner has been destroyed, so the callback
    // holds guarded pointers and the id instead of the run.
    QPointer<DrawerBottomSection> self(this);
    const QUuid id = run->id;
    QPointer<ServiceViewModel> runner(run->runner);
    const auto answered = [self, id, runner](std::optional<int> chosen) {
        if (self == nullptr)
            return;
        // Both marks are cleared whatever the answer, so that a later attempt to close the same
        // run asks again.
        self->m_askingRun.reset();
        self->m_store.clearRunCloseConfirmation();
        // Cancel is 1 and a question closed without a choice is empty; both differ from 0 and
        // leave the run alone.
        if (chosen != 0)
            return;
        // The owner stops the command and forgets the run; without one the command is stopped here.
        if (self->m_store.dismissRun)
            self->m_store.dismissRun(id);
        else if (runner != nullptr)
            runner->detachManagedTerminal();
        // The tab is closed in the store only after the command has been told to stop, whichever
        // of the two ways did that.
        self->m_store.closeRun(id);
    };
    const ConfirmationRequest request = closeRunRequest(name);
    // A given ask function replaces the panel and receives the same callback, so both ways end
    // alike. It must pass the index of the chosen button, or nothing.
    if (m_options.ask) {
        m_options.ask(request, answered);
        return;
    }
    auto *panel = new ConfirmationPanel(request, m_theme);
    panel->beginSheet(window(), [answered](std::optional<int> chosen, bool) { answered(chosen); });
}

} // namespace bramblet
