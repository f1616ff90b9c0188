/*
 * Shows the first-run page, where the user picks a theme from two grids of miniatures and then
 * starts the tour or skips it. The settings store holds the selection: clicks and arrow keys both
 * end in apply, which writes the theme there, and refreshSelection marks the matching tile when
 * the store reports a change. The page widget normally has the keyboard focus, and an event filter
 * sends its keys, and those of the skip button, through handleKey. Tiles and buttons paint
 * themselves, so their size hints have to agree with their paint code.
 */
#include "onboarding/WelcomeView.h"

#include "state/GuideProgress.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StatePieces.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

// Both the tile grid and themeRows use this number. They must agree, or the Up and Down keys would
// not follow the rows on screen.
constexpr int columns = 6;
// Room around a tile's miniature for its selection ring: 4 px out, 2 px wide.
constexpr int ringRoom = 6;

QColor slot(const ThemeColors &colors, ThemeColorSlot s)
{
    return Theme::toColor(colors.color(s));
}

QColor faded(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The tracking is an absolute distance added between letters, not a percentage; a negative value,
// as in the page title, draws them closer.
QFont tracked(int size, QFont::Weight weight, double tracking)
{
    QFont font = systemFont(size, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// A key's symbol on a small rounded cap, as in the page's keyboard hints.
ThemedLabel *keyCap(Theme &theme, const QString &symbol)
{
    auto *cap = new ThemedLabel(theme, symbol, systemFont(11, QFont::Medium), [](const Theme &t) { return t.text(); });
    cap->setBackground([](const Theme &t) { return t.control(); }, 4);
    cap->setContentsMargins(5, 1, 5, 1);
    cap->setAlignment(Qt::AlignCenter);
    return cap;
}

// The left margin of 6 equals ringRoom, so the label starts where the miniatures below it start.
ThemedLabel *groupLabel(Theme &theme, const QString &text)
{
    auto *label = new ThemedLabel(theme, text.toUpper(), tracked(11, QFont::Medium, 0.44),
                                  [](const Theme &t) { return t.textTertiary(); });
    label->setContentsMargins(6, 4, 0, 0);
    return label;
}

} // namespace

WelcomeView::WelcomeView(AppState &state, Theme &theme, Actions actions, QWidget *parent)
    : QScrollArea(parent)
    , m_state(state)
    , m_theme(theme)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("welcomeView"));
    // Empty actions get defaults here, so the buttons and handleReturn can call both without
    // testing them. The defaults do nothing when the state has no pieces.
    if (!m_actions.beginTour)
        m_actions.beginTour = [this] {
            if (StatePieces *pieces = piecesOf(m_state))
                pieces->guideProgress().beginTour();
        };
    if (!m_actions.skipTour)
        m_actions.skipTour = [this] {
            if (StatePieces *pieces = piecesOf(m_state))
                pieces->guideProgress().skipTour();
        };
    // Each group keeps the order of builtIns. That order sets both the places of the tiles and the
    // path of the arrow keys.
    for (const ThemeDefinition &definition : ThemeDefinition::builtIns())
        (definition.isLight() ? m_light : m_dark).append(definition);

    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area stays out of the focus chain so that the page inside it holds the focus.
    setFocusPolicy(Qt::NoFocus);

    m_page = new ThemeFill(theme, [](const Theme &t) { return t.pane(); });
    m_page->setObjectName(QStringLiteral("welcomePage"));
    // The page is where the arrow keys act; it shows no focus ring of its own.
    m_page->setFocusPolicy(Qt::StrongFocus);
    // The filter sees a key before the page does, and so before the scroll area could use an arrow
    // key for scrolling.
    m_page->installEventFilter(this);
    auto *outer = new QVBoxLayout(m_page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    auto *columnWidget = new QWidget;
    // 664 px is the width left for the content. At the full 728, the side margins of 26 leave 676,
    // and the ring room of 6 on both sides leaves 664.
    columnWidget->setMaximumWidth(664 + 64);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(columnWidget);
    // The tiles keep room for their rings beside their miniatures: the column gives them that
    // room, and everything else stands that much further in, so miniatures and texts line up.
    column->setContentsMargins(32 - ringRoom, 36, 32 - ringRoom, 44);
    column->setSpacing(30);
    // With a stretch of 100 against 1 on each side, the column takes nearly all the width until it
    // reaches its maximum; the side stretches then share the rest and centre it.
    centred->addWidget(columnWidget, 100);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);

    // The header.
    auto *header = new QVBoxLayout;
    header->setContentsMargins(ringRoom, 0, ringRoom, 0);
    header->setSpacing(8);
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the whole row is left out, so no empty 64 px gap stays above the
    // title.
    if (!icon.isNull()) {
        auto *image = new QLabel;
        image->setPixmap(icon.pixmap(64, 64));
        image->setFixedSize(64, 64);
        image->setContentsMargins(0, 0, 0, 0);
        auto *iconRow = new QHBoxLayout;
        // The negative left margin cancels the header's ring room, so the icon starts 6 px to the
        // left of the title.
        iconRow->setContentsMargins(-6, 0, 0, 6);
        iconRow->addWidget(image);
        iconRow->addStretch(1);
        header->addLayout(iconRow);
    }
    header->addWidget(new ThemedLabel(theme, QStringLiteral("Welcome to Bramblet"), tracked(28, QFont::DemiBold, -0.42),
                                      [](const Theme &t) { return t.textStrong(); }));
    auto *subtitle = new ThemedLabel(theme,
                                     QStringLiteral("Choose a theme, then set up your first project. Settings → "
                                                    "Appearance has the same themes if you change your mind."),
                                     systemFont(14), [](const Theme &t) { return t.textSecondary(); });
    subtitle->setWrapping(true);
    subtitle->setMaximumWidth(470);
    header->addWidget(subtitle);
    column->addLayout(header);

    // The themes.
    auto *themes = new QVBoxLayout;
    themes->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(ringRoom, 0, ringRoom, 0);
    titleRow->setSpacing(5);
    titleRow->addWidget(new ThemedLabel(theme, QStringLiteral("Theme"), systemFont(13, QFont::DemiBold),
                                        [](const Theme &t) { return t.textStrong(); }));
    titleRow->addStretch(1);
    for (const char *arrow : {"\u2190", "\u2192", "\u2191", "\u2193"})
        titleRow->addWidget(keyCap(theme, QString::fromUtf8(arrow)));
    titleRow->addWidget(new ThemedLabel(theme, QStringLiteral("switch themes"), systemFont(12),
                                        [](const Theme &t) { return t.textTertiary(); }));
    themes->addLayout(titleRow);
    auto *groups = new QVBoxLayout;
    groups->setSpacing(10);
    // Lays out one group and adds its tiles to m_tiles, the list refreshSelection walks. The tiles
    // are created without a parent and get one when the layouts are joined to the page.
    const auto grid = [this, &theme](const QList<ThemeDefinition> &definitions) {
        auto *layout = new QGridLayout;
        // Tiles keep room for their rings: the miniatures stand 12 apart and line up with the texts.
        layout->setContentsMargins(0, 0, 0, 0);
        // This comes to 0, because neighbouring tiles bring 6 px of ring room each. Vertically a
        // tile has ring room only at its top, so the row spacing adds the other 6.
        layout->setHorizontalSpacing(12 - 2 * ringRoom);
        layout->setVerticalSpacing(12 - ringRoom);
        for (int c = 0; c < columns; ++c) {
            // Equal stretch on all six columns, used or not, keeps tiles in a short last row as
            // wide as those above.
            layout->setColumnStretch(c, 1);
            layout->setColumnMinimumWidth(c, 10);
        }
        for (qsizetype i = 0; i < definitions.size(); ++i) {
            auto *tile = new WelcomeThemeTile(definitions[i], theme);
            // The click handler keeps its own copy, so it depends neither on the list nor on the
            // loop index.
            const ThemeDefinition definition = definitions[i];
            connect(tile, &QAbstractButton::clicked, this, [this, definition] { selectTheme(definition); });
            // Fills row by row: with six columns, tile 7 goes to row 1, column 1.
            layout->addWidget(tile, int(i / columns), int(i % columns), Qt::AlignTop);
            m_tiles.append(tile);
        }
        return layout;
    };
    groups->addWidget(groupLabel(theme, QStringLiteral("Dark")));
    groups->addLayout(grid(m_dark));
    groups->addWidget(groupLabel(theme, QStringLiteral("Light")));
    groups->addLayout(grid(m_light));
    themes->addLayout(groups);
    column->addLayout(themes);

    // The ways on, under a hairline.
    auto *waysOn = new ThemeFill(theme, [](const Theme &) { return QColor(Qt::transparent); });
    waysOn->setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    auto *actionColumn = new QVBoxLayout(waysOn);
    actionColumn->setContentsMargins(0, 24, 0, 0);
    actionColumn->setSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_tour = new WelcomeButton(theme, true);
    m_skip = new WelcomeButton(theme, false);
    // Without the filter, the arrow keys would go to the button's own handling, which moves focus
    // between buttons, instead of changing the theme.
    m_skip->installEventFilter(this);
    connect(m_tour, &QAbstractButton::clicked, this, [this] { m_actions.beginTour(); });
    connect(m_skip, &QAbstractButton::clicked, this, [this] { m_actions.skipTour(); });
    buttons->addWidget(m_tour);
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    actionColumn->addLayout(buttons);
    auto *explanation =
        new ThemedLabel(theme, QString(), systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    explanation->setTextFormat(Qt::RichText);
    // The colour is written into the rich text itself, so a theme change does not reach it by a
    // repaint; the text has to be built again each time.
    const auto explain = [explanation, this] {
        explanation->setText(
            QStringLiteral("<span style=\"font-weight:600; color:%1\">Show me around</span> opens Getting Started in "
                           "the sidebar. Its %2 steps go from adding a project to an agent that takes a screenshot "
                           "of your app.")
                .arg(m_theme.text().name())
                .arg(QString::asprintf("%lld", static_cast<long long>(GuideProgress::kFirstStepsCount))));
    };
    explain();
    connect(&theme, &Theme::changed, explanation, explain);
    explanation->setWrapping(true);
    explanation->setMaximumWidth(480);
    actionColumn->addWidget(explanation);
    auto *waysOnRow = new QHBoxLayout;
    waysOnRow->setContentsMargins(ringRoom, 0, ringRoom, 0);
    waysOnRow->addWidget(waysOn);
    column->addLayout(waysOnRow);

    setWidget(m_page);
    // Comes after setWidget because tab order can only be set between widgets of the same window.
    // Tiles and the tour button take no focus, so Tab goes from the page to the skip button.
    setTabOrder(m_page, m_skip);
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &WelcomeView::refreshSelection);
    // Marks the starting tile and gives the miniatures the current accent; the signal covers later
    // changes.
    refreshSelection();
}

