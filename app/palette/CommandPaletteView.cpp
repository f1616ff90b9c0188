#include "palette/CommandPaletteView.h"

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessIconStore.h"
#include "config/ConfigurationManager.h"
#include "model/FileKind.h"
#include "model/KeyBindingsSettings.h"
#include "model/TransientState.h"
#include "palette/CommandPaletteMatching.h"
#include "palette/PaletteFileSearch.h"
#include "palette/PaletteFiles.h"
#include "palette/StatePaletteSources.h"
#include "state/CommandPaletteRecency.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/ImageOrSymbol.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace bramblet {

namespace {

constexpr int kRowHeight = 30;
constexpr int kSectionHeight = 28;
constexpr int kListBottomPadding = 6;
constexpr int kHeaderHeight = 46;
constexpr int kFooterHeight = 30;
constexpr int kEmptyHeight = 60;
constexpr int kMaxRecentFiles = 40;

QFont paletteFont(int pixelSize, bool monospaced = false, QFont::Weight weight = QFont::Normal)
{
    return systemFont(pixelSize, weight, monospaced);
}

// A small rounded label: the view tags of a row and the header's group and view tags.
qreal tagWidth(const QString &text)
{
    return QFontMetricsF(paletteFont(10, true)).horizontalAdvance(text) + 12;
}

void paintTag(QPainter &p, const QRectF &rect, const QString &text, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(color, 0.08));
    p.drawRoundedRect(rect, 4, 4);
    p.setFont(paletteFont(10, true));
    p.setPen(color);
    p.drawText(rect, Qt::AlignCenter, text);
    p.restore();
}

qreal keyCapWidth(const QString &key)
{
    return QFontMetricsF(paletteFont(10, true)).horizontalAdvance(key) + 10;
}

void paintKeyCap(QPainter &p, const QRectF &rect, const QString &key, const Theme &theme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFrame(p, rect, 4, Qt::transparent, theme.popoverBorder());
    p.setFont(paletteFont(10, true));
    p.setPen(theme.textSecondary());
    p.drawText(rect, Qt::AlignCenter, key);
    p.restore();
}

QString hintFor(const CommandPaletteItem &item)
{
    switch (item.kind) {
    case CommandPaletteItem::Kind::file:
    case CommandPaletteItem::Kind::reviewChanges:
        return QStringLiteral("opens in sidebar");
    case CommandPaletteItem::Kind::link:
        return QStringLiteral("opens in browser pane");
    default:
        return {};
    }
}

bool startsSection(const QList<CommandPaletteItem> &items, qsizetype index)
{
    return index == 0 || items[index].group() != items[index - 1].group();
}

} // namespace

namespace palette {

QString returnKeyVerb(const CommandPaletteItem *selected)
{
    if (!selected) {
        return QStringLiteral("run");
    }
    using Kind = CommandPaletteItem::Kind;
    switch (selected->kind) {
    case Kind::command:
    case Kind::layoutAction:
    case Kind::serviceAction:
        return QStringLiteral("run");
    case Kind::newAgent:
        return QStringLiteral("start");
    case Kind::workspace:
    case Kind::layout:
        return QStringLiteral("go");
    case Kind::removeWorktree:
        return QStringLiteral("remove");
    case Kind::job:
        return selected->jobAction == JobPaletteAction::run ? QStringLiteral("run") : QStringLiteral("open");
    case Kind::link:
    case Kind::file:
    case Kind::newWorktree:
    case Kind::reviewChanges:
    case Kind::runFrom:
    case Kind::newBrowserTab:
        return QStringLiteral("open");
    }
    return QStringLiteral("run");
}

int estimatedListHeight(const QList<CommandPaletteItem> &items)
{
    int sections = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (startsSection(items, i)) {
            ++sections;
        }
    }
    return kRowHeight * int(items.size()) + kSectionHeight * sections + kListBottomPadding;
}

std::optional<std::pair<qsizetype, qsizetype>> highlightedRange(const QString &title, const QString &query)
{
    qsizetype start = 0;
    qsizetype end = query.size();
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && blank(query[start])) {
        ++start;
    }
    while (end > start && blank(query[end - 1])) {
        --end;
    }
    if (start == end) {
        return std::nullopt;
    }
    const qsizetype at = title.indexOf(QStringView(query).mid(start, end - start), 0, Qt::CaseInsensitive);
    if (at < 0) {
        return std::nullopt;
    }
    return std::make_pair(at, end - start);
}

