/*
 * Lists the archived cards as row widgets, while the panel paints the header's title, count and
 * rules itself. The constructor lays out the fixed parts once and connects the view model's
 * boardChanged to rebuild(), which discards the rows and makes new ones from the board. A row's
 * button asks menuFor() for a menu at each click. The menu's actions and the close button change
 * the model and leave the panel's own widgets alone, so the list follows once the model signals.
 */
#include "tasks/KanbanArchivePanel.h"

#include "model/KanbanOperations.h"
#include "tasks/KanbanViewModel.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Both the header widget's fixed height and the painting in paintEvent() use this, so the close
// button stays centred on the painted ground.
constexpr int kArchiveHeader = 36;

// The "ellipsis" button of a row or a column header: a 24-pixel box with the pointing hand; a
// click opens the menu its owner makes.
class EllipsisMenuButton : public QAbstractButton {
public:
    EllipsisMenuButton(Theme &theme, std::function<QMenu *(QWidget *)> menu, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(theme)
        , m_menu(std::move(menu))
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setObjectName(QStringLiteral("archiveRowMenu"));
        // The factory runs at each click, so the menu offers the columns the board has then, not
        // those it had when the row was built.
        connect(this, &QAbstractButton::clicked, this, [this] {
            QMenu *menu = m_menu(this);
            // menuFor() makes the menu a child of this button. Without deletion on close, each
            // click would leave another hidden menu behind until the row goes. popup() returns at
            // once, so the menu has to outlive this handler.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(mapToGlobal(QPoint(0, height())));
        });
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

// One archived card: its title, its project when there is one, and the menu button.
class ArchivedCardRow : public QWidget {
public:
    ArchivedCardRow(Theme &theme, KanbanCard card, QString project, std::function<QMenu *(QWidget *)> menu)
        : m_theme(theme)
        , m_card(std::move(card))
        , m_project(std::move(project))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 6, 8);
        row->setSpacing(10);
        row->addStretch(1);
        row->addWidget(new EllipsisMenuButton(theme, std::move(menu), this));
        // The texts are painted, so no layout can derive the height from them. With a 16-pixel
        // title and a 15-pixel project the lines take 16 + 2 + 15 = 33 and the row 49; a title
        // alone falls below the button's 24 and gives 40. paintEvent() must use the same fonts and
        // gap.
        const int lines = QFontMetrics(systemFont(13, QFont::Medium)).height() +
            (m_project.isEmpty() ? 0 : 2 + QFontMetrics(systemFont(12)).height());
        setFixedHeight(std::max(24, lines) + 16);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFont titleFont = systemFont(13, QFont::Medium);
        const QFont projectFont = systemFont(12);
        // What the left margin, the gap, the button and the right margin leave: a row 360 wide has
        // 306 for text, and longer text is elided.
        const int room = std::max(0, width() - 14 - 10 - 24 - 6);
        const int titleHeight = QFontMetrics(titleFont).height();
        const int projectHeight = m_project.isEmpty() ? 0 : 2 + QFontMetrics(projectFont).height();
        qreal y = (height() - titleHeight - projectHeight) / 2.0;
        p.setFont(titleFont);
        p.setPen(m_theme.text());
        p.drawText(QRectF(14, y, room, titleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(titleFont).elidedText(m_card.title, Qt::ElideRight, room));
        if (!m_project.isEmpty()) {
            y += titleHeight + 2;
            p.setFont(projectFont);
            p.setPen(m_theme.textTertiary());
            p.drawText(QRectF(14, y, room, projectHeight - 2), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(projectFont).elidedText(m_project, Qt::ElideRight, room));
        }
    }

private:
    Theme &m_theme;
    KanbanCard m_card;
    QString m_project;
};

// What an empty archive shows.
class EmptyArchive : public QWidget {
public:
    explicit EmptyArchive(Theme &theme)
        : m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = systemFont(12);
        const int textHeight = QFontMetrics(font).height();
        // Icon, gap and text are centred as one block: at height 400 with 15-pixel text the icon
        // starts at 177.5 and the text at 207.5.
        const qreal top = (height() - 22 - 8 - textHeight) / 2.0;
        SymbolIcon::paint(p, QRectF(width() / 2.0 - 11, top, 22, 22), QStringLiteral("archivebox"),
                          m_theme.textTertiary());
        p.setFont(font);
        p.setPen(m_theme.textTertiary());
        p.drawText(QRectF(0, top + 22 + 8, width(), textHeight), Qt::AlignCenter, QStringLiteral("No archived cards"));
    }

private:
    Theme &m_theme;
};

} // namespace

