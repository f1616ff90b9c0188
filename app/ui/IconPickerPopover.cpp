/*
 * Builds and runs a fixed-size chooser in which a search text and a category together decide which
 * symbol names appear as cells in an eight-column grid. The constructor wires all the parts and
 * fills the grid once. After that, typing reaches `rebuildGrid` through the line edit's
 * `textChanged`, and a chip click reaches it through `selectCategory`. Chips and cells keep no
 * selected flag of their own: their paint functions compare themselves with `m_category` and
 * `m_selected` each time they draw. A click on a cell ends in `choose` and one on the bottom row
 * in `chooseNone`, and both finish by calling the dismiss callback.
 */
#include "ui/IconPickerPopover.h"

#include "ui/IconPicker.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/PopoverSurface.h"
#include "ui/SymbolCatalogue.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// A button drawn by a function, for chips, cells and the "No Icon" row.
class PaintedButton : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter &, const QRect &)>;
    // `paint` is kept and run again on each paint event, long after the caller has returned, so
    // whatever it captures must live as long as the button.
    explicit PaintedButton(Painter paint)
        : m_paint(std::move(paint))
    {
        setHoverCursor(this);
        // Without focus of its own, a clicked chip or cell leaves the keyboard focus in the search
        // field, so typing can go on.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_paint(p, rect());
    }

private:
    Painter m_paint;
};

