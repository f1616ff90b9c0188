/*
 * Shows the store's tabs as a strip that scrolls sideways, and turns clicks, keys, menus and drags
 * on them into calls to the store. refresh() carries the store's state to the widgets: it keeps
 * one view per tab id, makes and drops views as needed and puts them in the store's order behind
 * the guide tab. A drag is followed by the strip's event filter, which moves the tab in the store
 * whenever the pointer enters another tab; the views then slide from their old places. m_dragged
 * marks a drag as the row's own and is empty otherwise.
 */
#include "file_views/FileDrawerTabRow.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/DrawerTabCloseButton.h"
#include "file_views/FileDragSource.h"
#include "file_views/FileMenuItems.h"
#include "file_views/MediaGalleryView.h"
#include "model/FileKind.h"
#include "ui/BlockTab.h"
#include "ui/ElidedName.h"
#include "ui/HoverFlag.h"
#include "ui/KitPainting.h"
#include "ui/SidewaysWheel.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "worktrees/ChangesReview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QEasingCurve>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVariantAnimation>

#include <cmath>

namespace bramblet {

namespace {

constexpr int kTabRowHeight = 36;
constexpr int kTabPadding = 15;
// The close button reaches 7 px into the chrome's trailing padding.
constexpr int kTabTrailingPadding = kTabPadding - 7;
constexpr int kTabSpacing = 7;
// The strip at a tab's trailing end that starts no drag, so the close button stays clickable.
constexpr int kTabTrailingGap = 26;

// The weaker title colour scales the alpha the theme gives: an opaque colour ends at 0.85, one at
// 0.8 ends at 0.68.
QColor tabTitleColour(const Theme &theme, bool strong)
{
    if (strong)
        return theme.textStrong();
    QColor colour = theme.text();
    colour.setAlphaF(colour.alphaF() * 0.85);
    return colour;
}

// The icon and title of a tab, painted: the title is elided in the middle to its widest.
class DrawerTabFace : public QWidget {
public:
    DrawerTabFace(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        // The face covers much of the tab, so presses and moves on it have to pass through to the
        // tab view, which handles clicks and drags.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    // Takes over all that is drawn and asks for layout and repaint each time. A maximumTitleWidth
    // of 0 or less means no limit.
    void set(const QString &symbol, const QString &title, const QString &trailing, int maximumTitleWidth,
             QColor symbolColour, bool strong)
    {
        m_symbol = symbol;
        m_title = title;
        m_trailing = trailing;
        m_maximum = maximumTitleWidth;
        m_symbolColour = symbolColour;
        m_strong = strong;
        updateGeometry();
        update();
    }
    QString title() const { return m_title; }
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(systemFont(13, QFont::Medium));
        // The parts added here must match those paintEvent() steps over, since the trailing text
        // is drawn in whatever width is left after the title.
        int width = iconSide() + kTabSpacing + titleWidth(metrics);
        if (!m_trailing.isEmpty())
            width += kTabSpacing + metrics.horizontalAdvance(m_trailing) + 1;
        return {width, kTabRowHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int side = iconSide();
        SymbolIcon::paint(p, QRectF(0, (height() - side) / 2.0, side, side), m_symbol, m_symbolColour);
        const QFont font = systemFont(13, QFont::Medium);
        const QFontMetrics metrics(font);
        p.setFont(font);
        p.setPen(tabTitleColour(m_theme, m_strong));
        int x = side + kTabSpacing;
        const int width = titleWidth(metrics);
        p.drawText(QRect(x, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   elidedName(metrics, m_title, Qt::ElideMiddle, width));
        if (!m_trailing.isEmpty()) {
            x += width + kTabSpacing;
            p.setPen(m_theme.textSecondary());
            p.drawText(QRect(x, 0, this->width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_trailing);
        }
    }

private:
    static int iconSide() { return SymbolIcon::sideForPointSize(10.5); }
    int titleWidth(const QFontMetrics &metrics) const
    {
        // With a maximum of 150, a title measuring 90 px takes 91 and one measuring 200 takes 150
        // and is elided; with a maximum of 0 the second takes 201.
        const int natural = metrics.horizontalAdvance(m_title) + 1;
        return m_maximum > 0 ? std::min(natural, m_maximum) : natural;
    }

    Theme &m_theme;
    QString m_symbol;
    QString m_title;
    QString m_trailing;
    int m_maximum = 150;
    QColor m_symbolColour;
    bool m_strong = false;
};

QString fileTabSymbol(FileKind kind)
{
    return filekind::symbolName(kind);
}

} // namespace

// One tab of the row: the chrome, the face and the close button, and the pointer on it.
class DrawerTabView : public BlockTab {
public:
    DrawerTabView(Theme &theme, FileDrawerTabRow &row, const QUuid &id, QWidget *parent)
        : BlockTab(theme, parent)
        , m_theme(theme)
        , m_row(row)
        , m_id(id)
    {
        setObjectName(QStringLiteral("drawerTab"));
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setHorizontalPadding(kTabPadding);
        contentLayout()->setContentsMargins(kTabPadding, 0, kTabTrailingPadding, 0);
        contentLayout()->setSpacing(kTabSpacing);
        setStripe(theme.accent());
        m_face = new DrawerTabFace(theme, this);
        contentLayout()->addWidget(m_face);
        m_close = new DrawerTabCloseButton(theme, this);
        contentLayout()->addWidget(m_close, 0, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedHeight(kTabRowHeight);
        // restyle() uses the face and the close button, so the theme is followed only once both
        // exist.
        theme.follow(this, [this] { restyle(); });
    }

    QUuid id() const { return m_id; }
    DrawerTabCloseButton *closeButton() const { return m_close; }
    bool isHovered() const { return m_hover->isHovered(); }
    const FileDrawerTabRow::Face &face() const { return m_faceData; }
    std::function<void(QMenu &)> fillMenu;

    void set(const FileDrawerTabRow::Face &face, bool selected, bool edited)
    {
        m_faceData = face;
        m_edited = edited;
        // The selection is set before restyle(), which reads it back through isSelected() to
        // choose the colours.
        setSelected(selected);
        setToolTip(face.toolTip);
        setAccessibleName(face.title);
        restyle();
    }
    void setDragged(bool dragged)
    {
        // The effect itself is the record of the dragged state, so there is no separate flag to
        // keep in step, and a repeated call does not make a second effect.
        if (dragged == (graphicsEffect() != nullptr))
            return;
        // The dragged tab stays in its place, faded.
        if (dragged) {
            auto *fade = new QGraphicsOpacityEffect(this);
            fade->setOpacity(0.4);
            setGraphicsEffect(fade);
        } else {
            // Qt deletes the installed effect when it is taken off this way, so nothing is left to
            // free.
            setGraphicsEffect(nullptr);
        }
    }
    bool isDragged() const { return graphicsEffect() != nullptr; }

protected:
    // Brings the chrome, the face and the close button up to date from the theme, the stored face,
    // the selection and the pointer. Selection changes both icon and title, while hovering
    // strengthens only the title.
    void restyle()
    {
        setFill(m_theme.viewRow());
        setSelectedFill(m_theme.pane());
        setStripe(m_theme.accent());
        m_face->set(m_faceData.symbol, m_faceData.title, {}, m_faceData.maximumTitleWidth,
                    isSelected() ? m_theme.textSecondary() : m_theme.textTertiary(),
                    isSelected() || m_hover->isHovered());
        m_close->setState(m_edited, m_hover->isHovered(), isSelected());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press is only noted: selecting waits for the release, so a press that turns into a
        // drag does not select the tab. A press of another button drops the noted one.
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
        else
            m_pressAt.reset();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_row.m_store.selectTab(m_id);
            return;
        }
        BlockTab::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        update();
        BlockTab::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        update();
        BlockTab::focusOutEvent(event);
    }
    void paintEvent(QPaintEvent *event) override
    {
        BlockTab::paintEvent(event);
        if (hasFocus()) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            paintFocusRing(p, QRectF(rect()).adjusted(2, 4, -2, -4), 5, m_theme.accent());
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
            return;
        // The travel is the sum of both directions: with a start distance of 10, moving 6 px
        // across and 5 px down is enough, 5 and 4 is not.
        if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Presses on the trailing strip belong to the close button.
        if (m_pressAt->x() >= width() - kTabTrailingGap)
            return;
        // Cleared before the drag runs, so that a release arriving afterwards does not select the
        // tab as well.
        m_pressAt.reset();
        m_row.startDrag(this);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Letting go outside the tab cancels the click.
        if (event->button() == Qt::LeftButton && m_pressAt && rect().contains(event->position().toPoint()))
            m_row.m_store.selectTab(m_id);
        m_pressAt.reset();
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu(this);
        // The menu is filled as it opens, by the function refresh() stored last; without one it
        // stays empty.
        if (fillMenu)
            fillMenu(menu);
        menu.exec(event->globalPos());
    }

private:
    Theme &m_theme;
    FileDrawerTabRow &m_row;
    QUuid m_id;
    DrawerTabFace *m_face;
    DrawerTabCloseButton *m_close;
    FileDrawerTabRow::Face m_faceData;
    bool m_edited = false;
    // Made with the members, before the constructor's body builds the face and the close button
    // that its callback reaches through restyle().
    HoverFlag *m_hover = new HoverFlag(this, [this](bool) { restyle(); });
    std::optional<QPoint> m_pressAt;
};

// The Getting Started tab: its progress, a close button, and a highlight that pulses while the
// guide has something new and another tab is in front.
class GuideTabView : public BlockTab {
public:
    GuideTabView(Theme &theme, FileDrawerStore &store, QWidget *parent)
        : BlockTab(theme, parent)
        , m_theme(theme)
        , m_store(store)
    {
        setObjectName(QStringLiteral("guideTab"));
        setAccessibleName(QStringLiteral("Getting Started"));
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        contentLayout()->setContentsMargins(kTabPadding, 0, kTabTrailingPadding, 0);
        contentLayout()->setSpacing(kTabSpacing);
        m_face = new DrawerTabFace(theme, this);
        contentLayout()->addWidget(m_face);
        m_close = new DrawerTabCloseButton(theme, this);
        m_close->setFixedToolTip(QStringLiteral("Close Getting Started"));
        connect(m_close, &QAbstractButton::clicked, this, [this] { m_store.closeGuide(); });
        contentLayout()->addWidget(m_close, 0, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedHeight(kTabRowHeight);
        m_pulse = new QVariantAnimation(this);
        // Nine legs of 0.6 s, up and back, ending up.
        m_pulse->setStartValue(0.0);
        // The value runs evenly from 0 to 9: its whole part is the leg and its fraction the
        // progress within that leg.
        m_pulse->setEndValue(double(kPulseLegs));
        m_pulse->setDuration(kPulseLegs * 600);
        connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const double v = value.toDouble();
            // At 2.25 the leg is 2, an even one, and the level rises; at 3.25 it is 3 and the
            // level falls. The end value 9 would begin a tenth leg, so the leg is held at 8 with
            // its progress at 1, which leaves the level at 1.
            const int leg = std::min(kPulseLegs - 1, int(std::floor(v)));
            const double eased = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(std::clamp(v - leg, 0.0, 1.0));
            m_level = leg % 2 == 0 ? eased : 1.0 - eased;
            update();
        });
        theme.follow(this, [this] { restyle(); });
    }

    std::function<bool()> reduceMotion;

    // Takes the guide's state at each refresh. The highlight is wanted only while another tab is
    // in front, and the pulse is touched only when that changes or on the first call, so a refresh
    // with the same state does not start it over.
    void set(const QString &progress, bool selected, bool wantsAttention)
    {
        m_progress = progress;
        setSelected(selected);
        const bool wanted = wantsAttention && !selected;
        if (wanted != m_wanted || !m_started) {
            m_started = true;
            m_wanted = wanted;
            m_pulse->stop();
            // With less motion wanted the highlight goes straight to its full level and stays
            // there, as it does after a pulse has run out.
            if (wanted && !(reduceMotion && reduceMotion())) {
                m_level = 0;
                m_pulse->start();
            } else {
                m_level = wanted ? 1 : 0;
            }
        }
        m_attention = wantsAttention;
        restyle();
    }
    // The highlight's opacity now: 0.1 low, 0.32 high, none while not wanted.
    double highlightOpacity() const { return m_wanted ? 0.1 + 0.22 * m_level : 0.0; }
    bool isPulsing() const { return m_pulse->state() == QAbstractAnimation::Running; }
    QString progress() const { return m_progress; }

protected:
    void restyle()
    {
        setFill(m_theme.viewRow());
        setSelectedFill(m_theme.pane());
        setStripe(m_theme.accent());
        // The maximum of 0 lifts the title's limit, so this title is not elided.
        m_face->set(QStringLiteral("checklist"), QStringLiteral("Getting Started"), m_progress, 0,
                    isSelected() || m_attention ? m_theme.accent() : m_theme.textTertiary(),
                    isSelected() || m_hover->isHovered());
        m_close->setState(false, m_hover->isHovered(), isSelected());
    }
    void paintEvent(QPaintEvent *event) override
    {
        BlockTab::paintEvent(event);
        if (hasFocus()) {
            QPainter ring(this);
            ring.setRenderHint(QPainter::Antialiasing);
            paintFocusRing(ring, QRectF(rect()).adjusted(2, 4, -2, -4), 5, m_theme.accent());
        }
        // The highlight lies over the chrome and the focus ring. The face and the close button are
        // child widgets, painted after this method, so it does not tint them.
        if (highlightOpacity() <= 0)
            return;
        QPainter p(this);
        QColor accent = m_theme.accent();
        accent.setAlphaF(highlightOpacity());
        p.fillRect(rect(), accent);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        update();
        BlockTab::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        update();
        BlockTab::focusOutEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // A closed guide's tab lives on until its deferred deletion, so the store is asked whether
        // the guide is still open before it is selected.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            m_store.isGuideOpen()) {
            m_store.selectGuide();
            return;
        }
        BlockTab::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_store.isGuideOpen())
            m_store.selectGuide();
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Close"), this, [this] { m_store.closeGuide(); });
        menu.exec(event->globalPos());
    }

private:
    // The count has to be odd: even legs rise and odd ones fall, counted from 0, so only an odd
    // number of them ends at the full level.
    static constexpr int kPulseLegs = 9;
    Theme &m_theme;
    FileDrawerStore &m_store;
    DrawerTabFace *m_face;
    DrawerTabCloseButton *m_close;
    QVariantAnimation *m_pulse;
    QString m_progress;
    double m_level = 0;
    bool m_wanted = false;
    bool m_started = false;
    bool m_attention = false;
    HoverFlag *m_hover = new HoverFlag(this, [this](bool) { restyle(); });
};

// Asks the tab for each kind of content in turn and describes the first it has; a tab with none of
// them gets a default face. Only files and galleries fill `paths`, so a review or a job run is
// dragged as its id in text form.
FileDrawerTabRow::Face FileDrawerTabRow::faceOf(const DrawerTab &tab,
                                                const std::function<std::optional<QString>(const QUuid &)> &jobName)
{
    Face face;
    if (const OpenFile *file = tab.file()) {
        face.symbol = fileTabSymbol(file->kind());
        face.title = QFileInfo(file->path()).fileName();
        face.toolTip = file->path();
        face.paths = {file->path()};
    } else if (const MediaGallery *gallery = tab.gallery()) {
        face.symbol = QStringLiteral("square.grid.2x2");
        face.title = gallery->title();
        face.toolTip = gallery->title() + QStringLiteral(": ") + QString::number(gallery->paths().size()) +
            QStringLiteral(" files");
        face.paths = gallery->paths();
    } else if (const ChangesReview *review = tab.review()) {
        face.symbol = QStringLiteral("plus.forwardslash.minus");
        face.title = QStringLiteral("Changes: ") + review->title();
        face.toolTip = QStringLiteral("Changes in ") + review->folder();
        face.maximumTitleWidth = 170;
    } else if (const JobRunTab *run = tab.jobRun()) {
        face.symbol = QStringLiteral("clock.arrow.circlepath");
        // Both a lookup that was not supplied and one that finds no name lead to the plain title,
        // which the tool tip then repeats.
        const std::optional<QString> name = jobName ? jobName(run->jobId) : std::nullopt;
        face.title = name.value_or(QStringLiteral("Job run"));
        face.toolTip = QStringLiteral("A run of ") + face.title;
        face.maximumTitleWidth = 170;
    }
    return face;
}

// With 2 of 5 first steps done this gives "2/5"; once all 5 are done it switches to the second
// count, such as "More basics 1/4". With no first steps at all the second count shows from the
// start.
QString FileDrawerTabRow::guideProgressText(int doneFirstSteps, int firstStepsCount, int doneBasics, int basicsCount)
{
    if (doneFirstSteps < firstStepsCount)
        return QString::number(doneFirstSteps) + u'/' + QString::number(firstStepsCount);
    return QStringLiteral("More basics ") + QString::number(doneBasics) + u'/' + QString::number(basicsCount);
}

namespace {

// Goes along with the files or the text of a dragged tab. The strip's event filter does not read
// it: it recognises its own drags by m_dragged.
constexpr const char *kDrawerTabMime = "application/x-bramblet-drawer-tab";

} // namespace

FileDrawerTabRow::FileDrawerTabRow(Theme &theme, FileDrawerStore &store, Options options, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_store(store)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("drawerTabRow"));
    setFixedHeight(kTabRowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip grow to the full width of the viewport when there are few tabs, so its colour
    // and hairline reach the end of the row.
    m_scroll->setWidgetResizable(true);
    scrollSidewaysOnWheel(m_scroll);
    // The strip inside the scroll area, on the row's colour over a hairline; it takes drags of this
    // row's tabs only (see eventFilter).
    auto *strip = new ThemeFill(
        theme, [](const Theme &t) { return t.viewRow(); }, false, m_scroll);
    strip->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    m_strip = strip;
    m_strip->setAcceptDrops(true);
    m_strip->installEventFilter(this);
    m_tabs = new QHBoxLayout(m_strip);
    m_tabs->setContentsMargins(0, 0, 0, 0);
    m_tabs->setSpacing(0);
    // This stretch stays the last item: it takes the space left over and so keeps the tabs at the
    // leading end. refresh() inserts tabs in front of it and allows for one item beyond the
    // widgets.
    m_tabs->addStretch(1);
    m_scroll->setWidget(m_strip);
    row->addWidget(m_scroll, 1);
    m_follow = new QVariantAnimation(this);
    m_follow->setDuration(200);
    m_follow->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_follow, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_scroll->horizontalScrollBar()->setValue(value.toInt()); });
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(slideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // The value is the share of the way still to go: at 1 the tabs stand at their old places, at 0
    // at their new ones.
    m_slide->setStartValue(1.0);
    m_slide->setEndValue(0.0);
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { placeSliding(value.toDouble()); });
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        placeSliding(0);
        m_slides.clear();
    });
    // Shows the tabs the store already has; the strip, its layout and the animations must exist by
    // now, since refresh() uses them.
    refresh();
}