QAbstractButton *WelcomeView::tourButton() const
{
    return m_tour;
}

QAbstractButton *WelcomeView::skipButton() const
{
    return m_skip;
}

// A theme setting that the lookup can't resolve counts as graphite, so callers get an id in every
// case. The id may belong to a custom theme, which has no tile here.
QString WelcomeView::currentThemeID() const
{
    const Configuration::Settings &settings = settingsStoreOf(m_state).settings();
    if (const std::optional<ThemeDefinition> found = ThemeDefinition::lookup(settings.theme, settings.customThemes))
        return found->id;
    return ThemeDefinition::graphite().id;
}

// Cuts the groups into rows as they stand on screen. The groups never share a row: 8 dark and 3
// light themes would give rows of 6, 2 and 3.
QList<QList<ThemeDefinition>> WelcomeView::themeRows() const
{
    QList<QList<ThemeDefinition>> rows;
    for (const QList<ThemeDefinition> *group : {&m_dark, &m_light}) {
        for (qsizetype i = 0; i < group->size(); i += columns)
            rows.append(group->mid(i, columns));
    }
    return rows;
}

// Empty when the focus is on neither widget, for example while another window is active.
// handleReturn treats that case like the page.
std::optional<WelcomeView::Focus> WelcomeView::focus() const
{
    if (m_skip->hasFocus())
        return Focus::skip;
    if (m_page->hasFocus())
        return Focus::themes;
    return std::nullopt;
}

