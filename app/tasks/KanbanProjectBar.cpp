/*
 * Lays out the board's top strip and turns clicks on it into filter changes and workspace choices.
 * refresh() reads the workspace choices through the context's callbacks, gives the picker its face
 * and then rebuilds the chips. The view model's boardChanged and filtersChanged lead to
 * rebuildChips() as well, so a chip click only has to write the filter set and the signal brings
 * the new look. Projects and workspaces send no signal here, so a new workspace name or colour
 * shows on the picker only after refresh(). The popover is built from new choices at each opening
 * and tracked by a QPointer, which also serves as the "is open" state.
 */
#include "tasks/KanbanProjectBar.h"

#include "model/KanbanOperations.h"
#include "tasks/KanbanChip.h"
#include "tasks/KanbanViewModel.h"
#include "ui/KitPainting.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsControlChrome.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"

#include <QAbstractButton>
#include <QCollator>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

// Stands in for a column that has no colour of its own, and for the picker's swatch when no listed
// workspace is the selected one.
const QString kUncolouredColumn = QStringLiteral("6B7280");

// The whole name has to match after lowering: "To-Do" counts, "To do" and "Done!" do not.
// QString::toLower ignores the user's locale, so "IN PROGRESS" matches under a Turkish locale too.
bool isCountedColumn(const QString &name)
{
    const QString lower = name.toLower();
    return lower == QLatin1String("to-do") || lower == QLatin1String("in progress") || lower == QLatin1String("done");
}

