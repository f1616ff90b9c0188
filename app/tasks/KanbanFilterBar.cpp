/*
 * Builds the search box, the label chips and the two panel switches, and ties them to the view
 * model in both directions. Typing and clicks write to the model; its boardChanged, filtersChanged
 * and interfaceStateChanged signals bring the controls back in line, so a change made elsewhere
 * takes the same path. rebuildChips compares the wanted chips with those shown before it replaces
 * them, and followInterface sets the look of the archive and label buttons.
 */
#include "tasks/KanbanFilterBar.h"

#include "tasks/KanbanChip.h"
#include "tasks/KanbanViewModel.h"
#include "ui/ChromeIconButton.h"
#include "ui/SettingsControlChrome.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>

namespace bramblet {

namespace {

// The clear-search button: the filled cross, with the pointing hand.
class ClearSearchButton : public QAbstractButton {
public:
    // Takes no focus, so a click on the cross leaves the keyboard in the search field.
    ClearSearchButton(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Clear search"));
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(14, 14);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(p, QRectF(1, 1, 12, 12), QStringLiteral("xmark.circle.fill"), m_theme.textTertiary());
    }

private:
    Theme &m_theme;
};

} // namespace

KanbanFilterBar::KanbanFilterBar(KanbanViewModel &model, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
{
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(8);

    // The search box in the kit's control chrome.
    m_search = new QLineEdit;
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search cards"));
    m_search->setFont(systemFont(12));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    auto *searchBox = new SettingsControlChrome(theme, this);
    searchBox->setFixedWidth(searchWidth);
    searchBox->setFocusSource(m_search);
    searchBox->setCursor(Qt::IBeamCursor);
    QHBoxLayout *searchRow = searchBox->contentLayout();
    searchRow->setSpacing(6);
    auto *glass =
        new SymbolView(theme, QStringLiteral("magnifyingglass"), 11, [](const Theme &t) { return t.textTertiary(); });
    searchRow->addWidget(glass);
    searchRow->addWidget(m_search, 1);
    m_clearSearch = new ClearSearchButton(theme, searchBox);
    searchRow->addWidget(m_clearSearch);
    row->addWidget(searchBox);
    theme.follow(m_search, [this] {
        QPalette p = m_theme.palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(g, QPalette::Base, Qt::transparent);
            p.setColor(g, QPalette::Text, m_theme.text());
            p.setColor(g, QPalette::PlaceholderText, m_theme.textFaint());
        }
        m_search->setPalette(p);
    });
    // The chrome draws the field's keyboard focus as its accent ring.
    m_searchBox = searchBox;
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this, searchBox](const QString &text) {
        m_model.setSearchText(text);
        searchBox->update();
    });
    // The member is a plain QWidget pointer, so reaching clicked needs the cast. The handler
    // empties the model's text, and the field follows through filtersChanged.
    connect(static_cast<QAbstractButton *>(m_clearSearch), &QAbstractButton::clicked, this,
            [this] { m_model.setSearchText(QString()); });

    // The label chips scroll sideways without indicators.
    m_labelArea = new QScrollArea(this);
    m_labelArea->setFrameShape(QFrame::NoFrame);
    m_labelArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_labelArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_labelArea->setWidgetResizable(true);
    m_labelArea->setFixedHeight(KanbanChip::chipHeight);
    m_labelArea->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(4);
    m_labelArea->setWidget(m_chipRow);
    m_chipRow->setAutoFillBackground(false);
    row->addWidget(m_labelArea, 1);
    row->addStretch(0);

    m_archive =
        new ChromeIconButton(theme, QStringLiteral("archivebox"), QStringLiteral("Archive"), std::nullopt, this);
    m_labels = new ChromeIconButton(theme, QStringLiteral("tag"), QStringLiteral("Manage labels"), std::nullopt, this);
    row->addWidget(m_archive);
    row->addWidget(m_labels);
    // The click flips the model's flag and leaves the button's look to followInterface.
    connect(m_archive, &QAbstractButton::clicked, this, [this] { m_model.setShowArchive(!m_model.showArchive()); });
    connect(m_labels, &QAbstractButton::clicked, this,
            [this] { m_model.setShowLabelManager(!m_model.showLabelManager()); });

    connect(&model, &KanbanViewModel::boardChanged, this, &KanbanFilterBar::rebuildChips);
    connect(&model, &KanbanViewModel::filtersChanged, this, [this] {
        // QLineEdit::setText moves the cursor to the end and drops the selection and undo history,
        // so a field that already holds the model's text is left alone while the user types in the
        // middle of it.
        if (m_search->text() != m_model.searchText()) {
            m_search->setText(m_model.searchText());
        }
        m_clearSearch->setVisible(!m_model.searchText().isEmpty());
        rebuildChips();
    });
    connect(&model, &KanbanViewModel::interfaceStateChanged, this, &KanbanFilterBar::followInterface);
    // The tints are resolved colours, so a theme change has to set them again just as a change of
    // the flags does.
    theme.follow(this, [this] { followInterface(); });
    m_clearSearch->setVisible(!m_model.searchText().isEmpty());
    // textChanged is already connected, so a non-empty text restored here runs the handler and
    // hands the model the text it already has.
    m_search->setText(m_model.searchText());
    rebuildChips();
}