// Choosing the current theme again writes nothing. Otherwise the full settings are copied, one
// field is changed and the copy is stored, so the other settings are kept. The ring is not moved
// here; that follows from settingsChanged.
void WelcomeView::apply(const ThemeDefinition &definition)
{
    if (definition.id == currentThemeID())
        return;
    Configuration::Settings settings = settingsStoreOf(m_state).settings();
    settings.theme = definition.id;
    settingsStoreOf(m_state).updateSettings(settings, QStringLiteral("ui"));
}

// A tile takes no focus when clicked, so the page is given it explicitly. The arrow keys then go
// on from the clicked theme, and Return starts the tour even if the skip button had the focus
// before.
void WelcomeView::selectTheme(const ThemeDefinition &definition)
{
    apply(definition);
    m_page->setFocus(Qt::OtherFocusReason);
}

// Steps through dark and light themes as one list, so with 8 dark themes Right on the last one
// (index 7) goes to the first light one (index 8). The ends do not wrap: a step past either end
// changes nothing.
void WelcomeView::moveSelection(int offset)
{
    QList<ThemeDefinition> all = m_dark + m_light;
    if (all.isEmpty())
        return;
    const QString current = currentThemeID();
    const auto at = std::find_if(all.cbegin(), all.cend(), [&](const ThemeDefinition &d) { return d.id == current; });
    if (at == all.cend()) {
        // A custom theme: the first tile, whatever the direction.
        apply(all.first());
        return;
    }
    const qsizetype target = (at - all.cbegin()) + offset;
    if (target < 0 || target >= all.size())
        return;
    apply(all[target]);
}