// A chip's counts: a small column-coloured square and the number, per counted column.
class ProjectCounts : public QWidget {
public:
    // The counts are fixed for the widget's life. New numbers come with a new widget, made when
    // rebuildChips() makes its chip again.
    ProjectCounts(Theme &theme, QList<QPair<QColor, int>> counts, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_theme(theme)
        , m_counts(std::move(counts))
    {
        // Set on the widget so that sizeHint() and paintEvent() measure with the same font.
        QFont font = systemFont(11);
        setFont(font);
    }

    // Adds up the same steps as paintEvent() takes: a 5 px square, a 3 px gap and the number, with
    // 6 px between entries. Two numbers of 7 px each give 15, then 6 + 15 more, so 36. Change the
    // spacing in both places or the numbers get cut off.
    QSize sizeHint() const override
    {
        int width = 0;
        const QFontMetrics metrics(font());
        for (const auto &[color, count] : m_counts) {
            width += (width > 0 ? 6 : 0) + 5 + 3 + metrics.horizontalAdvance(QString::number(count));
        }
        return {width, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        const QFontMetrics metrics(font());
        qreal x = 0;
        for (const auto &[color, count] : m_counts) {
            p.fillRect(snapToDevice(p, QRectF(x, (height() - 5) / 2.0, 5, 5)), color);
            x += 5 + 3;
            const QString text = QString::number(count);
            p.setPen(m_theme.textTertiary());
            // The extra pixel gives the text room where its drawn edge goes slightly past the
            // measured advance.
            p.drawText(QRectF(x, 0, metrics.horizontalAdvance(text) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       text);
            x += metrics.horizontalAdvance(text) + 6;
        }
    }

private:
    Theme &m_theme;
    QList<QPair<QColor, int>> m_counts;
};

// The picker's face in the control chrome: swatch or "scope", the title and a chevron.
class WorkspacePickerButton : public QAbstractButton {
public:
    // Takes the keyboard focus by Tab only, so a mouse click on the picker leaves the focus where
    // it was.
    WorkspacePickerButton(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setFont(systemFont(12, QFont::Medium));
        setFixedHeight(SettingsControlChrome::controlHeight);
        theme.repaintOnChange(this);
    }

    // Sets all that the face shows in one go. It hides QWidget::show() for this type, and it isn't
    // reachable through the QAbstractButton pointer the bar keeps, which is why refresh() casts. A
    // new title changes the size hint, so the layout has to be told as well as the paint.
    void show(const QString &title, const QColor &swatch, bool focus)
    {
        m_focus = focus;
        m_swatch = swatch;
        setText(title);
        updateGeometry();
        update();
    }

    // Counts 10 px for the mark even when the 8 px swatch is drawn, so the width depends on the
    // title alone and not on whether Focus is selected. After the mark come a 6 px gap, the title,
    // another 6 and the 9 px chevron.
    QSize sizeHint() const override
    {
        const int title = QFontMetrics(font()).horizontalAdvance(text()) + 1;
        return {SettingsControlChrome::padding * 2 + 10 + 6 + title + 6 + 9, SettingsControlChrome::controlHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedFrame(p, QRectF(rect()), SettingsControlChrome::cornerRadius,
                          underMouse() ? m_theme.hover() : m_theme.control(), m_theme.hairline());
        qreal x = SettingsControlChrome::padding;
        const qreal mid = height() / 2.0;
        if (m_focus) {
            SymbolIcon::paint(p, QRectF(x, mid - 5, 10, 10), QStringLiteral("scope"), m_swatch);
            x += 10 + 6;
        } else {
            p.fillRect(snapToDevice(p, QRectF(x, mid - 4, 8, 8)), m_swatch);
            x += 8 + 6;
        }
        const int title = QFontMetrics(font()).horizontalAdvance(text()) + 1;
        // What is left for the title once the gap, the chevron and the right padding are taken
        // off. With a width of 120 and a padding of 8, say, x is 22 after the swatch and the room
        // is 75: a 60 px title puts the chevron at 88, a 100 px title is elided and puts it at
        // 103, ending at the padding. The floor at 0 keeps a very narrow button from getting a
        // negative text width.
        const int room = std::max(0, width() - static_cast<int>(x) - 6 - 9 - SettingsControlChrome::padding);
        p.setFont(font());
        p.setPen(m_theme.text());
        p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, room));
        // The chevron follows the title, not the right edge, so a wide button keeps the two
        // together.
        x += std::min(title, room) + 6;
        SymbolIcon::paint(p, QRectF(x, mid - 4.5, 9, 9), QStringLiteral("chevron.down"), m_theme.textTertiary());
        if (showsFocusRing(this) && hasFocus()) {
            paintFocusRing(p, QRectF(rect()), SettingsControlChrome::cornerRadius, m_theme.accent());
        }
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    Theme &m_theme;
    QColor m_swatch;
    bool m_focus = false;
};

// One row of the picker's popover.
class WorkspaceRowButton : public QAbstractButton {
public:
    // The count is drawn only for the Focus row; workspace rows pass 0. The font is set before the
    // height, which is measured from it.
    WorkspaceRowButton(Theme &theme, const QString &name, const QColor &color, bool focus, qsizetype count,
                       bool selected, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(theme)
        , m_color(color)
        , m_focus(focus)
        , m_count(count)
        , m_selected(selected)
    {
        setText(name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFont(systemFont(13, selected ? QFont::DemiBold : QFont::Normal));
        setFixedHeight(QFontMetrics(font()).height() + 14);
        // The popover is at least 180 px wide and its layout has margins of 6 px on both sides,
        // which leaves 168 for a row.
        setMinimumWidth(180 - 12);
    }

    // Reserves space for what paintEvent() draws: the mark, the name, the count on the Focus row
    // and the checkmark when selected. A selected workspace with a 50 px name needs 10 + 10 + 8 +
    // 51 + 10 + 18 = 107 and so gets the minimum of 168; a 150 px name gets 207.
    QSize sizeHint() const override
    {
        int width = 10 + 10 + 8 + QFontMetrics(font()).horizontalAdvance(text()) + 1 + 10;
        if (m_focus) {
            width += 8 + QFontMetrics(systemFont(11, QFont::Medium)).horizontalAdvance(QString::number(m_count));
        }
        if (m_selected) {
            width += 8 + 10;
        }
        return {std::max(width, 180 - 12), QFontMetrics(font()).height() + 14};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            paintRoundedFrame(p, QRectF(rect()), 6, m_theme.selection());
        }
        const qreal mid = height() / 2.0;
        qreal x = 10;
        if (m_focus) {
            SymbolIcon::paint(p, QRectF(x, mid - 5, 10, 10), QStringLiteral("scope"), m_color);
            x += 10 + 8;
        } else {
            p.fillRect(snapToDevice(p, QRectF(x, mid - 4, 8, 8)), m_color);
            x += 8 + 8;
        }
        p.setFont(font());
        p.setPen(m_selected ? m_theme.textStrong() : m_theme.text());
        const int nameWidth = QFontMetrics(font()).horizontalAdvance(text()) + 1;
        p.drawText(QRectF(x, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += nameWidth + 8;
        if (m_focus) {
            p.setFont(systemFont(11, QFont::Medium));
            p.setPen(m_theme.textTertiary());
            p.drawText(QRectF(x, 0, 40, height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(m_count));
        }
        if (m_selected) {
            // Pinned to the right edge, so the checkmark stands in the same place whatever the
            // length of the name.
            SymbolIcon::paint(p, QRectF(width() - 10 - 10, mid - 5, 10, 10), QStringLiteral("checkmark"), m_color);
        }
        if (showsFocusRing(this) && hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 6, m_theme.accent());
        }
    }

private:
    Theme &m_theme;
    QColor m_color;
    bool m_focus;
    qsizetype m_count;
    bool m_selected;
};

} // namespace

// Goes by each card's own columnId, not by the columns' lists of card ids, and walks all cards
// once per counted column. With 2 open cards in "to-do", none in "in progress" and 1 in "done",
// the result has two pairs, 2 and 1. A project without open cards gives an empty list, for which
// rebuildChips() makes no counts widget.
QList<QPair<KanbanColumn, int>> kanbanProjectCounts(const KanbanBoard &board, const QUuid &projectId)
{
    QList<KanbanColumn> counted;
    for (const KanbanColumn &column : board.columns) {
        if (isCountedColumn(column.name)) {
            counted.append(column);
        }
    }
    sortKanbanColumnsByOrder(counted);
    QList<QPair<KanbanColumn, int>> counts;
    for (const KanbanColumn &column : std::as_const(counted)) {
        const auto count = std::count_if(board.cards.cbegin(), board.cards.cend(), [&](const KanbanCard &card) {
            return card.columnId == column.id && !card.isArchived && card.projectId == projectId;
        });
        if (count > 0) {
            counts.append({column, static_cast<int>(count)});
        }
    }
    return counts;
}

QList<Project> sortedProjectsByName(QList<Project> projects)
{
    // Made without a locale, the collator takes the default one. "beta" then sorts between "Alpha"
    // and "Gamma", where a plain comparison would put both capitals first.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(projects.begin(), projects.end(),
                     [&](const Project &a, const Project &b) { return collator.compare(a.name, b.name) < 0; });
    return projects;
}

// The closing refresh() needs the picker and the chip layout in place, so it has to stay last. Any
// of the context's functions may be empty; each is tested before it is called.
KanbanProjectBar::KanbanProjectBar(KanbanViewModel &model, Theme &theme, Context context, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_context(std::move(context))
{
    theme.repaintOnChange(this);
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(0);
    m_picker = new WorkspacePickerButton(theme, this);
    row->addWidget(m_picker);
    // The rule between picker and chips is painted; this is its room.
    row->addSpacing(21);
    m_area = new QScrollArea(this);
    // The area is exactly one chip high, so a frame or a scroll bar would take its space from the
    // chips.
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(true);
    m_area->setFixedHeight(KanbanChip::chipHeight);
    m_area->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(4);
    m_area->setWidget(m_chipRow);
    // QScrollArea::setWidget() turns this on for its widget, so it has to be turned off after that
    // call; otherwise the row would cover the strip's painted background.
    m_chipRow->setAutoFillBackground(false);
    row->addWidget(m_area, 1);
    connect(m_picker, &QAbstractButton::clicked, this, [this] { setPickingWorkspace(!isPickingWorkspace()); });
    // Board changes alter the counts and filter changes alter which chips are marked, so both
    // rebuild the chips.
    connect(&model, &KanbanViewModel::boardChanged, this, &KanbanProjectBar::rebuildChips);
    connect(&model, &KanbanViewModel::filtersChanged, this, &KanbanProjectBar::rebuildChips);
    refresh();
}

void KanbanProjectBar::refresh()
{
    const KanbanWorkspaceChoices choices =
        m_context.workspaceChoices ? m_context.workspaceChoices() : KanbanWorkspaceChoices{};
    auto *picker = static_cast<WorkspacePickerButton *>(m_picker);
    // The null test matters because a default-made choices value has a null focusId: a selected id
    // that is null too would otherwise pass for Focus.
    if (choices.selectedId && *choices.selectedId == choices.focusId && !choices.focusId.isNull()) {
        picker->show(QStringLiteral("Focus"), m_context.focusColor, true);
    } else {
        // This title stays when nothing is selected or the selected id isn't among the workspaces.
        QString title = QStringLiteral("Workspace");
        QColor swatch = Theme::colorFromHex(kUncolouredColumn);
        for (const auto &workspace : choices.workspaces) {
            if (choices.selectedId && workspace.id == *choices.selectedId) {
                title = workspace.name;
                swatch = Theme::colorFromHex(workspace.color);
                break;
            }
        }
        picker->show(title, swatch, false);
    }
    rebuildChips();
}

// Makes the whole row anew, in name order, from the context's projects, the view model's board and
// its filters; no chip is carried over.
void KanbanProjectBar::rebuildChips()
{
    qDeleteAll(m_chips);
    m_chips.clear();
    // Takes out what the layout still holds, such as the stretch added by the last run. Without
    // this the stretches would pile up, one per rebuild.
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        delete item;
    }
    const QSet<QUuid> &active = m_model.activeProjectFilters();
    const QList<Project> projects = sortedProjectsByName(m_context.projects ? m_context.projects() : QList<Project>());
    for (const Project &project : projects) {
        QList<QPair<QColor, int>> counts;
        for (const auto &[column, count] : kanbanProjectCounts(m_model.board(), project.id)) {
            counts.append({Theme::colorFromHex(column.color.value_or(kUncolouredColumn)), count});
        }
        QWidget *trailing = counts.isEmpty() ? nullptr : new ProjectCounts(m_theme, counts);
        auto *chip = new KanbanChip(m_theme, project.name, std::nullopt, active.contains(project.id), false, trailing,
                                    m_chipRow);
        // Copied because `project` refers to a list that is gone by the time the chip is clicked.
        const QUuid id = project.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] {
            // Starts from the filters as they are at the click and flips this project: with {A}
            // set, a click on B gives {A, B} and a further click on A gives {B}. Removing the last
            // one leaves an empty set, which shows the cards of all projects.
            QSet<QUuid> filters = m_model.activeProjectFilters();
            if (!filters.remove(id)) {
                filters.insert(id);
            }
            m_model.setActiveProjectFilters(filters);
        });
        m_chipLayout->addWidget(chip);
        chip->show();
        m_chips.append(chip);
    }
    // An empty set means no filter, so there is nothing for "Show all" to lift.
    if (!active.isEmpty()) {
        auto *all = new KanbanChip(m_theme, QStringLiteral("Show all"), std::nullopt, false, false, nullptr, m_chipRow);
        connect(all, &QAbstractButton::clicked, this, [this] { m_model.setActiveProjectFilters({}); });
        m_chipLayout->addWidget(all);
        all->show();
        m_chips.append(all);
    }
    // Takes up the spare width so that the chips stay at the left in their own size.
    m_chipLayout->addStretch(1);
}

// Asking for the state it is already in does nothing, so an open popover isn't opened twice and a
// closed one isn't closed again.
void KanbanProjectBar::setPickingWorkspace(bool picking)
{
    if (picking == isPickingWorkspace()) {
        return;
    }
    if (!picking) {
        // With WA_DeleteOnClose the closed popover is deleted only later, from the event loop.
        // Clearing the pointer by hand makes isPickingWorkspace() false at once.
        m_popover->close();
        m_popover = nullptr;
        return;
    }
    openPopover();
}

void KanbanProjectBar::openPopover()
{
    const KanbanWorkspaceChoices choices =
        m_context.workspaceChoices ? m_context.workspaceChoices() : KanbanWorkspaceChoices{};
    // A Qt::Popup window also closes by itself on a click outside it, without passing through
    // setPickingWorkspace(). Deleting it on close is what then empties m_popover.
    auto *popover = new QFrame(this, Qt::Popup);
    m_popover = popover;
    popover->setObjectName(QStringLiteral("workspacePickerPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    applyPopoverSurface(popover, m_theme);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    // Closes first, so that whatever the callback sets off finds the picker closed. The rows'
    // handlers hold copies of this function and of their id, because both it and `choices` are
    // local and gone by the click.
    const auto choose = [this](const QUuid &id) {
        setPickingWorkspace(false);
        if (m_context.selectWorkspace) {
            m_context.selectWorkspace(id);
        }
    };
    if (choices.focusViewCount > 0) {
        // With nothing selected the optional is empty and equals no id, so no row gets the
        // checkmark.
        const bool selected = choices.selectedId == choices.focusId;
        auto *focus = new WorkspaceRowButton(m_theme, QStringLiteral("Focus"), m_context.focusColor, true,
                                             choices.focusViewCount, selected, popover);
        connect(focus, &QAbstractButton::clicked, this, [choose, id = choices.focusId] { choose(id); });
        column->addWidget(focus);
        column->addSpacing(2);
        auto *rule = new ThemeFill(
            m_theme, [](const Theme &t) { return t.hairline(); }, true, popover);
        rule->setFixedHeight(1);
        column->addWidget(rule);
        column->addSpacing(2);
    }
    for (const auto &workspace : choices.workspaces) {
        // Focus has its own row above. An entry with its id is left out here even when that row
        // isn't offered.
        if (workspace.id == choices.focusId) {
            continue;
        }
        auto *row = new WorkspaceRowButton(m_theme, workspace.name, Theme::colorFromHex(workspace.color), false, 0,
                                           choices.selectedId == workspace.id, popover);
        connect(row, &QAbstractButton::clicked, this, [choose, id = workspace.id] { choose(id); });
        column->addWidget(row);
    }
    // Sized before it is placed, so that the placement works with the final size.
    popover->adjustSize();
    placePopover(popover, m_picker, Qt::AlignLeft);
    popover->show();
}

void KanbanProjectBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.viewRow());
    // right() is the last pixel inside the picker, so + 1 is the edge after it, and 10 more
    // centres the 1 px rule in the 21 px spacing. A picker at 14 that is 100 wide has right() at
    // 113; the rule stands at 124 and the chips begin at 135.
    const int ruleX = m_picker->geometry().right() + 1 + 10;
    paintHairline(p, QRectF(ruleX, 0, 1, height()), m_theme.hairline());
}

} // namespace bramblet