QString iconName(const CommandPaletteItem &item)
{
    using Kind = CommandPaletteItem::Kind;
    switch (item.kind) {
    case Kind::command:
        return item.action ? item.action->command.icon : QString();
    case Kind::layoutAction:
    case Kind::serviceAction:
        switch (item.runAction) {
        case LayoutRunAction::start:
            return QStringLiteral("play.fill");
        case LayoutRunAction::stop:
            return QStringLiteral("stop.fill");
        case LayoutRunAction::restart:
            return QStringLiteral("arrow.clockwise");
        }
        return {};
    case Kind::newAgent:
        return QStringLiteral("terminal");
    case Kind::link:
        return QStringLiteral("link");
    case Kind::file:
        return filekind::symbolName(item.file ? filekind::fromPath(item.file->path) : FileKind::text);
    case Kind::workspace:
    case Kind::layout:
        return {}; // a dot
    case Kind::newWorktree:
    case Kind::runFrom:
        return QStringLiteral("arrow.triangle.branch");
    case Kind::reviewChanges:
        return QStringLiteral("plusminus");
    case Kind::removeWorktree:
        return QStringLiteral("trash");
    case Kind::newBrowserTab:
        return QStringLiteral("globe");
    case Kind::job:
        switch (item.jobAction) {
        case JobPaletteAction::showJobs:
        case JobPaletteAction::show:
            return QStringLiteral("clock.arrow.circlepath");
        case JobPaletteAction::newJob:
            return QStringLiteral("plus");
        case JobPaletteAction::pauseJobs:
            return QStringLiteral("pause.circle");
        case JobPaletteAction::resumeJobs:
            return QStringLiteral("play.circle");
        case JobPaletteAction::run:
            return QStringLiteral("play.fill");
        case JobPaletteAction::openLastConversation:
            return QStringLiteral("bubble.left.and.text.bubble.right");
        }
        return {};
    }
    return {};
}

} // namespace palette

// The visible items as rows; a row that starts a group carries its section header above it.
class PaletteListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(const QList<CommandPaletteItem> &items)
    {
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    const QList<CommandPaletteItem> &items() const { return m_items; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size()) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return m_items[index.row()].title;
        }
        if (role == Qt::SizeHintRole) {
            return QSize(CommandPaletteView::kPanelWidth,
                         kRowHeight + (startsSection(m_items, index.row()) ? kSectionHeight : 0));
        }
        return {};
    }

private:
    QList<CommandPaletteItem> m_items;
};