// Keeps the column where it can and otherwise takes the last tile of the target row: from column 4
// down to a row of 2 lands on column 1. The earlier column is not remembered, so Up from there
// stays in column 1. As with single steps, the ends do not wrap.
void WelcomeView::moveSelectionByRow(int offset)
{
    const QList<QList<ThemeDefinition>> rows = themeRows();
    const QString current = currentThemeID();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c].id != current)
                continue;
            const qsizetype target = r + offset;
            if (target < 0 || target >= rows.size())
                return;
            apply(rows[target][std::min(c, rows[target].size() - 1)]);
            return;
        }
    }
    // Reached when the current theme is in no row, as with a custom theme. An offset of 0 is
    // enough, since moveSelection then takes the first tile without using it.
    moveSelection(0);
}

void WelcomeView::handleReturn()
{
    if (focus() == Focus::skip)
        m_actions.skipTour();
    else
        m_actions.beginTour();
}

// True means the key is used up, even when the selection was at an end and did not move; otherwise
// the page would scroll at that point. False leaves the key, Tab included, to the normal handling.
bool WelcomeView::handleKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        moveSelection(-1);
        return true;
    case Qt::Key_Right:
        moveSelection(1);
        return true;
    case Qt::Key_Up:
        moveSelectionByRow(-1);
        return true;
    case Qt::Key_Down:
        moveSelectionByRow(1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        handleReturn();
        return true;
    default:
        return false;
    }
}

