/*
 * Shows one column of the board: a header strip, a scrolling list of cards and, at the bottom,
 * either the add button or the new-card form. setColumn stores the column and rebuildCards brings
 * the card views in line with what the model returns for it; edits go the other way, as calls on
 * the model, and reach m_column only through the next setColumn. The header and the drop
 * placeholder read the column's state through callbacks at each paint, so whoever changes that
 * state has to call update() on them. The drop target and the open form are likewise read from the
 * model.
 */
#include "tasks/KanbanColumnView.h"

#include "model/TextTrimming.h"
#include "tasks/KanbanCardView.h"
#include "tasks/KanbanChip.h"
#include "tasks/KanbanFieldChrome.h"
#include "tasks/KanbanViewModel.h"
#include "ui/FlowLayout.h"
#include "ui/IconPickerPopover.h"
#include "ui/KitPainting.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The fallback for a column without a colour, written like the entries of colorOptions(). It
// equals the first of them, so such a column looks the same as one with that colour chosen, but
// the popover marks no swatch for it.
const QString kNoColumnColor = QStringLiteral("6B7280");

// The column's header strip: mark, name (or the rename field over it), count and the menu button.
class ColumnHeader : public QWidget {
public:
    // The callbacks are asked again at each paint and each nameRect(), so the header holds no copy
    // that could go stale. They must stay callable as long as the header lives.
    ColumnHeader(Theme &theme, std::function<const KanbanColumn &()> column, std::function<int()> count,
                 std::function<QColor()> color, std::function<bool()> renaming, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_column(std::move(column))
        , m_count(std::move(count))
        , m_color(std::move(color))
        , m_renaming(std::move(renaming))
    {
        theme.repaintOnChange(this);
        setFixedHeight(KanbanColumnView::headerHeight);
    }

    // Where the name (or the rename field) goes.
    QRect nameRect() const
    {
        // Leaves room at the right for the count, the 24-pixel menu button and their gaps. In a
        // 280-pixel header with an 8-pixel mark and a 7-pixel count, left is 14 + 8 + 8 = 30 and
        // right is 280 - 6 - 24 - 8 - 7 - 8 = 227, so the name gets 197 pixels. The 6 and the 24
        // must match where eventFilter puts the button.
        const int left = static_cast<int>(markEnd()) + 8;
        const int countWidth = QFontMetrics(countFont()).horizontalAdvance(QString::number(m_count()));
        const int right = width() - 6 - 24 - 8 - countWidth - 8;
        return {left, 0, std::max(0, right - left), height()};
    }
    std::function<void()> onDoubleClick;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), m_theme.paneHeader());
        const KanbanColumn &column = m_column();
        const qreal x = 14;
        const qreal mid = height() / 2.0;
        // An icon name that SymbolIcon doesn't know falls back to the square, as no icon does.
        // markEnd() makes the same choice, so the name starts 8 pixels after whichever mark is
        // drawn.
        if (column.icon && SymbolIcon::isKnown(*column.icon)) {
            SymbolIcon::paint(p, QRectF(x, mid - 6, 12, 12), *column.icon, m_color());
        } else {
            p.fillRect(snapToDevice(p, QRectF(x, mid - 4, 8, 8)), m_color());
        }
        const QRect name = nameRect();
        // The count follows the name as drawn, not the full width of nameRect(): after a short
        // name it stands close to the text, and after an elided one it still ends before the menu
        // button.
        qreal countX = name.left();
        if (!m_renaming()) {
            const QFont nameFont = systemFont(13, QFont::DemiBold);
            const QFontMetrics nameMetrics(nameFont);
            const QString shown = nameMetrics.elidedText(column.name, Qt::ElideRight, name.width());
            p.setFont(nameFont);
            p.setPen(m_theme.textStrong());
            p.drawText(QRectF(name), Qt::AlignVCenter | Qt::AlignLeft, shown);
            countX += nameMetrics.horizontalAdvance(shown) + 8;
        } else {
            // While the rename field covers the whole rectangle, the count moves behind it.
            // QRect::right() is the last pixel inside, hence the + 1: for 30 to 227 it returns
            // 226, and the count starts at 235.
            countX = name.right() + 1 + 8;
        }
        const QString count = QString::number(m_count());
        p.setFont(countFont());
        p.setPen(m_theme.textTertiary());
        p.drawText(QRectF(countX, 0, QFontMetrics(countFont()).horizontalAdvance(count) + 1, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, count);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (nameRect().contains(event->position().toPoint()) && onDoubleClick) {
            onDoubleClick();
        }
    }