// A divider one unit high that spans the width its layout gives it. It keeps a reference to the
// theme, which must outlive it.
class Line : public QWidget {
public:
    explicit Line(Theme &theme)
        : m_theme(theme)
    {
        setFixedHeight(1);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintHairline(p, QRectF(rect()), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

} // namespace

// Narrows by category first and then by text, keeping the catalogue's order. The search runs on
// stored names, not on the readable ones in the tooltips: "MARK" finds "checkmark.circle.fill",
// but "circle filled" does not, because the stored name has a dot and "fill" there.
QStringList IconPickerPopover::filteredSymbols(const std::optional<QString> &categoryId, const QString &searchText)
{
    QStringList base = SymbolCatalogue::allSymbols();
    if (categoryId) {
        for (const auto &category : SymbolCatalogue::categories())
            if (category.id == *categoryId) {
                base = category.symbols;
                break;
            }
    }
    if (searchText.isEmpty())
        return base;
    const QString needle = searchText.toLower();
    QStringList result;
    for (const QString &name : base)
        if (name.toLower().contains(needle))
            result << name;
    return result;
}

// The initialiser list creates `m_grid` on `m_gridHost`, so the header must go on declaring
// `m_gridHost` before `m_grid`. Several paint functions capture `theme` by reference; that refers
// to the caller's object, not to the parameter, so the theme must outlive this widget.
IconPickerPopover::IconPickerPopover(Theme &theme, QString selectedIcon, bool allowsNone,
                                     std::function<void()> onClearIcon, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_selected(std::move(selectedIcon))
    , m_allowsNone(allowsNone)
    , m_onClearIcon(std::move(onClearIcon))
    , m_dismiss(std::move(dismiss))
    , m_searchField(new QLineEdit)
    , m_gridHost(new QWidget)
    , m_grid(new QGridLayout(m_gridHost))
{
    setFixedSize(popoverWidth, popoverHeight);
    applyPopoverSurface(this, theme);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Search row.
    auto *searchRow = new PaintedButton([&theme](QPainter &p, const QRect &r) {
        paintRoundedFrame(p, QRectF(r), 6, theme.control(), theme.hairline());
    });
    searchRow->setFocusPolicy(Qt::NoFocus);
    // The row is a button only for its painted frame. It has no click handler, and the text cursor
    // marks it as part of the input.
    searchRow->setCursor(Qt::IBeamCursor);
    searchRow->setFixedHeight(26);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 0, 8, 0);
    searchLayout->setSpacing(6);
    searchLayout->addWidget(
        new SymbolView(theme, QStringLiteral("magnifyingglass"), 11, [](const Theme &t) { return t.textTertiary(); }));
    m_searchField->setFrame(false);
    m_searchField->setPlaceholderText(QStringLiteral("Search icons"));
    m_searchField->setFont(systemFont(12));
    theme.follow(m_searchField, [this] {
        QPalette p = m_theme.palette();
        // A line edit fills itself with the Base colour; transparent lets the rounded frame of the
        // row behind it show through.
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, m_theme.text());
        p.setColor(QPalette::PlaceholderText, m_theme.textFaint());
        m_searchField->setPalette(p);
    });
    searchLayout->addWidget(m_searchField, 1);
    auto *clear = new PaintedButton([&theme](QPainter &p, const QRect &r) {
        SymbolIcon::paint(p, QRectF(r), QStringLiteral("xmark.circle.fill"), theme.textTertiary());
    });
    clear->setFixedSize(SymbolIcon::sideForPointSize(11), SymbolIcon::sideForPointSize(11));
    // The search starts empty. An explicit `hide()` also holds when the parent is shown, so the
    // button stays away until the `textChanged` handler makes it visible.
    clear->hide();
    m_clearSearch = clear;
    // Clearing goes through the line edit like typing does, so field, `m_search` and grid stay in
    // step.
    connect(clear, &QAbstractButton::clicked, this, [this] { setSearchText(QString()); });
    searchLayout->addWidget(clear);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == m_search)
            return;
        // `m_search` must be stored before `rebuildGrid`, which reads it for both the filter and
        // the "no match" message. `m_clearSearch` has to be set before this handler can run.
        m_search = text;
        m_clearSearch->setVisible(!text.isEmpty());
        rebuildGrid();
    });
    auto *searchWrap = new QHBoxLayout;
    searchWrap->setContentsMargins(12, 12, 12, 6);
    searchWrap->addWidget(searchRow);
    stack->addLayout(searchWrap);

    // Category chips.
    auto *chipsHost = new QWidget;
    auto *chips = new QHBoxLayout(chipsHost);
    chips->setContentsMargins(12, 6, 12, 6);
    chips->setSpacing(4);
    auto addChip = [&](std::optional<QString> id, QString icon, QString title) {
        // The id, icon and title are copied because the chip paints long after `addChip` and its
        // arguments are gone.
        auto *chip = new PaintedButton([this, id, icon, title](QPainter &p, const QRect &r) {
            // Two empty optionals compare equal, so the "All" chip is the selected one while no
            // category is set.
            const bool selected = m_category == id;
            if (selected)
                paintRoundedFrame(p, QRectF(r), 6, m_theme.selection());
            const QColor fg = selected ? m_theme.textStrong() : m_theme.textSecondary();
            const int glyph = SymbolIcon::sideForPointSize(9);
            SymbolIcon::paint(p, QRectF(8, (r.height() - glyph) / 2.0, glyph, glyph), icon, fg);
            p.setPen(fg);
            p.setFont(systemFont(11, selected ? QFont::DemiBold : QFont::Normal));
            p.drawText(QRect(8 + glyph + 3, 0, r.width() - glyph - 11, r.height()), Qt::AlignVCenter, title);
        });
        const int glyph = SymbolIcon::sideForPointSize(9);
        // The title is measured in the bolder font of the selected state, so a chip neither clips
        // nor changes size when selected. With a glyph of 12 and a title of 40 the width is 8 + 12
        // + 3 + 40 + 8 = 71.
        chip->setFixedSize(8 + glyph + 3 + QFontMetrics(systemFont(11, QFont::DemiBold)).horizontalAdvance(title) + 8,
                           22);
        connect(chip, &QAbstractButton::clicked, this, [this, id] { selectCategory(id); });
        chips->addWidget(chip);
        m_chips.append({id, chip});
    };
    addChip(std::nullopt, QStringLiteral("square.grid.2x2"), QStringLiteral("All"));
    for (const auto &category : SymbolCatalogue::categories())
        addChip(category.id, category.icon, category.name);
    auto *chipScroll = new QScrollArea;
    // The chips must be in place before this call, because the scroll area sizes a non-resizable
    // widget to its size hint here. The row keeps that natural width and scrolls when it is wider
    // than the popover.
    chipScroll->setWidget(chipsHost);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Chip height 22 plus the margins of 6 above and below.
    chipScroll->setFixedHeight(34);
    chipScroll->viewport()->setAutoFillBackground(false);
    // `QScrollArea::setWidget` turns automatic background filling on, so this has to come after
    // it. Earlier, it would be undone and the host would cover the popover's surface.
    chipsHost->setAutoFillBackground(false);
    stack->addWidget(chipScroll);
    stack->addWidget(new Line(theme));

    // The grid.
    auto *gridScroll = new QScrollArea;
    gridScroll->setWidget(m_gridHost);
    // The host follows the viewport's width, which lets the eight columns share it, and grows in
    // height beyond the viewport when there are many rows.
    gridScroll->setWidgetResizable(true);
    gridScroll->setFrameShape(QFrame::NoFrame);
    gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridScroll->viewport()->setAutoFillBackground(false);
    theme.follow(gridScroll, [gridScroll, &theme] { gridScroll->verticalScrollBar()->setPalette(theme.palette()); });
    // As with the chips, this works only after `setWidget`.
    m_gridHost->setAutoFillBackground(false);
    m_grid->setContentsMargins(12, 12, 12, 12);
    m_grid->setHorizontalSpacing(6);
    m_grid->setVerticalSpacing(6);
    stack->addWidget(gridScroll, 1);

    // When none is not allowed, `m_noIcon` stays null and `noIconButton()` returns null.
    if (allowsNone) {
        stack->addWidget(new Line(theme));
        auto *none = new PaintedButton([&theme](QPainter &p, const QRect &r) {
            const int glyph = SymbolIcon::sideForPointSize(10);
            const QFont f = systemFont(12, QFont::Medium);
            const int textWidth = QFontMetrics(f).horizontalAdvance(QStringLiteral("No Icon"));
            // Glyph, gap and text are centred as one block. In a row 380 wide, with a glyph of 12
            // and a text of 42, the block is 60 wide and starts at 189 - 30 = 159.
            const qreal x = r.center().x() - (glyph + 6 + textWidth) / 2.0;
            SymbolIcon::paint(p, QRectF(x, (r.height() - glyph) / 2.0, glyph, glyph), QStringLiteral("xmark"),
                              theme.textSecondary());
            p.setPen(theme.textSecondary());
            p.setFont(f);
            p.drawText(QRectF(x + glyph + 6, 0, textWidth + 2, r.height()), Qt::AlignVCenter,
                       QStringLiteral("No Icon"));
        });
        none->setFixedHeight(34);
        connect(none, &QAbstractButton::clicked, this, &IconPickerPopover::chooseNone);
        m_noIcon = none;
        stack->addWidget(none);
    }
    rebuildGrid();
}