// Handles keys that arrive at the scroll area itself. Keys already used by the event filter do not
// get this far, so one press does not move twice.
void WelcomeView::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event))
        event->accept();
    else
        QScrollArea::keyPressEvent(event);
}

bool WelcomeView::eventFilter(QObject *watched, QEvent *event)
{
    // The type test has to come before the cast, which is valid only for key events. Returning
    // true keeps the key from the watched widget.
    if ((watched == m_page || watched == m_skip) && event->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QScrollArea::eventFilter(watched, event);
}

void WelcomeView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Done on each show, so that the arrow keys and Return work without a click first.
    m_page->setFocus(Qt::OtherFocusReason);
}

void WelcomeView::refreshSelection()
{
    const QString current = currentThemeID();
    const AccentID accent = settingsStoreOf(m_state).settings().accent;
    // The setters return early when nothing changed, so only tiles with a new state repaint. With
    // a custom theme no id matches and no tile is marked.
    for (WelcomeThemeTile *tile : m_tiles) {
        tile->setAccent(accent);
        tile->setSelected(tile->definition().id == current);
    }
}

// A tile uses two themes: m_colors, from its own definition, paints the miniature, while the app's
// theme paints the name and the selection ring. The second is why it must repaint when the app's
// theme changes.
WelcomeThemeTile::WelcomeThemeTile(ThemeDefinition definition, Theme &appTheme, QWidget *parent)
    : QAbstractButton(parent)
    , m_definition(std::move(definition))
    , m_appTheme(appTheme)
    , m_colors(m_definition.makeTheme())
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_definition.name);
    setToolTip(m_definition.detail.isEmpty() ? QString() : m_definition.detail);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, so the miniature keeps its proportions as the columns grow
    // or shrink.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    appTheme.repaintOnChange(this);
}

void WelcomeThemeTile::setAccent(AccentID accent)
{
    if (m_accent == accent)
        return;
    m_accent = accent;
    // Starts from the definition again instead of changing m_colors, so nothing of the previous
    // accent remains.
    m_colors = m_definition.makeTheme().withAccent(accent);
    update();
}

void WelcomeThemeTile::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

// Index 2 is green in the usual order of the ANSI colours. A theme that lists fewer than three
// gets the fixed colour instead.
QColor WelcomeThemeTile::greenOf(const ThemeDefinition &definition)
{
    const QStringList &ansi = definition.terminal.ansi;
    return Theme::colorFromHex(ansi.size() >= 3 ? QStringView(ansi[2]) : QStringView(u"98C379"));
}

int WelcomeThemeTile::heightForWidth(int width) const
{
    const int miniature = std::max(10, width - 2 * ringRoom);
    const QFontMetrics metrics(systemFont(12, QFont::DemiBold));
    return ringRoom + qRound(miniature / 1.6) + ringRoom + 7 - ringRoom + metrics.height();
}

QSize WelcomeThemeTile::sizeHint() const
{
    return {100 + 2 * ringRoom, heightForWidth(100 + 2 * ringRoom)};
}

QSize WelcomeThemeTile::minimumSizeHint() const
{
    return {10 + 2 * ringRoom, heightForWidth(10 + 2 * ringRoom)};
}

void WelcomeThemeTile::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // Raises the miniature and its ring by 1 px. The name stays put, because its baseline is
    // worked out without the lift.
    m_lift = 1;
    update();
}

void WelcomeThemeTile::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_lift = 0;
    update();
}

void WelcomeThemeTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width() - 2 * ringRoom;
    const double h = w / 1.6;
    const QRectF mini(ringRoom, ringRoom - m_lift, w, h);
    const auto c = [this](ThemeColorSlot s) { return slot(m_colors, s); };

    QPainterPath outline;
    outline.addRoundedRect(mini, 7, 7);
    // The clip gives the flat fills below their rounded corners. It has to be undone by the
    // restore before the ring is drawn, since the ring lies outside this outline.
    p.save();
    p.setClipPath(outline);
    p.fillRect(mini, c(ThemeColorSlot::pane));
    const auto bar = [&p](double x, double y, double width, const QColor &color) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(x, y, width, 2.5), 1.25, 1.25);
    };
    // The title bar with its three dots.
    const double titleHeight = 0.16 * h;
    p.fillRect(QRectF(mini.left(), mini.top(), w, titleHeight), c(ThemeColorSlot::titleRow));
    p.setPen(Qt::NoPen);
    p.setBrush(faded(c(ThemeColorSlot::textSecondary), 0.55));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF(mini.left() + 5 + i * 5.5, mini.top() + titleHeight / 2 - 1.5, 3, 3));
    // The sidebar.
    const double top = mini.top() + titleHeight;
    const double sidebarWidth = 0.26 * w;
    p.fillRect(QRectF(mini.left(), top, sidebarWidth, h - titleHeight), c(ThemeColorSlot::sidebar));
    // Leaves 4 px on both sides of the bars. In a miniature 100 wide the sidebar is 26 and its
    // inner width 18, so the first bar is 14.4 long.
    const double sidebarInner = sidebarWidth - 8;
    const double fractions[] = {0.8, 0.6, 0.7};
    const ThemeColorSlot sidebarColours[] = {ThemeColorSlot::textSecondary, ThemeColorSlot::textTertiary,
                                             ThemeColorSlot::textTertiary};
    for (int i = 0; i < 3; ++i)
        bar(mini.left() + 4, top + 5 + i * 6, fractions[i] * sidebarInner, c(sidebarColours[i]));
    // The content.
    const double left = mini.left() + sidebarWidth + 7;
    // Leaves 7 px on both sides: 100 - 26 - 14 gives 60, so the first content bar is 31.2 long.
    const double inner = w - sidebarWidth - 14;
    const double contentFractions[] = {0.52, 0.84, 0.38, 0.66};
    const QColor contentColours[] = {c(ThemeColorSlot::textStrong), c(ThemeColorSlot::textSecondary),
                                     greenOf(m_definition), c(ThemeColorSlot::textSecondary)};
    for (int i = 0; i < 4; ++i)
        bar(left, top + 6 + i * 6.5, contentFractions[i] * inner, contentColours[i]);
    p.setBrush(c(ThemeColorSlot::accent));
    p.drawRoundedRect(QRectF(left, mini.bottom() - 6 - 7, 22, 7), 2.5, 2.5);
    p.restore();
    // The border inside the outline, and the ring around the selected one.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c(ThemeColorSlot::popoverBorder), 1));
    // The inset of half the pen's width keeps the line inside the outline, and the radius shrinks
    // by the same amount.
    p.drawRoundedRect(mini.adjusted(0.5, 0.5, -0.5, -0.5), 6.5, 6.5);
    if (m_selected) {
        p.setPen(QPen(m_appTheme.accent(), 2));
        // The rectangle stands 3 px out and the pen is 2 px wide, so the ring covers 2 to 4 px
        // outside the miniature and leaves a 2 px gap. Even when lifted by 1 px it stays within
        // the 6 px of room.
        p.drawRoundedRect(mini.adjusted(-4 + 1, -4 + 1, 4 - 1, 4 - 1), 10, 10);
    }
    // The name.
    const QFont font = systemFont(12, m_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    p.setPen(m_selected ? m_appTheme.textStrong() : m_appTheme.textSecondary());
    // One baseline for both weights, so selected and plain names line up across a row.
    const double baseline = ringRoom + h + 7 + QFontMetricsF(systemFont(12, QFont::DemiBold)).ascent();
    p.drawText(QPointF(ringRoom, baseline), QFontMetrics(font).elidedText(m_definition.name, Qt::ElideRight, int(w)));
}