FileDrawerTabRow::~FileDrawerTabRow() = default;

// Null for an id that has no tab in the row.
QWidget *FileDrawerTabRow::tabWidget(const QUuid &id) const
{
    return m_views.value(id);
}

QWidget *FileDrawerTabRow::guideTab() const
{
    return m_guide;
}

double FileDrawerTabRow::guideHighlight() const
{
    return m_guide != nullptr ? m_guide->highlightOpacity() : 0.0;
}

bool FileDrawerTabRow::isGuidePulsing() const
{
    return m_guide != nullptr && m_guide->isPulsing();
}

// Read from the layout and not from the store, so it tells how the widgets really stand. The cast
// passes over the guide tab and the stretch.
QList<QUuid> FileDrawerTabRow::order() const
{
    QList<QUuid> ids;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto *view = dynamic_cast<DrawerTabView *>(m_tabs->itemAt(i)->widget()))
            ids.append(view->id());
    }
    return ids;
}

void FileDrawerTabRow::refresh()
{
    const bool showingGuide = m_store.isShowingGuide();
    // The guide tab comes first while the guide is open.
    if (m_store.isGuideOpen()) {
        if (m_guide == nullptr) {
            m_guide = new GuideTabView(m_theme, m_store, m_strip);
            m_guide->reduceMotion = m_options.reduceMotion;
        }
        m_guide->set(m_options.guideProgress ? m_options.guideProgress() : QString(), showingGuide,
                     m_store.guideWantsAttention());
    } else if (m_guide != nullptr) {
        // Deleted later: its own close button or menu may be what closed it.
        m_tabs->removeWidget(m_guide);
        m_guide->hide();
        m_guide->deleteLater();
        m_guide = nullptr;
    }

    // While the guide is in front no tab may look selected, whatever active id the store still
    // holds.
    const std::optional<QUuid> active = showingGuide ? std::nullopt : m_store.activeTabId();
    QSet<QUuid> present;
    QList<QWidget *> wanted;
    if (m_guide != nullptr)
        wanted.append(m_guide);
    for (const DrawerTab &tab : m_store.tabs()) {
        const QUuid id = tab.id();
        present.insert(id);
        // A new id gets a null entry, and through the reference the view made below lands in the
        // map at once. Nothing in this loop may add to m_views while the reference is in use.
        DrawerTabView *&view = m_views[id];
        if (view == nullptr)
            view = new DrawerTabView(m_theme, *this, id, m_strip);
        const OpenFile *file = tab.file();
        // Only edits the user must see about count: a conflict with the disk or a failed write.
        const bool edited = file != nullptr && (file->changedOnDisk() || file->saveError().has_value());
        const Face face = faceOf(tab, m_options.jobName);
        view->set(face, id == active, edited);
        // Setting the fade from m_dragged here keeps it right when a refresh happens in the middle
        // of a drag.
        view->setDragged(m_dragged == id);
        // Each refresh connects the button again, so without this a single click would close
        // several times. It drops every receiver of the signal, so a connection made elsewhere
        // would not last beyond the next refresh.
        QObject::disconnect(view->closeButton(), &QAbstractButton::clicked, nullptr, nullptr);
        // Files close through requestClose() and the other kinds through closeTab(); the menu's
        // Close below has to keep the same split.
        if (file != nullptr) {
            connect(view->closeButton(), &QAbstractButton::clicked, this, [this, id] { m_store.requestClose(id); });
        } else {
            connect(view->closeButton(), &QAbstractButton::clicked, this, [this, id] { m_store.closeTab(id); });
        }
        const bool isFile = file != nullptr;
        const QStringList paths = face.paths;
        const bool fileMenu = isFile || tab.gallery() != nullptr;
        // The id, the flags and the paths are captured as copies, because `tab` and `face` are
        // gone by the time the menu opens.
        view->fillMenu = [this, id, isFile, paths, fileMenu](QMenu &menu) {
            if (fileMenu) {
                FileMenuItems::add(menu, paths);
                menu.addSeparator();
            }
            menu.addAction(QStringLiteral("Close"), this, [this, id, isFile] {
                if (isFile)
                    m_store.requestClose(id);
                else
                    m_store.closeTab(id);
            });
            menu.addAction(QStringLiteral("Close Others"), this, [this, id] { m_store.closeOthers(id); });
        };
        wanted.append(view);
    }
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!present.contains(it.key())) {
            // The dragged tab was closed during its drag: with m_dragged empty the strip refuses
            // what remains of the drag, and endTabDrag() has no view to look for.
            if (m_dragged == it.key())
                m_dragged.reset();
            // Deleted later: the tab's own close button may be what removed it.
            m_tabs->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            // erase() returns the next entry, so the iterator moves on by itself only in the other
            // branch.
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    // Put the kept widgets in order without taking any of them out of the strip.
    for (int i = 0; i < wanted.size(); ++i) {
        QWidget *widget = wanted.at(i);
        // After step i the first i + 1 items are in place. With A B C in the layout and C A B
        // wanted, C is found at 2 and put at 0, after which A and B already fit. A new view is not
        // found and is just inserted.
        const int at = m_tabs->indexOf(widget);
        if (at == i)
            continue;
        // This deletes only the layout's item; the widget stays a child of the strip, so a tab
        // keeps its focus and hover while it moves.
        if (at >= 0)
            delete m_tabs->takeAt(at);
        m_tabs->insertWidget(i, widget);
        // A child made after its parent is on screen stays hidden until it is shown.
        widget->show();
    }
    while (m_tabs->count() > wanted.size() + 1) {
        QLayoutItem *item = m_tabs->takeAt(wanted.size());
        if (item->spacerItem() != nullptr) {
            m_tabs->addItem(item);
            break;
        }
        delete item;
    }
    // Comes last because the scrolling needs the active tab's widget in its final place in the
    // layout.
    followActiveTab();
}