void KanbanFilterBar::followInterface()
{
    const bool archive = m_model.showArchive();
    m_archive->setIcon(archive ? QStringLiteral("archivebox.fill") : QStringLiteral("archivebox"));
    m_archive->setTint(archive ? std::optional<QColor>(m_theme.accent()) : std::nullopt);
    m_labels->setTint(m_model.showLabelManager() ? std::optional<QColor>(m_theme.accent()) : std::nullopt);
}

// Describes each chip as title, colour and on state, and replaces the row when that list differs
// in content or order. With labels Bug (on) and Idea (off) the list has three entries, the last
// being Clear; switching Bug off leaves two, so the row is built anew.
void KanbanFilterBar::rebuildChips()
{
    const QList<KanbanLabel> &labels = m_model.board().labels;
    const QSet<QUuid> &active = m_model.activeLabelFilters();
    // Rebuilt only when what the chips show changed, so a chip under the pointer keeps its hover.
    QList<std::tuple<QString, QColor, bool>> wanted;
    for (const KanbanLabel &label : labels) {
        wanted.append({label.name, Theme::colorFromHex(label.color), active.contains(label.id)});
    }
    const bool showClear = !labels.isEmpty() && !active.isEmpty();
    QList<std::tuple<QString, QColor, bool>> shown;
    for (KanbanChip *chip : std::as_const(m_chips)) {
        // The Clear chip has no colour; an invalid QColor stands for that on both sides, so an
        // unchanged Clear compares equal.
        shown.append({chip->title(), chip->color().value_or(QColor()), chip->isOn()});
    }
    if (showClear) {
        wanted.append({QStringLiteral("Clear"), QColor(), false});
    }
    // Done before the early return: without labels both lists are empty on the first call, yet the
    // area must still be hidden.
    m_labelArea->setVisible(!labels.isEmpty());
    if (wanted == shown) {
        return;
    }
    qDeleteAll(m_chips);
    m_chips.clear();
    // Deleting a chip already takes its item out of the layout, so this loop is left with the
    // trailing stretch, which would otherwise pile up with each rebuild.
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        delete item;
    }
    for (const KanbanLabel &label : labels) {
        auto *chip = new KanbanChip(m_theme, label.name, Theme::colorFromHex(label.color), active.contains(label.id),
                                    false, nullptr, m_chipRow);
        // Copied because label refers into the board's list, which may have changed by the time of
        // the click.
        const QUuid id = label.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] {
            QSet<QUuid> filters = m_model.activeLabelFilters();
            // remove returns false when the id was not in the set, which makes this a toggle: a
            // label that is on goes off, one that is off joins the others.
            if (!filters.remove(id)) {
                filters.insert(id);
            }
            m_model.setActiveLabelFilters(filters);
        });
        m_chipLayout->addWidget(chip);
        chip->show();
        m_chips.append(chip);
    }
    if (showClear) {
        auto *clear = new KanbanChip(m_theme, QStringLiteral("Clear"), std::nullopt, false, false, nullptr, m_chipRow);
        connect(clear, &QAbstractButton::clicked, this, [this] { m_model.setActiveLabelFilters({}); });
        m_chipLayout->addWidget(clear);
        clear->show();
        m_chips.append(clear);
    }
    // Takes up the spare width, so the chips stay together at the left.
    m_chipLayout->addStretch(1);
}

bool KanbanFilterBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_searchBox->update();
    }
    return QWidget::eventFilter(watched, event);
}

void KanbanFilterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pane());
}

} // namespace bramblet
