/*
 * Shows a list of log patterns as clickable rows and edits it through modal sheets. The view works
 * on its own copy of the list: a sheet's callback lands in addPattern(), updatePattern() or
 * deletePattern(), which changes the copy, and write() then rebuilds the rows and hands the whole
 * list to `onChange`. Only after that is the sheet dismissed. Both sheets are held in QPointers,
 * which allow one of each kind at a time and become null when a sheet is deleted.
 */
#include "layout/sheets/LogPatternListView.h"

#include "layout/sheets/LogPatternEditSheet.h"
#include "layout/sheets/SheetPresentation.h"
#include "ui/ElidedName.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

constexpr int rowPaddingX = 14;
// Used only for the row's height. paintEvent() centers the text block in that height, which makes
// the padding appear above and below it.
constexpr int rowPaddingY = 10;
constexpr int rowSpacing = 12;

// "No patterns" inside a dashed outline.
class EmptyPatterns : public QWidget {
public:
    explicit EmptyPatterns(Theme &theme)
        : m_theme(theme)
    {
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 24, 0, 24);
        stack->setSpacing(8);
        auto *icon = new SymbolView(theme, QStringLiteral("text.magnifyingglass"), 20,
                                    [](const Theme &t) { return t.textFaint(); });
        icon->setFixedSize(24, 24);
        stack->addWidget(icon, 0, Qt::AlignHCenter);
        stack->addWidget(new ThemedLabel(theme, QStringLiteral("No patterns"), systemFont(12),
                                         [](const Theme &t) { return t.textTertiary(); }),
                         0, Qt::AlignHCenter);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_theme.hairline(), 1);
        // Dash lengths count in pen widths; with a pen 1 wide that is 4 drawn and 3 left open.
        pen.setDashPattern({4, 3});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen width so the stroke stays inside the widget: at a width of 200 it
        // runs from 0.5 to 199.5 and covers 0 to 200, where an outline on the edge would lose its
        // outer half.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    Theme &m_theme;
};

} // namespace

// The row keeps its own copy of the pattern and never updates it; a change in the list reaches the
// screen through new rows.
LogPatternRow::LogPatternRow(Theme &theme, const LogPattern &pattern, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_pattern(pattern)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The painted pattern text may be cut off, so the tooltip carries it in full.
    setToolTip(pattern.pattern);
    theme.repaintOnChange(this);
}

// Uses the same fonts and the same gap of 3 as paintEvent(), and both must change together. With
// line heights of 16 and 14 the row is 20 + 16 + 3 + 14 = 53 tall.
QSize LogPatternRow::sizeHint() const
{
    const QFontMetrics name(systemFont(13));
    const QFontMetrics text(systemFont(11, QFont::Normal, true));
    return {320, rowPaddingY * 2 + name.height() + 3 + text.height()};
}

// Lets the row become narrower than its preferred 320, since the texts shorten themselves; the
// height does not give way.
QSize LogPatternRow::minimumSizeHint() const
{
    return {160, sizeHint().height()};
}

void LogPatternRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LogPatternRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Lays the row out from both ends and gives the texts what is left. For a row 320 wide with a
// badge 40 wide: the texts start at 14 + 18 + 12 = 44, the chevron covers 296 to 306, the dot 278
// to 284, the badge 226 to 266, and the texts end at 214, so they get 170.
void LogPatternRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered)
        p.fillRect(rect(), withOpacity(m_theme.hover(), 0.6));
    const bool dark = !m_theme.isLight();
    const int midY = height() / 2;
    qreal x = rowPaddingX;

    // Severity symbol in an 18-wide box.
    const int iconSide = 14;
    SymbolIcon::paint(p, QRectF(x + (18 - iconSide) / 2.0, midY - iconSide / 2.0, iconSide, iconSide),
                      LogPattern::symbolName(m_pattern.severity),
                      Theme::colorFromHex(LogPattern::colorHex(m_pattern.severity, dark)));
    x += 18 + rowSpacing;

    // From the right: chevron, dot, badge.
    qreal right = width() - rowPaddingX;
    const int chevron = 10;
    SymbolIcon::paint(p, QRectF(right - chevron, midY - chevron / 2.0, chevron, chevron),
                      QStringLiteral("chevron.right"), m_theme.textFaint());
    right -= chevron + rowSpacing;
    p.setPen(Qt::NoPen);
    // An enabled pattern's dot has the same color as a successful match in the edit sheet; a
    // disabled one fades, as does its name below.
    p.setBrush(m_pattern.isEnabled ? Theme::colorFromHex(LogPattern::matchColorHex(dark)) : m_theme.textFaint());
    p.drawEllipse(QRectF(right - 6, midY - 3, 6, 6));
    right -= 6 + rowSpacing;

    const QString badge =
        m_pattern.patternType == LogPattern::PatternType::regex ? QStringLiteral("Regex") : QStringLiteral("Text");
    const QFont badgeFont = systemFont(10, QFont::Medium);
    const QFontMetrics badgeMetrics(badgeFont);
    // The badge grows with its word and the font: 6 of padding on each side, 2 above and below.
    const qreal badgeWidth = badgeMetrics.horizontalAdvance(badge) + 12;
    const qreal badgeHeight = badgeMetrics.height() + 4;
    const QRectF badgeRect(right - badgeWidth, midY - badgeHeight / 2, badgeWidth, badgeHeight);
    paintRoundedFrame(p, badgeRect, 4, m_theme.control());
    p.setFont(badgeFont);
    p.setPen(m_theme.textSecondary());
    p.drawText(badgeRect, Qt::AlignCenter, badge);
    right = badgeRect.left() - rowSpacing;

    // Name above the pattern text, both cut at the end when too long.
    const QFont nameFont = systemFont(13);
    const QFont textFont = systemFont(11, QFont::Normal, true);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics textMetrics(textFont);
    // In a very narrow row the right-hand items can pass the start of the texts; the limit keeps
    // the width from going negative.
    const int textWidth = std::max(0, int(right - x));
    const int blockHeight = nameMetrics.height() + 3 + textMetrics.height();
    const int top = (height() - blockHeight) / 2;
    p.setFont(nameFont);
    p.setPen(m_pattern.isEnabled ? m_theme.text() : m_theme.textTertiary());
    p.drawText(QRectF(x, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elidedName(nameMetrics, m_pattern.name, Qt::ElideRight, textWidth));
    p.setFont(textFont);
    p.setPen(m_theme.textTertiary());
    p.drawText(QRectF(x, top + nameMetrics.height() + 3, textWidth, textMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, elidedName(textMetrics, m_pattern.pattern, Qt::ElideRight, textWidth));
}

LogPatternListView::LogPatternListView(Theme &theme, QList<LogPattern> patterns, const QString &title,
                                       const QString &description, Change onChange, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_patterns(std::move(patterns))
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("logPatternList"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        new ThemedLabel(theme, title, systemFont(13, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); }));
    auto *detail = new ThemedLabel(theme, description, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    detail->setWrapping(true);
    texts->addWidget(detail);
    texts->addStretch(1);
    heading->addLayout(texts, 1);
    m_add = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add Pattern"));
    m_add->setObjectName(QStringLiteral("addPattern"));
    m_add->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("plus"), 12, theme.text(), 2)));
    // The pixmap has its color painted in, so it has to be made again from the current theme when
    // that changes.
    theme.follow(m_add,
                 [this] { m_add->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("plus"), 12, m_theme.text(), 2))); });
    heading->addWidget(m_add, 0, Qt::AlignTop);
    stack->addLayout(heading);

    // Holds the empty state and the row group; rebuild() shows one or the other.
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    m_empty = new EmptyPatterns(theme);
    m_empty->setObjectName(QStringLiteral("noPatterns"));
    m_body->addWidget(m_empty);
    stack->addLayout(m_body);
    // A taller host leaves its spare room below the list, not between the heading's lines.
    stack->addStretch(1);

    connect(m_add, &QPushButton::clicked, this, &LogPatternListView::showAddSheet);
    // Not write(): filling the view is no change by the user, so `onChange` stays silent.
    rebuild();
}