// Scrolls just far enough to show a tab that has become active. While the active id stays the same
// it does nothing, so a refresh does not undo the user's own scrolling.
void FileDrawerTabRow::followActiveTab()
{
    const std::optional<QUuid> active = m_store.activeTabId();
    if (active == m_followedActive)
        return;
    // Noted before the early returns below, so a change that was not followed, in a hidden row for
    // example, is not made up for at a later refresh.
    m_followedActive = active;
    // Nothing scrolls when the row first shows.
    if (!m_followsYet) {
        m_followsYet = true;
        return;
    }
    DrawerTabView *view = active ? m_views.value(*active) : nullptr;
    // A hidden row has no places to follow; it shows from its start.
    if (view == nullptr || !isVisible())
        return;
    // A tab inserted a moment ago has no place until the layout has run, and x() below would be
    // out of date.
    m_strip->layout()->activate();
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    const int left = view->x();
    const int right = view->x() + view->sizeHint().width();
    const int shown = m_scroll->viewport()->width();
    // With 300 px shown from 100 on, a tab from 380 to 460 ends past 400, so the target is 160; a
    // tab starting at 40 makes it 40. A tab already in full view leaves the target as it is.
    int target = bar->value();
    if (left < target)
        target = left;
    else if (right > target + shown)
        target = right - shown;
    if (target == bar->value())
        return;
    // A scroll still under way would go on writing its own values to the bar.
    m_follow->stop();
    // Less motion wanted: straight there.
    if (m_options.reduceMotion && m_options.reduceMotion()) {
        bar->setValue(target);
        return;
    }
    m_follow->setStartValue(bar->value());
    m_follow->setEndValue(target);
    m_follow->start();
}

