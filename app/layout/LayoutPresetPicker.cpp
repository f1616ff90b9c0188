/*
 * Offers rearrangements of a layout's panes as small pictures in a popover and hands the chosen
 * one to a callback. The button toggles the popover; openPopover() builds a tree per available
 * preset from the layout's contents and gives it to a tile, whose thumbnail draws it by splitting
 * its rectangle recursively. A click on a tile passes that same tree to applyPreset(), which calls
 * m_onApply and closes the popover. The picker does not change its own m_layout here; acting on
 * the choice is left to the callback.
 */
#include "layout/LayoutPresetPicker.h"

#include "ui/ChromeIconButton.h"
#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace bramblet {

namespace {

constexpr qreal kGap = 1.5;
constexpr qreal kInset = 0.75;
constexpr QSizeF kThumbnail{64, 44};

// A preset tile: the miniature on the control colour above the preset's name.
class PresetTile : public QAbstractButton {
public:
    PresetTile(Theme &theme, const LayoutNode &tree, const QString &name, QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setAccessibleName(name);
        setToolTip(name);
        setFixedWidth(72);
        setHoverCursor(this);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *thumb = new LayoutPresetThumbnail(theme, tree, kThumbnail);
        // Without this the thumbnail would take the mouse events and the button around it would
        // miss clicks on the picture; the label below needs the same.
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(thumb, 0, Qt::AlignHCenter);
        auto *label = new ThemedLabel(theme, name, systemFont(10, QFont::Medium),
                                      [](const Theme &t) { return t.textSecondary(); });
        label->setAlignment(Qt::AlignHCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required; the child
    // widgets do all the drawing.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

LayoutPresetThumbnail::LayoutPresetThumbnail(Theme &theme, LayoutNode node, QSizeF size, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_node(std::move(node))
{
    setFixedSize(size.toSize());
    theme.repaintOnChange(this);
}

// Returns the panel rectangles depth first, the first side of a split before the second. A tree
// that is a single panel yields the whole rectangle. The rectangles do not include the kInset
// margin that drawNode takes off, and the split arithmetic must stay the same in both for them to
// agree.
QList<QRectF> LayoutPresetThumbnail::panelRects(const LayoutNode &node, const QRectF &rect)
{
    if (const auto *split = node.asSplit()) {
        QRectF first, second;
        if (split->axis == SplitAxis::vertical) {
            // The gap comes off before the ratio applies, so both sides and the gap add up to the
            // full height: 44 high at ratio 0.5 gives 21.25, then the gap, then 21.25 starting at
            // y 22.75.
            const qreal a = split->ratio * (rect.height() - kGap);
            first = QRectF(rect.x(), rect.y(), rect.width(), a);
            second = QRectF(rect.x(), rect.y() + a + kGap, rect.width(), rect.height() - a - kGap);
        } else {
            // The same across the width: 64 wide at ratio 0.25 gives 15.625 for the first side and
            // 46.875 for the second, starting at x 17.125.
            const qreal a = split->ratio * (rect.width() - kGap);
            first = QRectF(rect.x(), rect.y(), a, rect.height());
            second = QRectF(rect.x() + a + kGap, rect.y(), rect.width() - a - kGap, rect.height());
        }
        return panelRects(split->first.node(), first) + panelRects(split->second.node(), second);
    }
    return {rect};
}

// The colours are translucent, so the control colour painted behind them shows through and they
// shift with the theme.
QColor LayoutPresetThumbnail::panelColor(const PanelContent &content, const Theme &theme)
{
    QColor color;
    if (content.asAgent() != nullptr) {
        color = QColor::fromRgbF(0.85f, 0.45f, 0.35f, 0.7f);
    } else if (content.asBrowser() != nullptr) {
        color = Theme::colorFromHex(u"667eea");
        color.setAlphaF(0.6f);
    } else if (content.asDevice() != nullptr) {
        color = theme.fixed(FixedColor::successGreen);
        color.setAlphaF(0.55f);
    } else {
        color = theme.textSecondary();
        color.setAlphaF(0.4f);
    }
    return color;
}

void LayoutPresetThumbnail::drawNode(QPainter &painter, const LayoutNode &node, const QRectF &rect) const
{
    if (const auto *split = node.asSplit()) {
        QRectF first, second;
        if (split->axis == SplitAxis::vertical) {
            const qreal a = split->ratio * (rect.height() - kGap);
            first = QRectF(rect.x(), rect.y(), rect.width(), a);
            second = QRectF(rect.x(), rect.y() + a + kGap, rect.width(), rect.height() - a - kGap);
        } else {
            const qreal a = split->ratio * (rect.width() - kGap);
            first = QRectF(rect.x(), rect.y(), a, rect.height());
            second = QRectF(rect.x() + a + kGap, rect.y(), rect.width() - a - kGap, rect.height());
        }
        drawNode(painter, split->first.node(), first);
        drawNode(painter, split->second.node(), second);
        return;
    }
    const auto *panel = node.asPanel();
    if (panel == nullptr) {
        return;
    }
    // The inset adds to the split gap, so neighbouring panels appear 1.5 + 2 × 0.75 = 3 pixels
    // apart.
    const QRectF inner = rect.adjusted(kInset, kInset, -kInset, -kInset);
    // A split ratio of 0 leaves a side 0 wide or high, which the inset turns into -1.5.
    if (inner.width() <= 0 || inner.height() <= 0) {
        return; // an empty side draws nothing
    }
    QPainterPath path;
    path.addRoundedRect(inner, 2, 2);
    painter.fillPath(path, panelColor(panel->content, m_theme));
}

void LayoutPresetThumbnail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(frame, m_theme.control());
    // Clipping keeps the panels at the corners from sticking out past the rounded frame.
    p.setClipPath(frame);
    drawNode(p, m_node, QRectF(rect()));
}

LayoutPresetPicker::LayoutPresetPicker(Theme &theme, Layout layout, std::function<void(const LayoutNode &)> onApply,
                                       QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_layout(std::move(layout))
    , m_onApply(std::move(onApply))
    , m_button(new ChromeIconButton(theme, QStringLiteral("rectangle.split.3x1"), QStringLiteral("Layout presets")))
{
    setObjectName(QStringLiteral("layoutPresetPicker"));
    auto *row = new QVBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &LayoutPresetPicker::togglePopover);
}

LayoutPresetPicker::~LayoutPresetPicker()
{
    closePopover();
}

bool LayoutPresetPicker::isShowingPopover() const
{
    // A click outside closes a Qt::Popup window without passing through closePopover(), so the
    // pointer alone does not prove that it is showing.
    return m_popover && m_popover->isVisible();
}

QWidget *LayoutPresetPicker::popover() const
{
    return m_popover.data();
}

void LayoutPresetPicker::togglePopover()
{
    if (isShowingPopover()) {
        closePopover();
    } else {
        openPopover();
    }
}

// The tree may be the copy held by the clicked tile's own connection, so it is used before the
// popover that owns the tile is closed.
void LayoutPresetPicker::applyPreset(const LayoutNode &tree)
{
    if (m_onApply) {
        m_onApply(tree);
    }
    closePopover();
}

QList<QAbstractButton *> LayoutPresetPicker::tiles() const
{
    if (!m_popover) {
        return {};
    }
    QList<QAbstractButton *> list;
    // The search goes through all descendants of the popover, so the object name given in
    // openPopover() is what marks a button as a tile.
    for (QAbstractButton *button : m_popover->findChildren<QAbstractButton *>()) {
        if (button->objectName() == QLatin1String("presetTile")) {
            list.append(button);
        }
    }
    return list;
}

void LayoutPresetPicker::openPopover()
{
    // Clears away a popover that is still held, so that at most one exists under m_popover.
    closePopover();
    auto *popover = new QFrame(this, Qt::Popup);
    m_popover = popover;
    popover->setObjectName(QStringLiteral("layoutPresetPopover"));
    // The popover is rebuilt on each opening, so a closed one is of no further use and deletes
    // itself.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    applyPopoverSurface(popover, m_theme);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    column->addWidget(new ThemedLabel(m_theme, QStringLiteral("Layout Presets"), systemFont(12, QFont::DemiBold),
                                      [](const Theme &t) { return t.textSecondary(); }));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const QList<PanelContent> contents = m_layout.root.allContents();
    // The list is refilled in the order of the tiles, so it must be emptied before each build.
    m_trees.clear();
    int index = 0;
    for (const LayoutPresets::RearrangementPreset &preset : LayoutPresets::availablePresets(contents)) {
        // The tree drawn is the tree applied; it is not built again on the click.
        const LayoutNode tree = preset.build(contents);
        m_trees.append(tree);
        auto *tile = new PresetTile(m_theme, tree, preset.name);
        tile->setObjectName(QStringLiteral("presetTile"));
        // The tree is captured by value because the loop's copy is gone by the time the tile is
        // clicked.
        connect(tile, &QAbstractButton::clicked, this, [this, tree] { applyPreset(tree); });
        // Fills rows of three from the left: index 4 goes to row 1, column 1.
        grid->addWidget(tile, index / 3, index % 3, Qt::AlignCenter);
        ++index;
    }
    // The grid had no parent widget until now; adding it gives the tiles to the popover, which
    // must happen before the size is computed and before tiles() can find them.
    column->addLayout(grid);
    // The size is settled before placing, so the popover can be centred on the button by its real
    // width.
    m_popover->adjustSize();
    placePopover(m_popover, m_button, Qt::AlignHCenter);
    m_popover->show();
}

void LayoutPresetPicker::closePopover()
{
    if (m_popover) {
        m_popover->close();
        // Deletion on close is deferred, so the pointer is cleared at once to keep tiles() and
        // popover() from returning the closed popover.
        m_popover = nullptr;
    }
}

} // namespace bramblet