private:
    // Where the mark ends: 14 + 12 = 26 for a known icon, 14 + 8 = 22 for the square.
    qreal markEnd() const
    {
        const KanbanColumn &column = m_column();
        return 14 + (column.icon && SymbolIcon::isKnown(*column.icon) ? 12 : 8);
    }
    static QFont countFont() { return systemFont(11, QFont::Medium); }

    Theme &m_theme;
    std::function<const KanbanColumn &()> m_column;
    std::function<int()> m_count;
    std::function<QColor()> m_color;
    std::function<bool()> m_renaming;
};

// The "ellipsis" menu button: a 24-pixel box that opens its owner's menu below itself.
class ColumnMenuButton : public QAbstractButton {
public:
    ColumnMenuButton(Theme &theme, std::function<QMenu *(QWidget *)> menu, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
        , m_menu(std::move(menu))
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QString());
        // popup() returns at once, so the menu has to outlive this handler; it deletes itself when
        // it closes. A new one is built for each click.
        connect(this, &QAbstractButton::clicked, this, [this] {
            QMenu *menu = m_menu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(mapToGlobal(QPoint(0, height())));
        });
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(p, QRectF(6, 6, 12, 12), QStringLiteral("ellipsis"), m_theme.textSecondary());
        if (showsFocusRing(this) && hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 4, m_theme.accent());
        }
    }

private:
    Theme &m_theme;
    std::function<QMenu *(QWidget *)> m_menu;
};

// A colour of the column's colour popover; the pointer over it previews the colour.
class ColumnSwatch : public QAbstractButton {
public:
    // `hover` is called with true when the pointer enters and false when it leaves, without a
    // check for null, so it must be set. Qt sends the leave of one swatch before the enter of the
    // next, so the last call names the swatch under the pointer.
    ColumnSwatch(Theme &theme, QString hex, bool chosen, std::function<void(bool)> hover, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
        , m_hex(std::move(hex))
        , m_chosen(chosen)
        , m_hover(std::move(hover))
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setObjectName(QStringLiteral("swatch-") + m_hex);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(snapToDevice(p, QRectF(3, 3, 18, 18)), Theme::colorFromHex(m_hex));
        if (m_chosen) {
            p.setPen(QPen(m_theme.textStrong(), 1.5));
            // The rectangle is inset by half the pen's width: a 1.5-pixel line around 0.75 to
            // 23.25 covers exactly 0 to 24 and isn't clipped at the widget's edge.
            p.drawRect(QRectF(0.75, 0.75, 22.5, 22.5));
        }
        if (showsFocusRing(this) && hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 2, m_theme.accent());
        }
    }
    void enterEvent(QEnterEvent *) override { m_hover(true); }
    void leaveEvent(QEvent *) override { m_hover(false); }

private:
    Theme &m_theme;
    QString m_hex;
    bool m_chosen;
    std::function<void(bool)> m_hover;
};