class PaletteRowDelegate : public QStyledItemDelegate {
public:
    PaletteRowDelegate(const CommandPaletteView &view, Theme &theme,
                       std::function<std::optional<QColor>(const CommandPaletteItem &)> color)
        : QStyledItemDelegate(nullptr)
        , m_view(view)
        , m_theme(theme)
        , m_itemColor(std::move(color))
    {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return index.data(Qt::SizeHintRole).toSize();
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QList<CommandPaletteItem> &items = m_view.items();
        if (index.row() >= items.size()) {
            return;
        }
        const CommandPaletteItem &item = items[index.row()];
        QPainter &p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QRectF rect = option.rect;
        if (startsSection(items, index.row())) {
            const QRectF header(rect.left() + 12, rect.top() + 10, rect.width() - 24, kSectionHeight - 14);
            QFont font = paletteFont(10, true);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.84);
            p.setFont(font);
            p.setPen(m_theme.textMuted());
            p.drawText(header, Qt::AlignLeft | Qt::AlignBottom, commandPaletteGroupTitle(item.group()).toUpper());
            rect.setTop(rect.top() + kSectionHeight);
        }
        const bool selected = index.row() == m_view.selectedIndex();
        const QRectF row = rect.adjusted(6, 0, -6, 0);
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(row, 5, 5);
            p.fillPath(shape, m_theme.selection());
            p.save();
            p.setClipPath(shape);
            p.fillRect(QRectF(row.left(), row.top(), 2, row.height()), m_theme.accent());
            p.restore();
        }
        QRectF content = row.adjusted(12, 0, -12, 0);
        const qreal midY = content.center().y();

        // Icon.
        const QRectF iconColumn(content.left(), content.top(), 14, content.height());
        const QColor tertiary = m_theme.textTertiary();
        const std::optional<QColor> ownColor = m_itemColor(item);
        const QColor itemColor = ownColor ? *ownColor : tertiary;
        using Kind = CommandPaletteItem::Kind;
        if (item.kind == Kind::workspace || item.kind == Kind::layout) {
            p.setPen(Qt::NoPen);
            p.setBrush(itemColor);
            p.drawEllipse(QPointF(iconColumn.center().x(), midY), 3, 3);
        } else {
            QColor color = tertiary;
            qreal side = 11;
            if (item.kind == Kind::command || item.kind == Kind::link || item.kind == Kind::file) {
                color = itemColor;
            } else if (item.kind == Kind::layoutAction || item.kind == Kind::serviceAction) {
                side = 10;
                // The kit's status colours: green 02684A/34D399, red B91C1C/F87171, amber 7F5205/FBBF24.
                color = m_theme.fixed(item.runAction == LayoutRunAction::start      ? FixedColor::additionGreen
                                          : item.runAction == LayoutRunAction::stop ? FixedColor::removalRed
                                                                                    : FixedColor::warningAmber);
            } else if (item.kind == Kind::newAgent && item.agentType) {
                // The agent program's own icon: the user's file, its logo, or its symbol.
                const AgentTypeInfo::AgentIcon icon =
                    AgentTypeInfo::icon(*item.agentType, HarnessIconStore::shared(), &SymbolIcon::isKnown);
                const bool isImage = icon.kind == AgentTypeInfo::AgentIcon::Kind::image;
                paintImageOrSymbol(p, QRectF(iconColumn.center().x() - 6.5, midY - 6.5, 13, 13),
                                   isImage ? icon.image : QImage(), icon.isTemplate,
                                   icon.kind == AgentTypeInfo::AgentIcon::Kind::symbol ? icon.name
                                                                                       : QStringLiteral("terminal"),
                                   tertiary);
                side = 0;
            }
            const QString name = palette::iconName(item);
            if (!name.isEmpty() && side > 0) {
                SymbolIcon::paint(p, QRectF(iconColumn.center().x() - side / 2, midY - side / 2, side, side), name,
                                  color);
            }
        }
        qreal left = iconColumn.right() + 10;
        qreal right = content.right();

        // Trailing parts never shrink: key cap, hint, last-run text.
        if (selected) {
            const qreal capWidth = keyCapWidth(QStringLiteral("\u21B5"));
            paintKeyCap(p, QRectF(right - capWidth, midY - 8, capWidth, 16), QStringLiteral("\u21B5"), m_theme);
            right -= capWidth + 10;
            const QString hint = hintFor(item);
            if (!hint.isEmpty()) {
                const QFont font = paletteFont(12);
                const qreal width = QFontMetricsF(font).horizontalAdvance(hint);
                p.setFont(font);
                p.setPen(tertiary);
                p.drawText(QRectF(right - width, content.top(), width, content.height()), Qt::AlignVCenter, hint);
                right -= width + 10;
            }
        }
        if (const auto lastRun = m_view.lastRunTexts().constFind(item.id); lastRun != m_view.lastRunTexts().cend()) {
            const QFont font = paletteFont(12);
            const qreal width = QFontMetricsF(font).horizontalAdvance(*lastRun);
            p.setFont(font);
            p.setPen(tertiary);
            p.drawText(QRectF(right - width, content.top(), width, content.height()), Qt::AlignVCenter, *lastRun);
            right -= width + 10;
        }
        right -= 8 - 10; // the flexible space: at least 8 before the trailing parts

        // Title (priority), tags at full width, subtitle with what is left.
        qreal tagsWidth = 0;
        for (const CommandPaletteViewName &view : item.views) {
            tagsWidth += tagWidth(view.name) + 10;
        }
        const QFont titleFont = paletteFont(13);
        const QFontMetricsF titleMetrics(titleFont);
        const qreal available = std::max<qreal>(0, right - left - tagsWidth);
        const qreal titleWidth = std::min(titleMetrics.horizontalAdvance(item.title) + 2, available);
        QTextLayout layout(titleMetrics.elidedText(item.title, Qt::ElideRight, titleWidth), titleFont);
        if (const auto bold = palette::highlightedRange(item.title, m_view.query())) {
            QTextLayout::FormatRange range;
            range.start = int(bold->first);
            range.length = int(bold->second);
            QFont boldFont = titleFont;
            boldFont.setWeight(QFont::Bold);
            range.format.setFont(boldFont);
            layout.setFormats({range});
        }
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(titleWidth + 40);
        layout.endLayout();
        p.setPen(selected ? m_theme.textStrong() : m_theme.text());
        layout.draw(&p, QPointF(left, midY - line.height() / 2));
        left += std::min(line.naturalTextWidth(), titleWidth) + 10;
        for (const CommandPaletteViewName &view : item.views) {
            const qreal width = tagWidth(view.name);
            paintTag(p, QRectF(left, midY - 8, width, 16), view.name, view.color);
            left += width + 10;
        }
        if (!item.subtitle.isEmpty() && right - left > 12) {
            const bool mono = item.kind == Kind::file || item.kind == Kind::link;
            const QFont font = paletteFont(12, mono);
            p.setFont(font);
            p.setPen(tertiary);
            const QString text = QFontMetricsF(font).elidedText(item.subtitle, Qt::ElideRight, right - left);
            p.drawText(QRectF(left, content.top(), right - left, content.height()), Qt::AlignVCenter, text);
        }
        p.restore();
    }