void FileDrawerTabRow::beginTabDrag(const QUuid &id)
{
    m_dragged = id;
    // The pointer starts on the dragged tab itself, so the first moves over it must not count as
    // entering a tab.
    m_enteredDuringDrag = id;
    if (DrawerTabView *view = m_views.value(id))
        view->setDragged(true);
}

// Hands the store the index at which the target stands now: with A B C D, dragging A onto C passes
// 2. Outside a drag, over the dragged tab itself or for an unknown id nothing happens.
void FileDrawerTabRow::enterTabDuringDrag(const QUuid &target)
{
    if (!m_dragged || *m_dragged == target)
        return;
    const QList<DrawerTab> &tabs = m_store.tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id() == target) {
            // The places have to be read before moveTab(), which may already rearrange the
            // widgets.
            QHash<QUuid, int> before;
            for (auto it = m_views.cbegin(); it != m_views.cend(); ++it)
                before.insert(it.key(), it.value()->x());
            m_store.moveTab(*m_dragged, i);
            // slideFrom() compares with the new places straight away, so the widgets must stand in
            // the new order when moveTab() returns.
            slideFrom(before);
            return;
        }
    }
}

bool FileDrawerTabRow::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

// The layout already holds the new places; m_slides keeps each tab's distance back to its old one,
// and the animation shrinks that to nothing. `before` holds the x of each tab as it was drawn
// before the move.
void FileDrawerTabRow::slideFrom(const QHash<QUuid, int> &before)
{
    // A tab still on its way counts from where it is drawn now, not from where it was going.
    m_slide->stop();
    m_slides.clear();
    // With no offsets left this only runs the layout, so that x() below gives the places the tabs
    // are going to.
    placeSliding(0);
    // A hidden row has nothing to show moving.
    if (!isVisible() || (m_options.reduceMotion && m_options.reduceMotion()))
        return;
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        const auto was = before.constFind(it.key());
        // A tab that went from 200 to 80 gets an offset of 120. One that did not move, or that was
        // not there before, gets none.
        if (was != before.cend() && *was != it.value()->x())
            m_slides.insert(it.key(), *was - it.value()->x());
    }
    if (m_slides.isEmpty())
        return;
    // Puts the tabs back at their old places at once, so they are not seen at their goals before
    // the animation's first step.
    placeSliding(1);
    m_slide->start();
}