// The prominent flag picks the label, focus policy and weight once, for good. sizeHint and
// paintEvent branch on it too, so a change to one kind of button usually touches all three places.
WelcomeButton::WelcomeButton(Theme &theme, bool prominent, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_prominent(prominent)
{
    setText(prominent ? QStringLiteral("Show me around") : QStringLiteral("I know what I'm doing"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // The page keeps Return; the skip button can be reached with Tab so that Return skips.
    setFocusPolicy(prominent ? Qt::NoFocus : Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

namespace {

// Shared by sizeHint and paintEvent, so the width measured is that of the text drawn.
const QString enterCap = QStringLiteral("Enter \u21A9");
const QString skipDetail = QStringLiteral("(skips the steps)");

} // namespace

// Adds up the same gaps and paddings that paintEvent steps through, and with the fixed size policy
// this is the button's real size. A prominent title of 100 with a cap text of 50 gives 100 + 9 +
// 62 + 28 = 199. A distance changed in one place must be changed in the other.
QSize WelcomeButton::sizeHint() const
{
    const QFontMetrics title(systemFont(13, m_prominent ? QFont::DemiBold : QFont::Medium));
    int width = title.horizontalAdvance(text());
    if (m_prominent)
        width += 9 + QFontMetrics(systemFont(11, QFont::Medium)).horizontalAdvance(enterCap) + 12;
    else
        width += 4 + QFontMetrics(systemFont(13)).horizontalAdvance(skipDetail);
    return {width + 2 * (m_prominent ? 14 : 7), 32};
}

void WelcomeButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void WelcomeButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void WelcomeButton::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    // The focus ring is drawn from hasFocus, so gaining focus and losing it both need a repaint.
    update();
}

void WelcomeButton::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void WelcomeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the face and the texts dim together while the button is
    // pressed.
    if (isDown())
        p.setOpacity(0.8);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    if (m_prominent) {
        p.setBrush(faded(m_theme.accent(), m_hovered ? 0.88 : 1.0));
        p.drawRoundedRect(face, 7, 7);
    } else if (m_hovered) {
        p.setBrush(m_theme.hover());
        p.drawRoundedRect(face, 7, 7);
    }
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(faded(m_theme.accent(), 0.8), 2));
        // Inset so that the 2 px pen stays within the widget, where it is not cut off at the
        // edges.
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), 6, 6);
    }
    const QColor foreground = m_prominent ? m_theme.onAccent() : m_theme.textSecondary();
    const QFont titleFont = systemFont(13, m_prominent ? QFont::DemiBold : QFont::Medium);
    double x = m_prominent ? 14 : 7;
    p.setFont(titleFont);
    p.setPen(foreground);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(text());
    // The extra pixel leaves some slack for the text, whose measured width is a whole number.
    p.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += titleWidth;
    if (m_prominent) {
        x += 9;
        const QFont capFont = systemFont(11, QFont::Medium);
        const QFontMetrics cap(capFont);
        // The cap is centred vertically: at a height of 32 and a line height of 14 it is 16 high
        // and starts at 8. The 12 px added to its width leave 6 on each side of the text.
        const QRectF capRect(x, (height() - cap.height() - 2) / 2.0, cap.horizontalAdvance(enterCap) + 12,
                             cap.height() + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(faded(m_theme.onAccent(), 0.16));
        p.drawRoundedRect(capRect, 4, 4);
        p.setFont(capFont);
        p.setPen(foreground);
        p.drawText(capRect, Qt::AlignCenter, enterCap);
    } else {
        x += 4;
        const QFont detailFont = systemFont(13);
        p.setFont(detailFont);
        p.setPen(m_theme.textTertiary());
        p.drawText(QRectF(x, 0, QFontMetrics(detailFont).horizontalAdvance(skipDetail) + 1, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, skipDetail);
    }
}

} // namespace bramblet