KanbanArchivePanel::KanbanArchivePanel(KanbanViewModel &model, Theme &theme,
                                       std::function<QString(const QUuid &)> projectName, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_projectName(std::move(projectName))
{
    theme.repaintOnChange(this);
    // The extra pixel is the leading hairline, which the layout's left margin of 1 keeps free of
    // child widgets.
    setFixedWidth(panelWidth + 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(this);
    header->setFixedHeight(kArchiveHeader);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 6, 0);
    headerRow->setSpacing(8);
    headerRow->addStretch(1);
    m_close = new ChromeIconButton(theme, QStringLiteral("xmark"), QStringLiteral("Close"), std::nullopt, header);
    headerRow->addWidget(m_close);
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_model.setShowArchive(false); });
    column->addWidget(header);
    // Leaves row 36 uncovered for the rule that paintEvent() draws under the header.
    column->addSpacing(1);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rows = new QWidget;
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_scroll->setWidget(m_rows);
    // QScrollArea::setWidget() turns background filling on, so it is turned off after that call;
    // otherwise the rows would cover the pane colour painted by the panel.
    m_rows->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    m_empty = new EmptyArchive(theme);
    // Shares the space below the header with the scroll area; rebuild() shows one of the two and
    // hides the other.
    column->addWidget(m_empty, 1);
    connect(&model, &KanbanViewModel::boardChanged, this, &KanbanArchivePanel::rebuild);
    rebuild();
}

QString KanbanArchivePanel::countText() const
{
    return QString::number(m_model.board().archivedCards.size());
}

// The caller's widget owns the menu. The actions capture ids by value because the board's lists
// may change while the menu is open, and the connections end with the panel, which is their
// context.
QMenu *KanbanArchivePanel::menuFor(const QUuid &cardId, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // A copy, since the sort works in place and must not reorder the model's board.
    QList<KanbanColumn> columns = m_model.board().columns;
    sortKanbanColumnsByOrder(columns);
    for (const KanbanColumn &column : std::as_const(columns)) {
        const QUuid columnId = column.id;
        menu->addAction(QStringLiteral("Restore to ") + column.name, this,
                        [this, cardId, columnId] { m_model.restoreCard(cardId, columnId); });
    }
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete"), this, [this, cardId] { m_model.deleteCard(cardId); });
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

void KanbanArchivePanel::rebuild()
{
    const QList<KanbanCard> &archived = m_model.board().archivedCards;
    QList<QUuid> ids;
    for (const KanbanCard &card : archived) {
        ids.append(card.id);
    }
    m_empty->setVisible(archived.isEmpty());
    m_scroll->setVisible(!archived.isEmpty());
    update();
    // A menu action can lead here while the row's button, the parent of that menu, is still in use
    // further up the call stack. The widgets are therefore hidden at once but deleted later; the
    // layout items belong to nobody else after takeAt() and are deleted directly.
    while (QLayoutItem *item = m_rowLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_shown = ids;
    for (const KanbanCard &card : archived) {
        const QUuid id = card.id;
        m_rowLayout->addWidget(new ArchivedCardRow(m_theme, card,
                                                   m_projectName ? m_projectName(card.projectId) : QString(),
                                                   [this, id](QWidget *parent) { return menuFor(id, parent); }));
        auto *rule = new ThemeFill(
            m_theme, [](const Theme &t) { return t.hairline(); }, true);
        rule->setFixedHeight(1);
        m_rowLayout->addWidget(rule);
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    m_rowLayout->addStretch(1);
}

void KanbanArchivePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pane());
    p.fillRect(QRectF(1, 0, width() - 1, kArchiveHeader), m_theme.paneHeader());
    paintHairline(p, QRectF(0, 0, 1, height()), m_theme.hairline());
    paintHairline(p, QRectF(1, kArchiveHeader, width() - 1, 1), m_theme.hairline());
    const QFont titleFont = systemFont(13, QFont::DemiBold);
    QFont countFont = systemFont(11, QFont::Medium);
    p.setFont(titleFont);
    p.setPen(m_theme.textStrong());
    const QString title = QStringLiteral("Archive");
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + 1;
    p.drawText(QRectF(1 + 14, 0, titleWidth, kArchiveHeader), Qt::AlignVCenter | Qt::AlignLeft, title);
    p.setFont(countFont);
    p.setPen(m_theme.textTertiary());
    p.drawText(QRectF(1 + 14 + titleWidth + 8, 0, 80, kArchiveHeader), Qt::AlignVCenter | Qt::AlignLeft, countText());
}

} // namespace bramblet