private:
    const CommandPaletteView &m_view;
    Theme &m_theme;
    std::function<std::optional<QColor>(const CommandPaletteItem &)> m_itemColor;
};

namespace {

// The panel: popover fill, a 1-pixel border, rounded corners.
class PalettePanel : public QWidget {
public:
    PalettePanel(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedFrame(p, QRectF(rect()), 10, m_theme.popover(), m_theme.popoverBorder());
    }

private:
    Theme &m_theme;
};

// Draws with a function: the header's icon and tags, the empty state, the footer, dividers.
class PaintedStrip : public QWidget {
public:
    PaintedStrip(Theme &theme, std::function<void(QPainter &, const QRectF &)> paint, QWidget *parent)
        : QWidget(parent)
        , m_paint(std::move(paint))
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        m_paint(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter &, const QRectF &)> m_paint;
};

} // namespace

CommandPaletteView::CommandPaletteView(AppState &state, Theme &theme, Sources sources, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("commandPalette"));
    setAttribute(Qt::WA_TranslucentBackground);

    m_panel = new PalettePanel(theme, this);
    m_panel->setObjectName(QStringLiteral("commandPalettePanel"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    m_header = new QWidget(m_panel);
    m_header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(10);
    auto *icon = new PaintedStrip(
        theme,
        [this](QPainter &p, const QRectF &r) {
            SymbolIcon::paint(p, r.adjusted(1, 1, -1, -1), QStringLiteral("magnifyingglass"), m_theme.textTertiary());
        },
        m_header);
    icon->setFixedSize(16, 16);
    headerRow->addWidget(icon);
    m_field = new QLineEdit(m_header);
    m_field->setObjectName(QStringLiteral("commandPaletteSearch"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(tr("Run a command, open a file or link, go to a view"));
    m_field->setFont(paletteFont(15));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    theme.follow(m_field, [this] {
        QPalette palette = m_theme.palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, m_theme.textStrong());
        palette.setColor(QPalette::PlaceholderText, m_theme.textTertiary());
        m_field->setPalette(palette);
    });
    m_field->installEventFilter(this);
    headerRow->addWidget(m_field, 1);
    m_tags = new PaintedStrip(
        theme,
        [this](QPainter &p, const QRectF &r) {
            qreal right = r.right();
            const QString view = viewTagText();
            if (!view.isEmpty()) {
                const qreal width = tagWidth(view);
                QColor color = m_theme.textSecondary();
                if (const auto id = selectionStoreOf(m_state).selectedLayoutId()) {
                    if (const auto layout = layoutStoreOf(m_state).layoutWithId(*id)) {
                        color = Theme::colorFromHex(layoutStoreOf(m_state).colorOfLayout(*layout));
                    }
                }
                paintTag(p, QRectF(right - width, r.center().y() - 8, width, 16), view, color);
                right -= width + 10;
            }
            if (m_groupFilter) {
                const QString group = commandPaletteGroupTitle(*m_groupFilter);
                const qreal width = tagWidth(group);
                paintTag(p, QRectF(right - width, r.center().y() - 8, width, 16), group, m_theme.textSecondary());
            }
        },
        m_header);
    headerRow->addWidget(m_tags);
    column->addWidget(m_header);

    auto *divider = new PaintedStrip(
        theme,
        [this](QPainter &p, const QRectF &r) {
            paintHairline(p, QRectF(r.left(), r.top(), r.width(), 1), m_theme.hairline());
        },
        m_panel);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    m_model = new PaletteListModel(this);
    m_list = new QListView(m_panel);
    m_list->setObjectName(QStringLiteral("commandPaletteList"));
    m_list->setModel(m_model);
    auto *delegate =
        new PaletteRowDelegate(*this, theme, [this](const CommandPaletteItem &item) -> std::optional<QColor> {
            const QColor color = itemColor(item);
            return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
        });
    delegate->setParent(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setMouseTracking(true);
    m_list->viewport()->installEventFilter(this);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    theme.follow(m_list, [this] {
        QPalette palette = m_theme.palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_list->setPalette(palette);
    });
    column->addWidget(m_list);

    m_empty = new PaintedStrip(
        theme,
        [this](QPainter &p, const QRectF &r) {
            p.setFont(paletteFont(13));
            p.setPen(m_theme.textTertiary());
            p.drawText(r, Qt::AlignCenter, emptyText());
        },
        m_panel);
    m_empty->setObjectName(QStringLiteral("commandPaletteEmpty"));
    m_empty->setFixedHeight(kEmptyHeight);
    column->addWidget(m_empty);

    m_footer = new PaintedStrip(
        theme,
        [this](QPainter &p, const QRectF &r) {
            p.fillRect(r, QColor(0, 0, 0, qRound(255 * 0.08)));
            paintHairline(p, QRectF(r.left(), r.top(), r.width(), 1), m_theme.hairline());
            const CommandPaletteItem *selected =
                m_selectedIndex >= 0 && m_selectedIndex < m_items.size() ? &m_items[m_selectedIndex] : nullptr;
            QList<std::pair<QString, QString>> hints{{QStringLiteral("\u2191\u2193"), QStringLiteral("move")},
                                                     {QStringLiteral("\u21B5"), palette::returnKeyVerb(selected)}};
            if (selected && selected->kind == CommandPaletteItem::Kind::file) {
                hints.append({QStringLiteral("Ctrl+\u21B5"), QStringLiteral("open in default app")});
            } else if (selected && selected->kind == CommandPaletteItem::Kind::link) {
                hints.append({QStringLiteral("Ctrl+\u21B5"), QStringLiteral("open in default browser")});
            }
            hints.append({QStringLiteral("\u21E5"), QStringLiteral("filter by type")});
            hints.append({QStringLiteral("esc"), QStringLiteral("close")});
            const QFont labelFont = paletteFont(11);
            qreal x = r.left() + 12;
            const qreal mid = r.center().y() + 0.5;
            for (const auto &[key, label] : std::as_const(hints)) {
                const qreal cap = keyCapWidth(key);
                paintKeyCap(p, QRectF(x, mid - 8, cap, 16), key, m_theme);
                x += cap + 5;
                p.setFont(labelFont);
                p.setPen(m_theme.textTertiary());
                const qreal width = QFontMetricsF(labelFont).horizontalAdvance(label);
                p.drawText(QRectF(x, r.top(), width + 1, r.height()), Qt::AlignVCenter, label);
                x += width + 14;
            }
            const QString ranked = QStringLiteral("Ranked by recent use \u00B7 ") +
                settingsStoreOf(m_state).settings().keyBindings.binding(ShortcutAction::commandPalette).displayString();
            p.setFont(labelFont);
            p.setPen(m_theme.textMuted());
            const qreal room = r.right() - 12 - (x + 8 - 14);
            // Whole or not at all: a cut line ("Ranked by…", "Ctr…") says nothing.
            m_rankedShown.clear();
            if (QFontMetricsF(labelFont).horizontalAdvance(ranked) <= room) {
                m_rankedShown = ranked;
                p.drawText(QRectF(r.right() - 12 - room, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                           ranked);
            }
        },
        m_panel);
    m_footer->setObjectName(QStringLiteral("commandPaletteFooter"));
    m_footer->setFixedHeight(kFooterHeight);
    column->addWidget(m_footer);

    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);

    connect(m_field, &QLineEdit::textChanged, this, [this] { queryDidChange(); });
    connect(&workspaceStoreOf(m_state), &WorkspaceStore::workspacesChanged, this,
            &CommandPaletteView::scheduleItemsUpdate);
    connect(&layoutStoreOf(m_state), &LayoutStore::layoutsChanged, this, &CommandPaletteView::scheduleItemsUpdate);
    connect(&settingsStoreOf(m_state), &SettingsStore::settingsChanged, this, &CommandPaletteView::scheduleItemsUpdate);
    connect(&serviceRunStoreOf(m_state), &ServiceRunStore::restartingServiceIdsChanged, this,
            &CommandPaletteView::scheduleItemsUpdate);
    connect(&selectionStoreOf(m_state), &SelectionStore::selectedWorkspaceIdChanged, this,
            &CommandPaletteView::scheduleItemsUpdate);
    connect(&selectionStoreOf(m_state), &SelectionStore::selectedLayoutIdChanged, this,
            &CommandPaletteView::scheduleItemsUpdate);
    for (const auto &[object, signal] : std::as_const(m_sources.changeSignals)) {
        connect(object, signal, this, SLOT(scheduleItemsUpdate()));
    }
    if (m_sources.files) {
        connect(m_sources.files, &PaletteFiles::filesChanged, this, [this] { refreshIndexedFiles(); });
    }

    // Appearing: the focused project once, the list, the file index asked for the view's folders.
    m_focusedProjectId = palette::resolveFocusedProjectId(m_state);
    refreshItems();
    if (m_sources.files) {
        m_sources.files->request(palette::viewRoots(m_state));
        refreshIndexedFiles();
    }
    QMetaObject::invokeMethod(
        this, [this] { m_field->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

CommandPaletteView::~CommandPaletteView()
{
    // A search still waiting or matching must not reach a palette that is gone.
    ++m_searchGeneration;
}

QString CommandPaletteView::query() const
{
    return m_field->text();
}

QString CommandPaletteView::emptyText() const
{
    const QString raw = m_field->text();
    if (raw.isEmpty()) {
        return QStringLiteral("Nothing to show");
    }
    return QStringLiteral("No matches for \u201C") + raw + QStringLiteral("\u201D");
}

QString CommandPaletteView::viewTagText() const
{
    if (const auto id = selectionStoreOf(m_state).selectedLayoutId()) {
        if (const auto layout = layoutStoreOf(m_state).layoutWithId(*id)) {
            return layout->name + QStringLiteral(" view");
        }
    }
    return {};
}

QString CommandPaletteView::footerText() const
{
    const CommandPaletteItem *selected =
        m_selectedIndex >= 0 && m_selectedIndex < m_items.size() ? &m_items[m_selectedIndex] : nullptr;
    QStringList parts{QStringLiteral("\u2191\u2193 move"),
                      QStringLiteral("\u21B5 ") + palette::returnKeyVerb(selected)};
    if (selected && selected->kind == CommandPaletteItem::Kind::file) {
        parts.append(QStringLiteral("Ctrl+\u21B5 open in default app"));
    } else if (selected && selected->kind == CommandPaletteItem::Kind::link) {
        parts.append(QStringLiteral("Ctrl+\u21B5 open in default browser"));
    }
    parts.append(QStringLiteral("\u21E5 filter by type"));
    parts.append(QStringLiteral("esc close"));
    return parts.join(QStringLiteral(" | "));
}

QColor CommandPaletteView::itemColor(const CommandPaletteItem &item) const
{
    if (item.kind == CommandPaletteItem::Kind::workspace) {
        return item.workspace ? Theme::colorFromHex(item.workspace->color) : m_theme.accent();
    }
    if (item.kind == CommandPaletteItem::Kind::layout && item.layoutValue) {
        return Theme::colorFromHex(layoutStoreOf(m_state).colorOfLayout(*item.layoutValue));
    }
    return {};
}

void CommandPaletteView::setQuery(const QString &query)
{
    m_field->setText(query);
}

void CommandPaletteView::scheduleItemsUpdate()
{
    if (m_updateScheduled) {
        return;
    }
    m_updateScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updateScheduled = false;
            refreshItems();
        },
        Qt::QueuedConnection);
}

void CommandPaletteView::refreshItems()
{
    ++m_refreshCount;
    const CommandPaletteContext context =
        palette::contextFromState(m_state, m_focusedProjectId, m_sources.worktrees, m_sources.jobs);
    palette::VisibleListInput input;
    input.catalogue = palette::catalogueItems(context);
    input.files = m_fileItems;
    input.query = m_field->text();
    input.groupFilter = m_groupFilter;
    const QMap<QString, QDateTime> &lastUsed = configManagerOf(m_state).transientState().commandPaletteLastUsed;
    m_items = palette::visibleItems(input, lastUsed);
    m_lastRunTexts = palette::lastRunTexts(m_items, lastUsed, QDateTime::currentDateTimeUtc());
    m_model->setItems(m_items);
    updateChrome();
    emit itemsRefreshed();
}

void CommandPaletteView::updateChrome()
{
    const bool empty = m_items.isEmpty();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    // At most 420, and never past the window's bottom edge (24 px kept clear below the panel).
    const int room = height() - kTopInset - kHeaderHeight - kFooterHeight - 2 - 1 - 24;
    m_list->setFixedHeight(
        std::max(kRowHeight + kSectionHeight, std::min({kMaxListHeight, room, palette::estimatedListHeight(m_items)})));
    const int tagsWidth = int([&] {
        qreal width = 0;
        const QString view = viewTagText();
        if (!view.isEmpty()) {
            width += tagWidth(view);
        }
        if (m_groupFilter) {
            width += tagWidth(commandPaletteGroupTitle(*m_groupFilter)) + (width > 0 ? 10 : 0);
        }
        return std::ceil(width);
    }());
    m_tags->setFixedSize(tagsWidth, 20);
    m_tags->update();
    m_footer->update();
    m_empty->update();
    m_list->viewport()->update();
    placePanel();
}

void CommandPaletteView::placePanel()
{
    m_panel->layout()->activate();
    const int height = m_panel->layout()->sizeHint().height();
    const int width = std::min(kPanelWidth, std::max(0, this->width() - 2));
    m_panel->setGeometry((this->width() - width) / 2, kTopInset, width, height);
    update();
}

void CommandPaletteView::queryDidChange()
{
    setSelectedIndex(0);
    updateFileItems(kFileSearchDelayMs);
}

void CommandPaletteView::setSelectedIndex(int index)
{
    const bool changed = index != m_selectedIndex;
    m_selectedIndex = index;
    if (changed && index >= 0 && index < m_items.size()) {
        m_list->scrollTo(m_model->index(index), QAbstractItemView::EnsureVisible);
    }
    m_list->viewport()->update();
    m_footer->update();
}

void CommandPaletteView::moveSelection(int step)
{
    const int n = int(m_items.size());
    if (n == 0) {
        return;
    }
    setSelectedIndex(((m_selectedIndex + step) % n + n) % n);
}

void CommandPaletteView::cycleGroupFilter()
{
    const QList<CommandPaletteGroup> groups = allCommandPaletteGroups();
    if (!m_groupFilter) {
        m_groupFilter = groups.first();
    } else {
        const qsizetype at = groups.indexOf(*m_groupFilter);
        m_groupFilter = at + 1 < groups.size() ? std::optional(groups[at + 1]) : std::nullopt;
    }
    m_selectedIndex = 0;
    refreshItems();
    m_list->scrollToTop();
}

void CommandPaletteView::runSelectedItem(bool commandHeld)
{
    runItemAt(m_selectedIndex, commandHeld);
}

void CommandPaletteView::runItemAt(int index, bool commandHeld)
{
    if (index < 0 || index >= m_items.size() || !m_sources.actions) {
        return;
    }
    // A copy: running closes the palette, and the host may delete it.
    const CommandPaletteItem item = m_items[index];
    const std::shared_ptr<CommandPaletteActions> actions = m_sources.actions;
    palette::runItem(item, commandHeld, actions);
}

void CommandPaletteView::refreshIndexedFiles()
{
    if (!m_sources.files) {
        return;
    }
    m_indexedFiles = m_sources.files->files(palette::viewRoots(m_state));
    updateFileItems(0);
}

QList<CommandPaletteItem> CommandPaletteView::recentFileItems() const
{
    const QList<Project> projects = palette::viewProjects(m_state);
    QStringList roots;
    for (const Project &project : projects) {
        roots.append(palette::standardisedRoot(project.rootPath));
    }
    QList<CommandPaletteItem> items;
    const auto &lastUsed = configManagerOf(m_state).transientState().commandPaletteLastUsed;
    for (const auto &[path, when] : paletteRecency::recentFileEntries(lastUsed)) {
        Q_UNUSED(when)
        if (const auto file = palette::resolveRememberedFile(path, roots)) {
            items.append(palette::makeFileItem(*file, projects, m_focusedProjectId));
            if (items.size() == kMaxRecentFiles) {
                break;
            }
        }
    }
    return items;
}

void CommandPaletteView::updateFileItems(int delayMs)
{
    const int generation = ++m_searchGeneration;
    m_searchDelay->stop();
    m_searchDelay->disconnect();
    if (!m_sources.files) {
        refreshItems();
        return;
    }
    const QString query = palette::normalisedQuery(m_field->text());
    if (query.isEmpty()) {
        m_fileItems = recentFileItems();
        refreshItems();
        emit fileItemsChanged();
        return;
    }
    const QStringList words = palette::queryWords(m_field->text());
    QList<CommandPaletteItem> narrowed;
    for (const CommandPaletteItem &item : std::as_const(m_fileItems)) {
        if (item.kind == CommandPaletteItem::Kind::file && item.file &&
            palette::fileMatchScore(*item.file, query, words)) {
            narrowed.append(item);
        }
    }
    m_fileItems = narrowed;
    refreshItems();
    if (delayMs > 0) {
        connect(m_searchDelay, &QTimer::timeout, this, [this, generation] { startFileSearch(generation, 0); });
        m_searchDelay->start(delayMs);
    } else {
        startFileSearch(generation, 0);
    }
}

void CommandPaletteView::startFileSearch(int generation, int)
{
    if (generation != m_searchGeneration) {
        return;
    }
    ++m_fileSearchCount;
    const QString query = palette::normalisedQuery(m_field->text());
    const QStringList words = palette::queryWords(m_field->text());
    const QList<IndexedFile> files = m_indexedFiles;
    const QList<Project> projects = palette::viewProjects(m_state);
    const std::optional<QUuid> focused = m_focusedProjectId;
    auto *watcher = new QFutureWatcher<QList<IndexedFile>>(this);
    connect(watcher, &QFutureWatcher<QList<IndexedFile>>::finished, this,
            [this, watcher, generation, query, projects, focused] {
                watcher->deleteLater();
                if (generation != m_searchGeneration || palette::normalisedQuery(m_field->text()) != query) {
                    return; // another query came meanwhile
                }
                QList<CommandPaletteItem> items;
                for (const IndexedFile &file : watcher->result()) {
                    items.append(palette::makeFileItem(file, projects, focused));
                }
                m_fileItems = items;
                refreshItems();
                emit fileItemsChanged();
            });
    watcher->setFuture(QtConcurrent::run([files, query, words] { return palette::matchFiles(files, query, words); }));
}

bool CommandPaletteView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Tab:
            case Qt::Key_Backtab: // Tab with Shift held: the modifiers do not matter
            case Qt::Key_Return:
            case Qt::Key_Enter:
                event->accept();
                return true;
            default:
                break;
            }
        }
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Up:
                moveSelection(-1);
                return true;
            case Qt::Key_Down:
                moveSelection(1);
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Backtab: // Tab with Shift held: the modifiers do not matter
                cycleGroupFilter();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (!key->isAutoRepeat()) {
                    runSelectedItem(key->modifiers().testFlag(Qt::ControlModifier));
                }
                return true;
            default:
                break;
            }
        }
        if (event->type() == QEvent::FocusOut && isVisible()) {
            // While the palette is up, typing always goes to its field.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (isVisible() && QApplication::activeWindow() == window()) {
                        m_field->setFocus(Qt::OtherFocusReason);
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto *move = static_cast<QMouseEvent *>(event);
            const QPoint global = move->globalPosition().toPoint();
            // Only a pointer that moved selects: rows scrolling under a resting pointer do not.
            if (global != m_lastPointer) {
                m_lastPointer = global;
                const QModelIndex index = m_list->indexAt(move->position().toPoint());
                if (index.isValid() && index.row() != m_selectedIndex) {
                    setSelectedIndex(index.row());
                }
            }
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *release = static_cast<QMouseEvent *>(event);
            const QModelIndex index = m_list->indexAt(release->position().toPoint());
            if (release->button() == Qt::LeftButton && index.isValid()) {
                const bool control = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier) ||
                    release->modifiers().testFlag(Qt::ControlModifier);
                runItemAt(index.row(), control);
                return true;
            }
        }
        if (event->type() == QEvent::MouseButtonPress) {
            return true; // clicks run on release; the list takes no focus
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPaletteView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateChrome();
}

void CommandPaletteView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placePanel();
    m_field->setFocus(Qt::OtherFocusReason);
}

void CommandPaletteView::paintEvent(QPaintEvent *)
{
    // The panel's shadow: a few soft layers below and around it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(m_panel->geometry());
    for (int i = 1; i <= 6; ++i) {
        const qreal grow = i * 3.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawRoundedRect(panel.adjusted(-grow, -grow + 12, grow, grow + 12), 10 + grow, 10 + grow);
    }
}

} // namespace bramblet
