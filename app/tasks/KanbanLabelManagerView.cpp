/*
 * Runs a modal sheet in which the board's labels are listed, edited in place, deleted and added.
 * Changes go to the model, and its boardChanged signal calls rebuildList, which throws the rows
 * away and builds them again from the board. At most one label is in edit, held in m_editingId,
 * m_editNameText and m_editColor, which outlive the widgets a rebuild replaces. m_editNameField
 * points to the field now on screen and must be null before that state is switched to another
 * label.
 */
#include "tasks/KanbanLabelManagerView.h"

#include "model/TextTrimming.h"
#include "tasks/KanbanViewModel.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// One colour to choose: an 18-pixel square with a 3-pixel margin, outlined while it is the chosen
// colour (the same text exactly).
class LabelSwatch : public QAbstractButton {
public:
    LabelSwatch(Theme &theme, QString hex, bool chosen, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(theme)
        , m_hex(std::move(hex))
        , m_chosen(chosen)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(m_hex);
        setObjectName(QStringLiteral("swatch-") + m_hex);
    }
    bool isChosen() const { return m_chosen; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(snapToDevice(p, QRectF(3, 3, 18, 18)), Theme::colorFromHex(m_hex));
        if (m_chosen) {
            p.setPen(QPen(m_theme.textStrong(), 1.5));
            p.setBrush(Qt::NoBrush);
            // The pen is centred on the rectangle: 1.5 wide at 0.75, it covers 0 to 1.5 at the
            // left and 22.5 to 24 at the right, which reaches the widget's edge and leaves 1.5
            // pixels free around the colour.
            p.drawRect(QRectF(0.75, 0.75, 22.5, 22.5));
        }
        if (showsFocusRing(this) && hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 2, m_theme.accent());
        }
    }

private:
    Theme &m_theme;
    QString m_hex;
    bool m_chosen;
};

// A label's row: its colour, its name and the edit and delete buttons.
class PlainLabelRow : public QWidget {
public:
    PlainLabelRow(Theme &theme, const KanbanLabel &label, std::function<void()> edit, std::function<void()> remove)
        : m_theme(theme)
        , m_label(label)
    {
        setFixedHeight(36);
        auto *row = new QHBoxLayout(this);
        // The left margin keeps the painted part free: 10 pixels of inset, 10 for the square and 8
        // of gap. paintEvent starts the name at the same 28.
        row->setContentsMargins(10 + 10 + 8, 0, 4, 0);
        row->setSpacing(8);
        row->addStretch(1);
        auto *editButton =
            new ChromeIconButton(theme, QStringLiteral("pencil"), QStringLiteral("Edit"), std::nullopt, this);
        auto *deleteButton =
            new ChromeIconButton(theme, QStringLiteral("trash"), QStringLiteral("Delete"), std::nullopt, this);
        row->addWidget(editButton);
        row->addWidget(deleteButton);
        connect(editButton, &QAbstractButton::clicked, this, [edit] { edit(); });
        connect(deleteButton, &QAbstractButton::clicked, this, [remove] { remove(); });
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(snapToDevice(p, QRectF(10, (height() - 10) / 2.0, 10, 10)), Theme::colorFromHex(m_label.color));
        const QFont font = systemFont(13);
        p.setFont(font);
        p.setPen(m_theme.text());
        const int left = 10 + 10 + 8;
        // What is left for the name after an 8-pixel gap, 28 pixels for each of the two buttons, 8
        // between them and 4 at the right: a row 300 wide gives 196. A narrow row yields 0 instead
        // of a negative width.
        const int room = std::max(0, width() - left - 8 - 2 * 28 - 8 - 4);
        p.drawText(QRectF(left, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(m_label.name, Qt::ElideRight, room));
    }

private:
    Theme &m_theme;
    KanbanLabel m_label;
};

// Separates two rows; with a row's 36 pixels it makes up the 37 that listHeight counts per label.
class LabelListRule : public ThemeFill {
public:
    explicit LabelListRule(Theme &theme)
        : ThemeFill(
              theme, [](const Theme &t) { return t.hairline(); }, true)
    {
        setFixedHeight(1);
    }
};

// The list's frame: a hairline drawn inside its edge, over the rows.
class FramedScrollArea : public QScrollArea {
public:
    explicit FramedScrollArea(Theme &theme)
        : m_theme(theme)
    {
        setFrameShape(QFrame::NoFrame);
        // Keeps the viewport one pixel inside the edge, since it would otherwise cover the lines
        // drawn on the frame.
        setViewportMargins(1, 1, 1, 1);
        theme.repaintOnChange(this);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        update();
    }
    // The frame's own paint event reaches event(), not paintEvent() (that one is the viewport's).
    bool event(QEvent *event) override
    {
        // The base class handles the event first, so the lines end up on top of what it paints.
        const bool handled = QScrollArea::event(event);
        if (event->type() == QEvent::Paint) {
            QPainter p(this);
            const QColor line = m_theme.hairline();
            paintHairline(p, QRectF(0, 0, width(), 1), line);
            paintHairline(p, QRectF(0, height() - 1, width(), 1), line);
            paintHairline(p, QRectF(0, 0, 1, height()), line);
            paintHairline(p, QRectF(width() - 1, 0, 1, height()), line);
        }
        return handled;
    }

private:
    Theme &m_theme;
};

} // namespace