LogPatternListView::~LogPatternListView()
{
    // The sheets call back into this view; they go with it.
    for (LogPatternEditSheet *sheet : {m_addSheet.data(), m_editSheet.data()}) {
        // Null when that sheet was never opened or has already been deleted.
        if (sheet)
            dismissSheet(sheet);
    }
}

// Searches only the current group, so rows of a replaced group that still await deletion are not
// returned. The pointers last until the next rebuild().
QList<LogPatternRow *> LogPatternListView::rows() const
{
    return m_group ? m_group->findChildren<LogPatternRow *>() : QList<LogPatternRow *>();
}

void LogPatternListView::addPattern(const LogPattern &pattern)
{
    m_patterns.append(pattern);
    write();
    if (m_addSheet)
        dismissSheet(m_addSheet);
}

// An unknown id changes nothing and does not call `onChange`, but the sheet is still dismissed.
void LogPatternListView::updatePattern(const LogPattern &pattern)
{
    for (LogPattern &p : m_patterns) {
        if (p.id == pattern.id) {
            p = pattern;
            write();
            break;
        }
    }
    if (m_editSheet)
        dismissSheet(m_editSheet);
}

// The edit sheet passes a reference to the pattern it stores itself, so the sheet must be
// dismissed last, once the id is no longer needed.
void LogPatternListView::deletePattern(const LogPattern &pattern)
{
    m_patterns.removeIf([&](const LogPattern &p) { return p.id == pattern.id; });
    write();
    if (m_editSheet)
        dismissSheet(m_editSheet);
}

// Does nothing while an add sheet exists. The null argument is the delete callback, as a new
// pattern has nothing to delete.
void LogPatternListView::showAddSheet()
{
    if (m_addSheet)
        return;
    m_addSheet = new LogPatternEditSheet(
        m_theme, std::nullopt, std::nullopt, [this](const LogPattern &p) { addPattern(p); }, nullptr,
        [this] { dismissSheet(m_addSheet); });
    presentSheet(m_addSheet, this);
}

void LogPatternListView::showEditSheet(const LogPattern &pattern)
{
    if (m_editSheet)
        return;
    // The sheet receives a copy of the pattern, so it does not depend on the row that was clicked,
    // which a rebuild() would replace.
    m_editSheet = new LogPatternEditSheet(
        m_theme, pattern, std::nullopt, [this](const LogPattern &p) { updatePattern(p); },
        [this](const LogPattern &p) { deletePattern(p); }, [this] { dismissSheet(m_editSheet); });
    presentSheet(m_editSheet, this);
}

// Each change to the list ends here. The callers still use the view after this returns, to dismiss
// their sheet, so `onChange` must not delete the view while it runs.
void LogPatternListView::write()
{
    rebuild();
    if (m_onChange)
        m_onChange(m_patterns);
}

// Replaces the rows as a whole instead of adjusting them, so row pointers obtained earlier must
// not be kept across a change.
void LogPatternListView::rebuild()
{
    if (m_group) {
        // Hidden at once because deleteLater() removes the group only when control is back in the
        // event loop; until then old and new rows would show together. The delay lets a row that
        // is still handling an event finish.
        m_group->hide();
        m_group->deleteLater();
        m_group = nullptr;
    }
    m_empty->setVisible(m_patterns.isEmpty());
    if (m_patterns.isEmpty())
        return;
    auto *group = new SettingsGroup(m_theme, std::nullopt, std::nullopt);
    bool first = true;
    for (const LogPattern &pattern : std::as_const(m_patterns)) {
        // Dividers go between rows only: three patterns get two.
        if (!first)
            group->addRow(new SettingsDivider(m_theme));
        first = false;
        auto *row = new LogPatternRow(m_theme, pattern);
        // The function uses the row's own copy of the pattern, and the connection ends with the
        // row, so the captured pointer cannot outlive it.
        connect(row, &QAbstractButton::clicked, this, [this, row] { showEditSheet(row->pattern()); });
        group->addRow(row);
    }
    // Stored only now because the member is a plain QWidget pointer, while addRow() needs the
    // SettingsGroup type.
    m_group = group;
    m_body->addWidget(group);
}

} // namespace bramblet