// Puts each sliding tab at its goal plus the given share of its offset; a share of 0 leaves all of
// them at their goals.
void FileDrawerTabRow::placeSliding(double remaining)
{
    // Every step starts from the layout's places, so a tab opened, closed or renamed meanwhile
    // moves the others' goals with it.
    m_strip->layout()->invalidate();
    // activate() places nothing while the layout counts as valid, hence the invalidate() before
    // it. Otherwise each step would add its offset to the one before.
    m_strip->layout()->activate();
    for (auto it = m_slides.cbegin(); it != m_slides.cend(); ++it) {
        // An offset of 120 with 0.25 remaining draws the tab 30 px from its goal. A tab closed
        // during the slide has no view any more and is passed over.
        if (DrawerTabView *view = m_views.value(it.key()))
            view->move(view->pos() + QPoint(int(std::lround(*it * remaining)), 0));
    }
}

// Runs twice for a drop within the row, once for the drop and once when the drag returns; the
// second call finds m_dragged empty and changes nothing.
void FileDrawerTabRow::endTabDrag()
{
    if (m_dragged) {
        if (DrawerTabView *view = m_views.value(*m_dragged))
            view->setDragged(false);
    }
    m_dragged.reset();
    m_enteredDuringDrag.reset();
}

// Goes by where the tabs are drawn now, so a sliding tab counts at its place of the moment. The
// guide tab is not in m_views, and over it the result is empty.
std::optional<QUuid> FileDrawerTabRow::tabAt(const QPoint &stripPoint) const
{
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        if (it.value()->isVisible() && it.value()->geometry().contains(stripPoint))
            return it.key();
    }
    return std::nullopt;
}