const QStringList &KanbanLabelManagerView::colorOptions()
{
    static const QStringList options = {
        QStringLiteral("EF4444"), QStringLiteral("F59E0B"), QStringLiteral("10B981"), QStringLiteral("3B82F6"),
        QStringLiteral("8B5CF6"), QStringLiteral("EC4899"), QStringLiteral("06B6D4"), QStringLiteral("84CC16"),
        QStringLiteral("F97316"), QStringLiteral("6366F1"), QStringLiteral("14B8A6"), QStringLiteral("E11D48"),
    };
    return options;
}

// Height of the rows without the frame's two pixels, which rebuildList adds. Three labels need 3 *
// 37 = 111, or 195 with the 84 extra for an open edit; nine would need 333 and get 320, beyond
// which the list scrolls.
int KanbanLabelManagerView::listHeight(qsizetype labels, bool editing)
{
    return static_cast<int>(std::min<qsizetype>(labels * 37 + (editing ? 84 : 0), 320));
}

KanbanLabelManagerView::KanbanLabelManagerView(KanbanViewModel &model, Theme &theme, QWidget *parent)
    : ModalSheet(
          theme, QStringLiteral("Labels"), std::nullopt, sheetWidth, [this] { closeManager(); }, false, parent)
    , m_model(model)
    , m_theme(theme)
{
    m_list = new FramedScrollArea(theme);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_rows = new QWidget;
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_list->setWidget(m_rows);
    m_rows->setAutoFillBackground(false);
    addContent(m_list);

    auto *newLabel = new QWidget;
    m_newColumn = new QVBoxLayout(newLabel);
    m_newColumn->setContentsMargins(0, 0, 0, 0);
    m_newColumn->setSpacing(8);
    auto *newRow = new QHBoxLayout;
    newRow->setSpacing(6);
    m_newName = new SettingsTextField(theme, QStringLiteral("Label name"));
    m_add = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add"), true, false);
    // The field starts empty and no textChanged has come yet, so the button must be switched off
    // by hand.
    m_add->setEnabled(false);
    newRow->addWidget(m_newName, 1);
    newRow->addWidget(m_add);
    m_newColumn->addLayout(newRow);
    addContent(new SheetField(theme, QStringLiteral("New label"), std::nullopt, std::nullopt, newLabel));
    connect(m_newName, &SettingsTextField::textChanged, this,
            [this](const QString &text) { m_add->setEnabled(!trimmedSpacesAndTabs(text).isEmpty()); });
    connect(m_newName, &SettingsTextField::submitted, this, &KanbanLabelManagerView::addLabel);
    connect(m_add, &QPushButton::clicked, this, &KanbanLabelManagerView::addLabel);
    setNewLabelColor(m_newColor);

    QPushButton *done = SettingsButtonStyle::makeButton(theme, QStringLiteral("Done"), true, false);
    connect(done, &QPushButton::clicked, this, &KanbanLabelManagerView::closeManager);
    addFooter(done);

    connect(&model, &KanbanViewModel::boardChanged, this, &KanbanLabelManagerView::rebuildList);
    rebuildList();
}

// Builds a row of swatches and marks the one equal to bound. The mark is set on construction and
// stays, so choose has to put a new row in place. Twelve swatches of 24 pixels and eleven gaps of
// 4 take 332 pixels.
QWidget *KanbanLabelManagerView::swatchRow(const QString &bound, std::function<void(const QString &)> choose)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const QString &hex : colorOptions()) {
        auto *swatch = new LabelSwatch(m_theme, hex, hex == bound, row);
        connect(swatch, &QAbstractButton::clicked, this, [choose, hex] { choose(hex); });
        layout->addWidget(swatch);
    }
    layout->addStretch(1);
    return row;
}

void KanbanLabelManagerView::setNewLabelColor(const QString &color)
{
    m_newColor = color;
    QWidget *row = swatchRow(m_newColor, [this](const QString &hex) { setNewLabelColor(hex); });
    if (m_newSwatches) {
        // The layout hands back the item it held the old row in; it is ours to delete.
        delete m_newColumn->replaceWidget(m_newSwatches, row);
        // The call can come from a click on a swatch in this very row, so the row must outlive the
        // signal and is deleted from the event loop.
        m_newSwatches->deleteLater();
    } else {
        m_newColumn->addWidget(row);
    }
    m_newSwatches = row;
}

void KanbanLabelManagerView::setEditColor(const QString &color)
{
    m_editColor = color;
    rebuildList();
}