// "No Color": a cross and the text.
class NoColorButton : public QAbstractButton {
public:
    NoColorButton(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setText(QStringLiteral("No Color"));
        setFont(systemFont(12, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(20);
    }
    // A 10-pixel cross, a 6-pixel gap and the text, with one spare pixel for rounding. paintEvent
    // starts the text at 16, the sum of the first two.
    QSize sizeHint() const override { return {10 + 6 + QFontMetrics(font()).horizontalAdvance(text()) + 1, 20}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(p, QRectF(0, height() / 2.0 - 5, 10, 10), QStringLiteral("xmark"), m_theme.textSecondary());
        p.setFont(font());
        p.setPen(m_theme.textSecondary());
        p.drawText(QRectF(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (showsFocusRing(this) && hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 4, m_theme.accent());
        }
    }

private:
    Theme &m_theme;
};

// Where a dragged card would land: the column's colour, faint, with a stronger edge.
class DropPlaceholder : public QWidget {
public:
    // The colour is fetched at each paint, which lets the placeholder follow the colour preview;
    // setHoveredColor asks for the repaint.
    DropPlaceholder(std::function<QColor()> color, QWidget *parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor color = m_color();
        p.fillRect(rect(), withOpacity(color, 0.08));
        const QColor edge = withOpacity(color, 0.6);
        paintHairline(p, QRectF(0, 0, width(), 1), edge);
        paintHairline(p, QRectF(0, height() - 1, width(), 1), edge);
        paintHairline(p, QRectF(0, 0, 1, height()), edge);
        paintHairline(p, QRectF(width() - 1, 0, 1, height()), edge);
    }

private:
    std::function<QColor()> m_color;
};

// The "Add card" button: a plus and the text, brighter under the pointer.
class AddCardButton : public QWidget {
public:
    // A plain QWidget rather than a QAbstractButton, so the mouse release and the activating keys
    // are handled here by hand. `action` is called without a check and must be set.
    AddCardButton(Theme &theme, std::function<void()> action, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_action(std::move(action))
    {
        theme.repaintOnChange(this);
        setFixedHeight(36);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // There is no hover flag: underMouse() is read while painting, and the enter and leave
        // handlers only ask for a repaint.
        const bool hovered = underMouse();
        if (hovered) {
            p.fillRect(rect(), m_theme.hover());
        }
        const QColor color = hovered ? m_theme.textStrong() : m_theme.textTertiary();
        SymbolIcon::paint(p, QRectF(14, height() / 2.0 - 5.5, 11, 11), QStringLiteral("plus"), color);
        p.setFont(systemFont(12, QFont::Medium));
        p.setPen(color);
        p.drawText(QRectF(14 + 11 + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Add card"));
        if (hasFocus()) {
            paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 4, m_theme.accent());
        }
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void mouseReleaseEvent(QMouseEvent *) override { m_action(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_action();
            return;
        }
        // Other keys go to the base class, which ignores them so that they travel on to the
        // parent.
        QWidget::keyPressEvent(event);
    }

private:
    Theme &m_theme;
    std::function<void()> m_action;
};

} // namespace

// Hex strings without a leading mark, in the order the popover shows them, six to a row. The
// popover finds the chosen one by exact string comparison, so a stored colour written in lower
// case would get no frame.
const QStringList &KanbanColumnView::colorOptions()
{
    static const QStringList options = {
        QStringLiteral("6B7280"), QStringLiteral("EF4444"), QStringLiteral("F97316"), QStringLiteral("F59E0B"),
        QStringLiteral("10B981"), QStringLiteral("14B8A6"), QStringLiteral("3B82F6"), QStringLiteral("6366F1"),
        QStringLiteral("8B5CF6"), QStringLiteral("EC4899"), QStringLiteral("06B6D4"), QStringLiteral("84CC16"),
    };
    return options;
}

KanbanColumnView::KanbanColumnView(KanbanViewModel &model, Theme &theme, ProjectName projectName,
                                   OfferedProjects offeredProjects, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_projectName(std::move(projectName))
    , m_offeredProjects(std::move(offeredProjects))
{
    theme.repaintOnChange(this);
    auto *column = new QVBoxLayout(this);
    // The single pixels left free here and by the two addSpacing(1) calls belong to the column
    // itself. paintEvent draws its hairlines in those two gaps, where no child covers them.
    column->setContentsMargins(0, 0, 0, 1);
    column->setSpacing(0);
    // The return type is spelled out so that the callback hands on a reference to m_column.
    // Without it the lambda would return a copy, and the reference taken from that copy would
    // dangle.
    auto *header = new ColumnHeader(
        theme, [this]() -> const KanbanColumn & { return m_column; }, [this] { return m_shownCount; },
        [this] { return displayedColor(); }, [this] { return m_editingName; }, this);
    header->onDoubleClick = [this] { startRename(); };
    m_header = header;
    m_menuButton = new ColumnMenuButton(
        theme, [this](QWidget *parent) { return makeMenu(parent); }, m_header);
    m_renameField = new QLineEdit(m_header);
    m_renameField->setFrame(false);
    m_renameField->setPlaceholderText(QStringLiteral("Column name"));
    m_renameField->setFont(systemFont(13, QFont::DemiBold));
    m_renameField->hide();
    // The header has no layout; eventFilter places the menu button and the rename field when it is
    // resized.
    m_header->installEventFilter(this);
    connect(m_renameField, &QLineEdit::returnPressed, this, &KanbanColumnView::commitRename);
    // A transparent base lets the header's own ground show through the field, so that renaming
    // looks like editing the name in place.
    theme.follow(m_renameField, [this] {
        QPalette p = m_theme.palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(g, QPalette::Base, Qt::transparent);
            p.setColor(g, QPalette::Text, m_theme.textStrong());
            p.setColor(g, QPalette::PlaceholderText, m_theme.textFaint());
        }
        m_renameField->setPalette(p);
    });
    column->addWidget(m_header);
    column->addSpacing(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent, since setWidget below makes the scroll area its owner.
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(8, 8, 8, 8);
    m_listLayout->setSpacing(8);
    // The stretch takes the free height and keeps a few cards at the top. It must stay the last
    // item, so rebuildCards adds it again after emptying the layout.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    // setWidget turns the fill on; the column paints its own background behind the list.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    // Scrolling moves the cards on the screen without any resize of the column, so it has to be
    // passed on separately.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &KanbanColumnView::geometryMoved);

    // A child of the list that joins its layout only while a drop is shown; updateDropPlaceholder
    // puts it in and takes it out.
    m_placeholder = new DropPlaceholder([this] { return displayedColor(); }, m_list);
    m_placeholder->hide();

    column->addSpacing(1);
    m_addButton = new AddCardButton(
        theme, [this] { openNewCard(); }, this);
    column->addWidget(m_addButton);

    // The new-card form: title, the project choice when there is one, Add and Cancel.
    m_form = new QWidget(this);
    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(8, 8, 8, 8);
    m_formLayout->setSpacing(8);
    m_newCardField = new QLineEdit;
    m_newCardField->setPlaceholderText(QStringLiteral("Card title"));
    m_newCardField->setFont(systemFont(12));
    m_formLayout->addWidget(new KanbanFieldChrome(theme, m_newCardField));
    m_chipBox = new QWidget;
    m_chipFlow = new FlowLayout(m_chipBox, 4);
    m_chipFlow->setContentsMargins(0, 0, 0, 0);
    m_chipScroll = new QScrollArea;
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setFixedHeight(150);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    // The order of these rows matters: the title field is 0, the scroll box 1 and the chip box 2,
    // and rebuildProjectChips puts the chip box back at index 2.
    m_formLayout->addWidget(m_chipScroll);
    m_formLayout->addWidget(m_chipBox);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_formAdd = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add"), true, false);
    QPushButton *cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"), false, false);
    buttons->addWidget(m_formAdd);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_formLayout->addLayout(buttons);
    column->addWidget(m_form);
    m_form->hide();
    m_form->installEventFilter(this);
    // The window's Escape (which closes the dashboard) leaves the form's own to it.
    m_form->setProperty("cancelsOnEscape", true);
    // The focused field gets its keys before the form does, so it needs the filter as well. Keys
    // that a chip or a button doesn't use climb to the form.
    m_newCardField->installEventFilter(this);
    connect(m_newCardField, &QLineEdit::returnPressed, this, &KanbanColumnView::submitNewCard);
    connect(m_newCardField, &QLineEdit::textChanged, this, &KanbanColumnView::updateFormButtons);
    connect(m_formAdd, &QPushButton::clicked, this, &KanbanColumnView::submitNewCard);
    connect(cancel, &QPushButton::clicked, this, &KanbanColumnView::cancelNewCard);
    // This connection is what hides the form after cancelNewCard, which changes only the model's
    // state and doesn't call followForm itself.
    connect(&model, &KanbanViewModel::interfaceStateChanged, this, &KanbanColumnView::followForm);
}

// The caller owns the menu through `parent` or deletes it earlier, as the menu button does. The
// actions have this column as their context and go dead with it.
QMenu *KanbanColumnView::makeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Rename"), this, &KanbanColumnView::startRename);
    menu->addAction(QStringLiteral("Change Color"), this, [this] { setShowColorPicker(true); });
    menu->addAction(QStringLiteral("Change Icon"), this, [this] { setShowIconPicker(true); });
    menu->addSeparator();
    // The id is copied when the menu is built, so the deletion hits the column the menu was opened
    // for even if setColumn has stored another one since.
    const QUuid id = m_column.id;
    QAction *remove = menu->addAction(QStringLiteral("Delete Column"), this, [this, id] { m_model.deleteColumn(id); });
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

// Sets the flag that makes the header stop painting the name, and puts the field exactly over its
// place. The geometry is set here because eventFilter moves the field only while a rename is under
// way.
void KanbanColumnView::startRename()
{
    m_editingName = true;
    m_renameField->setText(m_column.name);
    m_renameField->setGeometry(static_cast<ColumnHeader *>(m_header)->nameRect());
    m_renameField->show();
    m_header->update();
}

// Ends the rename whether or not a name was sent. m_column isn't touched, so the header paints the
// new name once setColumn has brought it back.
void KanbanColumnView::commitRename()
{
    // A blank name keeps the old one; any other is stored as typed.
    if (!trimmedSpacesAndTabs(m_renameField->text()).isEmpty()) {
        m_model.renameColumn(m_column.id, m_renameField->text());
    }
    m_editingName = false;
    m_renameField->hide();
    m_header->update();
}

// The preview lives in this view alone and the model never hears of it. Only the two widgets that
// draw with displayedColor() are repainted, and an unchanged colour costs nothing.
void KanbanColumnView::setHoveredColor(const std::optional<QString> &color)
{
    if (color != m_hoveredColor) {
        m_hoveredColor = color;
        m_header->update();
        m_placeholder->update();
    }
}

// Opens or closes the popover, and does nothing when it is already in the wanted state. As a
// Qt::Popup it also closes on a click outside without passing through here, so clean-up hangs on
// its destruction and not on this method.
void KanbanColumnView::setShowColorPicker(bool show)
{
    if (!show) {
        if (m_colorPopover) {
            m_colorPopover->close();
        }
        return;
    }
    if (m_colorPopover) {
        return;
    }
    auto *popover = new QFrame(this, Qt::Popup);
    m_colorPopover = popover;
    popover->setObjectName(QStringLiteral("columnColorPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    applyPopoverSurface(popover, m_theme);
    // However it closes, the preview ends with it.
    connect(popover, &QObject::destroyed, this, [this] { setHoveredColor(std::nullopt); });
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(new ThemedLabel(m_theme, QStringLiteral("Column Color"), systemFont(12, QFont::DemiBold),
                                      [](const Theme &t) { return t.textSecondary(); }));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const QUuid id = m_column.id;
    int index = 0;
    for (const QString &hex : colorOptions()) {
        // A column without a colour matches no entry, so no swatch is framed. The hover callback
        // sets the preview on entering and drops it on leaving.
        auto *swatch = new ColumnSwatch(
            m_theme, hex, m_column.color && *m_column.color == hex,
            [this, hex](bool in) { setHoveredColor(in ? std::optional<QString>(hex) : std::nullopt); }, popover);
        connect(swatch, &QAbstractButton::clicked, this, [this, id, hex] {
            m_model.setColumnColor(id, hex);
            setShowColorPicker(false);
        });
        // Six to a row: the twelve colours fill two rows, and index 7 lands in row 1, column 1.
        grid->addWidget(swatch, index / 6, index % 6, Qt::AlignCenter);
        ++index;
    }
    column->addLayout(grid);
    auto *rule = new ThemeFill(
        m_theme, [](const Theme &t) { return t.hairline(); }, true, popover);
    rule->setFixedHeight(1);
    column->addWidget(rule);
    auto *none = new NoColorButton(m_theme, popover);
    // Storing no colour differs from storing the grey: the column then shows the fallback of
    // displayedColor().
    connect(none, &QAbstractButton::clicked, this, [this, id] {
        m_model.setColumnColor(id, std::nullopt);
        setShowColorPicker(false);
    });
    column->addWidget(none, 0, Qt::AlignLeft);
    // Sized before it is placed, so that centring it on the menu button works with its final
    // width.
    popover->adjustSize();
    placePopover(popover, m_menuButton, Qt::AlignHCenter);
    popover->show();
}

// Works like setShowColorPicker, but without a preview: each icon chosen goes straight to the
// model. Choosing one doesn't close the window here; that is left to the picker's last callback.
void KanbanColumnView::setShowIconPicker(bool show)
{
    if (!show) {
        if (m_iconPopover) {
            m_iconPopover->close();
        }
        return;
    }
    if (m_iconPopover) {
        return;
    }
    auto *window = new QFrame(this, Qt::Popup);
    m_iconPopover = window;
    window->setObjectName(QStringLiteral("columnIconPopover"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    const QUuid id = m_column.id;
    // For a column without an icon the picker is given "checklist", which is not stored; the
    // header goes on drawing the square.
    auto *picker = new IconPickerPopover(
        m_theme, m_column.icon.value_or(QStringLiteral("checklist")), true,
        [this, id] { m_model.setColumnIcon(id, std::nullopt); }, [this] { setShowIconPicker(false); });
    connect(picker, &IconPickerPopover::iconChosen, this,
            [this, id](const QString &name) { m_model.setColumnIcon(id, name); });
    layout->addWidget(picker);
    window->adjustSize();
    placePopover(window, m_menuButton, Qt::AlignHCenter);
    window->show();
}

// The previewed colour comes first, then the column's own, then the fallback. A column in EF4444
// with the pointer on 10B981 shows 10B981, and EF4444 again once the pointer leaves.
QColor KanbanColumnView::displayedColor() const
{
    return Theme::colorFromHex(m_hoveredColor.value_or(m_column.color.value_or(kNoColumnColor)));
}

// The chips are the only direct button children of the box. Callers cast the results to
// KanbanChip, so no other kind of button may be added there.
QList<QAbstractButton *> KanbanColumnView::projectChips() const
{
    return m_chipBox->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
}

// Throws the chips away and builds them again, and moves their box between the form and the scroll
// area as their number demands. The chips are deleted at once, so this must not be called from a
// chip's own click; that handler only switches the existing chips.
void KanbanColumnView::rebuildProjectChips()
{
    while (QLayoutItem *item = m_chipFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<Project> offered = m_offeredProjects ? m_offeredProjects() : QList<Project>();
    for (const Project &project : offered) {
        auto *chip = new KanbanChip(m_theme, project.name, std::nullopt, m_selectedProjectId == project.id, true,
                                    nullptr, m_chipBox);
        const QUuid id = project.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] {
            m_selectedProjectId = id;
            for (QAbstractButton *other : projectChips()) {
                // A chip doesn't switch itself on, so the click sets all of them: the sender on,
                // the others off. This makes the chips exclusive without a button group.
                static_cast<KanbanChip *>(other)->setOn(other == sender());
            }
            updateFormButtons();
        });
        m_chipFlow->addWidget(chip);
    }
    // Two to six projects stand in the form; seven or more scroll in a box of their own.
    const bool choice = offered.size() >= 2;
    const bool scrolls = offered.size() >= 7;
    // The box is moved only when it is in the wrong place. Going from 3 projects to 8 takes it out
    // of the form's layout and into the scroll area; going back to 3 reverses that.
    if (scrolls && m_chipScroll->widget() != m_chipBox) {
        m_formLayout->removeWidget(m_chipBox);
        m_chipScroll->setWidget(m_chipBox);
        m_chipBox->setAutoFillBackground(false);
    } else if (!scrolls && m_chipScroll->widget() == m_chipBox) {
        // takeWidget ends the scroll area's ownership, and inserting the box into the form's
        // layout gives it a parent again.
        m_chipScroll->takeWidget();
        m_formLayout->insertWidget(2, m_chipBox);
    }
    m_chipScroll->setVisible(choice && scrolls);
    // Reparenting hides a widget, so the visibility is set after the moves above.
    m_chipBox->setVisible(choice);
    updateFormButtons();
}

// The button asks for the same two things as submitNewCard, which checks them itself because
// Return in the field gets there without the button.
void KanbanColumnView::updateFormButtons()
{
    m_formAdd->setEnabled(!trimmedSpacesAndTabs(m_newCardField->text()).isEmpty() && m_selectedProjectId.has_value());
}

void KanbanColumnView::followForm()
{
    const bool open = m_model.addingCardToColumnId() == m_column.id;
    if (open == m_form->isVisible()) {
        return;
    }
    m_addButton->setVisible(!open);
    m_form->setVisible(open);
    // The lower hairline lies above whichever of the two widgets is showing, so the column's own
    // ground needs a repaint too.
    update();
}

KanbanColumnView::~KanbanColumnView()
{
    // An open popover ends the colour preview as it goes, which repaints the header and the
    // placeholder: it goes now, while they are still there, not among the children ~QWidget deletes.
    delete m_colorPopover.data();
    delete m_iconPopover.data();
}

// m_column has to be stored first, since rebuildCards and the header's callbacks read it.
void KanbanColumnView::setColumn(const KanbanColumn &column)
{
    m_column = column;
    rebuildCards();
    m_header->update();
}

// Matches views to cards by id, so a card that stays keeps its widget and with it any press or
// hover. With views for A, B and C and cards C, A, D, it takes over C and A, creates D, and is
// left with B in m_cards, which is removed. Ids must be unique among the shown cards.
void KanbanColumnView::rebuildCards()
{
    const QList<KanbanCard> shown = m_model.cardsInColumn(m_column);
    m_shownCount = static_cast<int>(shown.size());
    QHash<QUuid, KanbanCardView *> kept;
    for (const KanbanCard &card : shown) {
        KanbanCardView *view = m_cards.take(card.id);
        if (!view) {
            view = new KanbanCardView(m_model, m_theme, m_list);
        }
        view->setCard(card, m_projectName(card.projectId));
        kept.insert(card.id, view);
    }
    for (KanbanCardView *gone : std::as_const(m_cards)) {
        // A view under a press (a drag under way) goes once its events are done.
        gone->hide();
        gone->deleteLater();
    }
    m_cards = std::move(kept);
    // An outside change of one card leaves the order alone: the list is laid out again only when
    // the order of the shown cards changed.
    QList<QUuid> order;
    order.reserve(shown.size());
    for (const KanbanCard &card : shown) {
        order.append(card.id);
    }
    // A card added or removed changes this list as well, so the layout never keeps an item for a
    // view that is about to be deleted.
    if (order != m_shownOrder) {
        m_shownOrder = order;
        m_listLayout->removeWidget(m_placeholder);
        while (m_listLayout->count() > 0) {
            // Only the layout item is deleted. The card views belong to m_list and are added again
            // below.
            delete m_listLayout->takeAt(0);
        }
        for (const QUuid &id : std::as_const(order)) {
            KanbanCardView *view = m_cards.value(id);
            m_listLayout->addWidget(view);
            // A widget created under a parent that is already visible stays hidden until it is
            // shown.
            view->show();
        }
        m_listLayout->addStretch(1);
    }
    // Runs even when the order is unchanged, since new views need their faded state and the
    // placeholder may have just left the layout.
    updateDropPlaceholder();
}

// Brings the faded cards and the placeholder in line with the model's drag state. The dragged card
// stays in the list, faded, and counts in the drop index.
void KanbanColumnView::updateDropPlaceholder()
{
    const bool target = m_model.dropTargetColumnId() == m_column.id;
    const QList<KanbanCard> shown = m_model.cardsInColumn(m_column);
    for (KanbanCardView *view : std::as_const(m_cards)) {
        view->setFaded(m_model.draggingCardId() == view->card().id);
    }
    // Taken out first, so that layout positions equal card positions again; otherwise an old
    // placeholder would shift the new one by a place.
    m_listLayout->removeWidget(m_placeholder);
    if (!target || !m_model.dropTargetIndex()) {
        m_placeholder->hide();
        update();
        return;
    }
    const qsizetype index = *m_model.dropTargetIndex();
    // No placeholder right before the dragged card itself: it would land where it is.
    if (index < shown.size() && shown[index].id == m_model.draggingCardId()) {
        m_placeholder->hide();
        update();
        return;
    }
    // At least 40 pixels high: a dragged card of 28 gives 40, one of 96 gives 96.
    m_placeholder->setFixedHeight(std::max(40, static_cast<int>(m_model.draggedCardSize().height())));
    // Among cards A, B and C, index 1 puts it between A and B, and 3 puts it after C but before
    // the stretch. A larger index is held at 3, so it can't end up below the stretch.
    m_listLayout->insertWidget(static_cast<int>(std::min<qsizetype>(index, shown.size())), m_placeholder);
    m_placeholder->show();
    update();
}

// Claims the form for this column in the model, then fills it. The first project must be selected
// before the chips are built, because each chip takes its on state from m_selectedProjectId. Focus
// comes last, when followForm has made the field visible.
void KanbanColumnView::openNewCard()
{
    m_model.setAddingCardToColumnId(m_column.id);
    const QList<Project> offered = m_offeredProjects ? m_offeredProjects() : QList<Project>();
    m_selectedProjectId = offered.isEmpty() ? std::nullopt : std::optional<QUuid>(offered.first().id);
    rebuildProjectChips();
    followForm();
    m_newCardField->setFocus(Qt::OtherFocusReason);
}

// Stores the title trimmed, so "  Fix login " becomes "Fix login". The form stays open with the
// project still chosen, ready for the next card.
void KanbanColumnView::submitNewCard()
{
    const QString title = trimmedSpacesAndTabs(m_newCardField->text());
    if (title.isEmpty() || !m_selectedProjectId) {
        return;
    }
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = title;
    card.columnId = m_column.id;
    card.projectId = *m_selectedProjectId;
    card.createdAt = QDateTime::currentDateTimeUtc();
    card.updatedAt = QDateTime::currentDateTimeUtc();
    m_model.addCard(card);
    m_model.track(QStringLiteral("taskCreated"), {{QStringLiteral("source"), QStringLiteral("column")}});
    // Clearing the text disables Add through textChanged, and the focus goes back to the field in
    // case it was on that button.
    m_newCardField->clear();
    m_newCardField->setFocus(Qt::OtherFocusReason);
}

// Drops the text and the project choice along with the form; openNewCard selects a project afresh.
// A form that followForm hides on its own keeps its text.
void KanbanColumnView::cancelNewCard()
{
    m_model.setAddingCardToColumnId(std::nullopt);
    m_newCardField->clear();
    m_selectedProjectId.reset();
}

bool KanbanColumnView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::Resize) {
        // Keeps the button 6 pixels from the right edge and centred in height. In a 280-pixel
        // header it stands at 250, 8 pixels after the longest reach of the count.
        m_menuButton->move(m_header->width() - 6 - m_menuButton->width(), (m_header->height() - 24) / 2);
        if (m_editingName) {
            m_renameField->setGeometry(static_cast<ColumnHeader *>(m_header)->nameRect());
        }
    }
    // Escape anywhere in the form cancels it, and only it: the form claims the key at the shortcut
    // step, before the window's Escape that would close the dashboard around it.
    if ((watched == m_newCardField || watched == m_form) &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
        // firing a shortcut. That press then arrives here and cancels the form.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        cancelNewCard();
        // Returning true stops the press at the field, so it doesn't climb to the form and cancel
        // a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void KanbanColumnView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The whole ground changes while this column is the drop target, which is why
    // updateDropPlaceholder ends each of its paths with update().
    const bool target = m_model.dropTargetColumnId() == m_column.id;
    p.fillRect(rect(), target ? m_theme.hover() : m_theme.pane());
    paintHairline(p, QRectF(0, headerHeight, width(), 1), m_theme.hairline());
    // Drawn in the free pixel above the add button, or above the form while that replaces it: with
    // the button at 560 the line is at 559.
    paintHairline(p, QRectF(0, (m_addButton->isVisible() ? m_addButton->y() : m_form->y()) - 1, width(), 1),
                  m_theme.hairline());
}

} // namespace bramblet