void FileDrawerTabRow::startDrag(DrawerTabView *tab)
{
    const QUuid id = tab->id();
    // Existing files go out as files; otherwise the tab's id as text.
    QMimeData *mime = FileDragSource::mimeData(tab->face().paths, id.toString(QUuid::WithoutBraces));
    // The data is not null here, because a text was given for the case without files.
    mime->setData(QString::fromLatin1(kDrawerTabMime), id.toByteArray(QUuid::WithoutBraces));
    // The row owns the drag: the tab may move in the strip while it runs.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Taken before beginTabDrag() fades the tab, so the picture under the pointer has its full
    // strength.
    drag->setPixmap(tab->grab());
    // Keeps the picture under the pointer at the point where the tab was gripped.
    drag->setHotSpot(tab->mapFromGlobal(QCursor::pos()));
    beginTabDrag(id);
    // exec() runs events until the drag is over, and the row may be destroyed in that time; the
    // pointer is then null and no member may be touched.
    QPointer<FileDrawerTabRow> self(this);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    if (self != nullptr)
        self->endTabDrag();
}

// Handles drags over the strip on its behalf. Returning true ends the handling here, while events
// of other kinds go on to the base class.
bool FileDrawerTabRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_strip)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // An enter event is a kind of move event in Qt, so the cast holds for both cases.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Only this row's own tabs are taken; files from elsewhere are refused here.
        if (!m_dragged) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        const std::optional<QUuid> over = tabAt(drag->position().toPoint());
        // Acts only when the tab under the pointer changes, or each small move over the same tab
        // would reorder again. Leaving all tabs empties the note, so coming back to the same tab
        // counts as entering it anew.
        if (over != m_enteredDuringDrag) {
            m_enteredDuringDrag = over;
            if (over)
                enterTabDuringDrag(*over);
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!m_dragged) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The order was already changed while the pointer passed over the tabs, so the drop has
        // nothing left to move.
        endTabDrag();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