// Changes only the field; its `textChanged` signal updates the rest. Setting the text it already
// has emits nothing and rebuilds nothing.
void IconPickerPopover::setSearchText(const QString &text)
{
    m_searchField->setText(text);
}

// The search text is kept, so both filters apply together. `m_category` is set first because the
// chips and the grid read it.
void IconPickerPopover::selectCategory(const std::optional<QString> &categoryId)
{
    m_category = categoryId;
    refreshChips();
    rebuildGrid();
}

void IconPickerPopover::refreshChips()
{
    for (auto &[id, chip] : m_chips)
        chip->update();
}

// An empty optional finds the "All" chip. An id without a chip gives null, although
// `selectCategory` accepts such an id and then shows all names with no chip highlighted.
QWidget *IconPickerPopover::chipFor(const std::optional<QString> &categoryId) const
{
    for (const auto &[id, chip] : m_chips)
        if (id == categoryId)
            return chip;
    return nullptr;
}

// Null when the name is not in the grid at present. The pointer is good only until the next
// `rebuildGrid`, which deletes the cells.
QWidget *IconPickerPopover::cellFor(const QString &name) const
{
    return m_cells.value(name);
}

// The name is stored before the signal goes out, so a directly connected slot already reads it
// from `selectedIcon()`. Dismissing comes last.
void IconPickerPopover::choose(const QString &name)
{
    m_selected = name;
    emit iconChosen(name);
    if (m_dismiss)
        m_dismiss();
}

// Leaves `m_selected` as it is and does not emit `iconChosen`; the clear callback is the one told
// of this choice.
void IconPickerPopover::chooseNone()
{
    if (m_onClearIcon)
        m_onClearIcon();
    if (m_dismiss)
        m_dismiss();
}

void IconPickerPopover::rebuildGrid()
{
    // `takeAt` hands over the layout item but does not delete its widget, so both are deleted
    // here. This happens at once, so a rebuild must not be started from a cell's own click
    // handler.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers refer to widgets that were just deleted.
    m_cells.clear();
    m_empty = nullptr;
    m_shown = filteredSymbols(m_category, m_search);
    if (m_shown.isEmpty()) {
        auto *message = new ThemedLabel(m_theme, QStringLiteral("No icons match \"") + m_search + u'"', systemFont(12),
                                        [](const Theme &t) { return t.textTertiary(); });
        message->setAlignment(Qt::AlignCenter);
        message->setMinimumHeight(200);
        // The message spans all eight columns.
        m_grid->addWidget(message, 0, 0, 1, 8);
        m_empty = message;
        return;
    }
    int index = 0;
    for (const QString &name : m_shown) {
        // The name is copied, since `m_shown` is replaced by the next rebuild.
        auto *cell = new PaintedButton([this, name](QPainter &p, const QRect &r) {
            const bool selected = name == m_selected;
            paintRoundedFrame(p, QRectF(r), 6, selected ? m_theme.selection() : withOpacity(m_theme.control(), 0.5),
                              selected ? std::optional<QColor>(m_theme.accent()) : std::nullopt);
            const int glyph = SymbolIcon::sideForPointSize(14);
            SymbolIcon::paint(p, QRectF((r.width() - glyph) / 2.0, (r.height() - glyph) / 2.0, glyph, glyph), name,
                              selected ? m_theme.accent() : m_theme.text());
        });
        cell->setFixedHeight(34);
        // A small minimum lets the cells shrink to the viewport instead of widening the grid. Of
        // 380, margins take 24 and seven gaps take 42, which leaves 314, or about 39 per cell
        // before any scroll bar.
        cell->setMinimumWidth(10);
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        cell->setToolTip(readableSymbolName(name));
        connect(cell, &QAbstractButton::clicked, this, [this, name] { choose(name); });
        // Fills row by row: index 10 lands in row 1, column 2.
        m_grid->addWidget(cell, index / 8, index % 8);
        m_cells.insert(name, cell);
        ++index;
    }
    // The row below the last cells takes the spare height, so a short result stays at the top
    // instead of spreading out. `rowCount()` does not fall when items are removed, so after a
    // longer grid this row simply lies further down.
    m_grid->setRowStretch(m_grid->rowCount(), 1);
}

} // namespace bramblet