void KanbanLabelManagerView::rebuildList()
{
    const QList<KanbanLabel> &labels = m_model.board().labels;
    // The label in edit may have been deleted meanwhile; without this the edit state would refer
    // to a label that has no row.
    if (m_editingId && std::none_of(labels.cbegin(), labels.cend(), [&](const KanbanLabel &label) {
            return label.id == *m_editingId;
        })) {
        m_editingId.reset();
    }
    // The open edit's typed name survives a rebuild (another label changing, a colour chosen).
    if (m_editNameField) {
        m_editNameText = m_editNameField->text();
    }
    m_editNameField = nullptr;
    while (QLayoutItem *item = m_rowLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop because the rebuild may be running inside a click
            // from one of these widgets; hiding them takes them off the screen until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const KanbanLabel &label = labels[i];
        const QUuid id = label.id;
        if (m_editingId == id) {
            auto *editing = new ThemeFill(m_theme, [](const Theme &t) { return t.control(); });
            auto *column = new QVBoxLayout(editing);
            column->setContentsMargins(10, 10, 10, 10);
            column->setSpacing(8);
            m_editNameField = new SettingsTextField(m_theme, QStringLiteral("Label name"), m_editNameText);
            column->addWidget(m_editNameField);
            column->addWidget(swatchRow(m_editColor, [this](const QString &hex) { setEditColor(hex); }));
            auto *buttons = new QHBoxLayout;
            buttons->setSpacing(6);
            QPushButton *save = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Save"), true, false);
            QPushButton *cancel = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Cancel"), false, false);
            buttons->addWidget(save);
            buttons->addWidget(cancel);
            buttons->addStretch(1);
            column->addLayout(buttons);
            connect(save, &QPushButton::clicked, this, &KanbanLabelManagerView::saveEdit);
            connect(cancel, &QPushButton::clicked, this, &KanbanLabelManagerView::cancelEdit);
            m_rowLayout->addWidget(editing);
        } else {
            m_rowLayout->addWidget(new PlainLabelRow(
                m_theme, label, [this, id] { startEditing(id); }, [this, id] { m_model.deleteLabel(id); }));
        }
        if (i + 1 < labels.size()) {
            m_rowLayout->addWidget(new LabelListRule(m_theme));
        }
    }
    // Absorbs the spare pixel: there is one rule fewer than there are rows, so three labels fill
    // 110 of their 111 pixels.
    m_rowLayout->addStretch(1);
    m_list->setVisible(!labels.isEmpty());
    m_list->setFixedHeight(listHeight(labels.size(), m_editingId.has_value()) + 2);
}

void KanbanLabelManagerView::addLabel()
{
    // The field's submitted signal gets here without the Add button, so a blank name is turned
    // away again. The chosen colour stays for the next label.
    const QString name = trimmedSpacesAndTabs(m_newName->text());
    if (name.isEmpty()) {
        return;
    }
    m_model.addLabel(name, m_newColor);
    m_newName->setText(QString());
}

// Loads the label's name and colour into the edit state and rebuilds; an edit already open is
// dropped unsaved, and an unknown id changes nothing.
void KanbanLabelManagerView::startEditing(const QUuid &labelId)
{
    for (const KanbanLabel &label : m_model.board().labels) {
        if (label.id == labelId) {
            m_editingId = labelId;
            m_editNameText = label.name;
            m_editColor = label.color;
            // Otherwise rebuildList would read the field of an edit still open and overwrite the
            // name just loaded: with Bug open, editing Idea would start with the text Bug.
            m_editNameField = nullptr;
            rebuildList();
            return;
        }
    }
}

void KanbanLabelManagerView::saveEdit()
{
    if (!m_editingId) {
        return;
    }
    const QString name = m_editNameField ? m_editNameField->text() : m_editNameText;
    for (const KanbanLabel &label : m_model.board().labels) {
        if (label.id == *m_editingId) {
            KanbanLabel changed = label;
            changed.name = name;
            changed.color = m_editColor;
            // The edit is closed before the model is told, so a rebuild set off by updateLabel
            // already draws a plain row. The model gets the copy, and the loop's reference is not
            // used after the call.
            m_editingId.reset();
            m_editNameField = nullptr;
            m_model.updateLabel(changed);
            // Closes the form even if the update caused no boardChanged.
            rebuildList();
            return;
        }
    }
}

void KanbanLabelManagerView::cancelEdit()
{
    m_editingId.reset();
    // With the pointer cleared, rebuildList does not pick up the abandoned text.
    m_editNameField = nullptr;
    rebuildList();
}

// Clears the model's flag and nothing more; the sheet does not hide or delete itself here.
void KanbanLabelManagerView::closeManager()
{
    m_model.setShowLabelManager(false);
}

// Cancelling takes the same way out as Done; an edit still open is not saved by either.
ModalSheet::KeyAction KanbanLabelManagerView::cancelAction()
{
    return {[this] { closeManager(); }};
}

} // namespace bramblet
