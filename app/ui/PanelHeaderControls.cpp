/*
 * Fits a header's controls into the width it has by switching between five arrangements, numbered
 * from widest to narrowest. Arrangements 1 and 2 show all controls, regular or compact; 3 keeps
 * the pinned ones beside a More button, 4 keeps only that button and the window controls, and 5
 * the More button alone. What an arrangement leaves out is offered by its menu instead. Showing
 * the strip, or resizing it while visible, runs the choice again.
 */
#include "ui/PanelHeaderControls.h"

#include "ui/PaneButtonFrame.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QResizeEvent>

namespace bramblet {

PanelHeaderControls::PanelHeaderControls(Theme &theme, std::optional<MinimizeControl> minimize, CloseControl close,
                                         QStringList overflowGuideTasks, ControlsBuilder pinnedControls,
                                         ItemsBuilder pinnedItems, ControlsBuilder fullControls,
                                         ItemsBuilder overflowItems, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_minimize(std::move(minimize))
    , m_close(std::move(close))
    , m_guideTasks(std::move(overflowGuideTasks))
    , m_pinned(std::move(pinnedControls))
    , m_pinnedItems(std::move(pinnedItems))
    , m_full(std::move(fullControls))
    , m_overflowItems(std::move(overflowItems))
{
    // The widest and the narrowest arrangement give the strip's sizes; the ones between are made
    // when a narrow header first needs them, as most headers never do.
    m_arrangements.resize(5, nullptr);
    arrangementWidget(1);
    arrangementWidget(5);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(28);
    // Building leaves an arrangement hidden, so the widest has to be shown explicitly; it stands
    // until the first choice is made.
    m_arrangements[0]->show();
}

// Returns the arrangement, building it on first use. The result is null for a number outside 1 to
// 5, and for 3 when there are no pinned controls, so callers that loop over the numbers must test
// it.
QWidget *PanelHeaderControls::arrangementWidget(int arrangement) const
{
    if (arrangement < 1 || arrangement > 5 || (arrangement == 3 && !m_pinned))
        return nullptr;
    // A reference to the slot itself, so the assignment below stores the new widget for later
    // calls. Arrangement 1 lives in slot 0.
    QWidget *&w = const_cast<PanelHeaderControls *>(this)->m_arrangements[size_t(arrangement - 1)];
    if (w == nullptr) {
        w = const_cast<PanelHeaderControls *>(this)->buildArrangement(arrangement);
        w->setParent(const_cast<PanelHeaderControls *>(this));
        // An explicit hide keeps the new arrangement from appearing together with the strip; only
        // the chosen one is shown.
        w->hide();
    }
    return w;
}

void PanelHeaderControls::addWindowControls(QLayout *layout)
{
    if (m_pinned || m_full)
        layout->addWidget(new PaneHeaderSeparator(m_theme));
    if (m_minimize) {
        auto *b = new PaneIconButton(m_theme, m_minimize->icon, std::nullopt, false, true, 28, m_minimize->help);
        connect(b, &QAbstractButton::clicked, this, [this] { m_minimize->action(); });
        layout->addWidget(b);
    }
    auto *close = new PaneIconButton(m_theme, QStringLiteral("xmark"), std::nullopt, false, true, 28, m_close.help);
    connect(close, &QAbstractButton::clicked, this, [this] { m_close.action(); });
    layout->addWidget(close);
}

// The menu grows as the strip narrows: 3 offers the overflow items, 4 puts the pinned items before
// them, and 5 adds minimize and close, which then have no button of their own.
QMenu *PanelHeaderControls::buildMenu(int arrangement, QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    menu->setPalette(m_theme.palette());
    if (arrangement >= 4 && m_pinnedItems)
        m_pinnedItems(menu);
    if (arrangement >= 3 && m_overflowItems)
        m_overflowItems(menu);
    if (arrangement == 5) {
        menu->addSeparator();
        if (m_minimize) {
            QAction *a =
                menu->addAction(QIcon(SymbolIcon::pixmap(m_minimize->icon, 16, m_theme.text())), m_minimize->help);
            connect(a, &QAction::triggered, this, [this] { m_minimize->action(); });
        }
        QAction *a =
            menu->addAction(QIcon(SymbolIcon::pixmap(QStringLiteral("xmark"), 16, m_theme.text())), m_close.help);
        connect(a, &QAction::triggered, this, [this] { m_close.action(); });
    }
    return menu;
}

PaneIconButton *PanelHeaderControls::makeMoreButton(int arrangement)
{
    auto *more = new PaneIconButton(m_theme, QStringLiteral("ellipsis"), std::nullopt, false, true, 28,
                                    QStringLiteral("More actions"));
    // The guide finds its targets by these names and draws its highlight 3 pixels outside, radius 6.
    more->setProperty("guideTasks", m_guideTasks);
    more->setProperty("guideCornerRadius", 6);
    more->setProperty("guideOutset", 3);
    connect(more, &QAbstractButton::clicked, this, [this, more, arrangement] {
        // Built anew at each click, so the item builders run again and the icons take the theme's
        // present text colour.
        QMenu *menu = buildMenu(arrangement, more);
        // The popup call returns while the menu is still open, so the menu deletes itself once it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    return more;
}

QWidget *PanelHeaderControls::buildArrangement(int arrangement)
{
    // Case 3 below calls the pinned builder without testing it, so this check has to come first.
    if (arrangement == 3 && !m_pinned)
        return nullptr;
    auto *w = new QWidget;
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(arrangement == 1 || arrangement == 4 ? 2 : 0);
    switch (arrangement) {
    case 1:
    case 2: {
        const auto size = arrangement == 1 ? PanelHeaderControlSize::regular : PanelHeaderControlSize::compact;
        if (m_pinned)
            layout->addWidget(m_pinned(size));
        if (m_full)
            layout->addWidget(m_full(size));
        addWindowControls(layout);
        break;
    }
    case 3:
        layout->addWidget(m_pinned(PanelHeaderControlSize::compact));
        layout->addWidget(makeMoreButton(3));
        addWindowControls(layout);
        break;
    case 4:
        layout->addWidget(makeMoreButton(4));
        addWindowControls(layout);
        break;
    case 5:
        layout->addWidget(makeMoreButton(5));
        break;
    }
    // Lays the row out now, while it is still hidden, because its size is measured before it is
    // ever shown.
    layout->activate();
    w->adjustSize();
    return w;
}

QSize PanelHeaderControls::sizeHint() const
{
    return {m_arrangements[0]->sizeHint().width(), 28};
}

QSize PanelHeaderControls::minimumSizeHint() const
{
    // Slots 0 and 4 are filled by the constructor, so both size hints can read them without a
    // test.
    return {m_arrangements[4]->sizeHint().width(), 28};
}

// Takes the first arrangement that fits, and 5 when none does. With widths of 300, 240, 180, 90
// and 28 in a strip of 200, arrangements 1 and 2 are too wide and 3 is chosen; the search stops
// there, so 4 is not built.
void PanelHeaderControls::choose(int width)
{
    int chosen = 5;
    for (int i = 1; i <= 5; ++i) {
        QWidget *w = arrangementWidget(i);
        if (w && w->sizeHint().width() <= width) {
            chosen = i;
            break;
        }
    }
    m_shown = chosen;
    for (int i = 1; i <= 5; ++i) {
        // The others are read straight from their slots, since arrangementWidget would build the
        // ones not needed yet.
        QWidget *w = i == chosen ? arrangementWidget(i) : m_arrangements[size_t(i - 1)];
        if (!w)
            continue;
        if (i == chosen) {
            // In a strip of 200 a row of 180 starts at x 20. If even arrangement 5 is too wide, x
            // is negative and its leading edge is cut off.
            const QSize s = w->sizeHint();
            // Trailing-aligned and vertically centred.
            w->setGeometry(width - s.width(), (height() - s.height()) / 2, s.width(), s.height());
            w->show();
        } else {
            w->hide();
        }
    }
}

void PanelHeaderControls::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A hidden strip (a header's controls before the pointer comes) keeps its place in the row
    // but chooses, and makes its folded arrangements, only once it is shown.
    if (isVisible())
        choose(event->size().width());
}

// Resizes that came while the strip was hidden made no choice, so it is made here for the current
// width.
void PanelHeaderControls::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    choose(width());
}

} // namespace bramblet
