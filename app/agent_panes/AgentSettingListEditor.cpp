/*
 * Edits a string list through one row per entry and draws a small title capsule for inherited
 * settings. Edits change the draft first; store() then derives the normalized list from it and
 * emits that. The owner may hand the emitted list straight back through setValues(), which leaves
 * the rows alone when the draft already gives it. Row handlers refer to entries by index, so a
 * change in the number of entries must be followed by rebuildRows().
 */
#include "agent_panes/AgentSettingListEditor.h"

#include "agent_panes/AgentSettingPathField.h"
#include "ui/ChromeIconButton.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The pixmap has the text colour drawn into it, so a repaint isn't enough after a theme change;
// the icon has to be made again.
void setPlusIcon(QPushButton *button, Theme &theme)
{
    theme.follow(button, [button, &theme] {
        button->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("plus"), 12, theme.text(), 2)));
    });
}

} // namespace

AgentSettingListEditor::AgentSettingListEditor(Theme &theme, AgentSettingInputKind inputKind, const QStringList &values,
                                               QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_inputKind(inputKind)
    , m_values(values)
    , m_draft(values)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    column->addWidget(m_rows);

    auto *addLine = new QHBoxLayout;
    addLine->setSpacing(8);
    const bool plain = inputKind == AgentSettingInputKind::plain;
    m_add = SettingsButtonStyle::makeButton(theme, plain ? QStringLiteral("Add Item") : QStringLiteral("Add Path"));
    m_add->setObjectName(QStringLiteral("addItem"));
    setPlusIcon(m_add, theme);
    connect(m_add, &QPushButton::clicked, this, &AgentSettingListEditor::addItem);
    addLine->addWidget(m_add);
    if (!plain) {
        m_choose = SettingsButtonStyle::makeButton(theme, QStringLiteral("Choose…"));
        m_choose->setObjectName(QStringLiteral("chooseItems"));
        connect(m_choose, &QPushButton::clicked, this, &AgentSettingListEditor::addBrowsedPaths);
        addLine->addWidget(m_choose);
    }
    addLine->addStretch(1);
    column->addLayout(addLine);
    rebuildRows();
}

void AgentSettingListEditor::setValues(const QStringList &values)
{
    m_values = values;
    // Comparing the normalized draft lets the user's own edit come back without touching the rows.
    // With a draft of "a" and a blank row, an incoming "a" keeps both rows, while an incoming "b"
    // replaces them and drops the blank one.
    if (normalizedStringList(m_draft) != values) {
        m_draft = values;
        rebuildRows();
    }
}

QString AgentSettingListEditor::itemText(qsizetype index) const
{
    return index >= 0 && index < m_draft.size() ? m_draft.at(index) : QString();
}

void AgentSettingListEditor::updateItem(qsizetype index, const QString &text)
{
    if (index < 0 || index >= m_draft.size())
        return;
    // The row already shows this text, so nothing is rebuilt; a rebuild here would destroy the
    // field while the user types in it.
    m_draft[index] = text;
    store();
}

void AgentSettingListEditor::removeItem(qsizetype index)
{
    if (index < 0 || index >= m_draft.size())
        return;
    m_draft.removeAt(index);
    // The rows come first: the ones after the removed entry still hold their old indices, and a
    // listener reached through store() should find rows that match the draft.
    rebuildRows();
    store();
}

// Nothing is stored for the new blank row. The first text typed into it reaches updateItem(),
// which stores the list.
void AgentSettingListEditor::addItem()
{
    m_draft.append(QString());
    rebuildRows();
    const QList<SettingsTextField *> fields = rowFields();
    if (!fields.isEmpty())
        fields.last()->setFocused(true);
}

void AgentSettingListEditor::addBrowsedPaths()
{
    const QStringList chosen = browseForPaths(m_inputKind, window());
    if (chosen.isEmpty())
        return;
    m_draft += chosen;
    rebuildRows();
    store();
}

QList<SettingsTextField *> AgentSettingListEditor::rowFields() const
{
    QList<SettingsTextField *> fields;
    // Rows dropped by rebuildRows() have already left the layout, so they don't appear here even
    // while they wait to be deleted.
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (QWidget *row = m_rowsLayout->itemAt(i)->widget())
            fields.append(row->findChild<SettingsTextField *>());
    }
    return fields;
}

void AgentSettingListEditor::store()
{
    m_values = normalizedStringList(m_draft);
    emit valuesChanged(m_values);
}

void AgentSettingListEditor::rebuildRows()
{
    // The clicked remove button sits inside one of these rows, so deleting the row at once would
    // destroy the sender during its own signal. Hiding it takes it off the screen until
    // deleteLater() runs. The layout item is separate and belongs to the caller after takeAt().
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const bool monospaced = m_inputKind != AgentSettingInputKind::plain;
    for (qsizetype i = 0; i < m_draft.size(); ++i) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("listRow%1").arg(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *field = new SettingsTextField(m_theme, pathPlaceholder(m_inputKind), m_draft.at(i), monospaced);
        connect(field, &SettingsTextField::textChanged, this, [this, i](const QString &text) { updateItem(i, text); });
        auto *remove =
            new ChromeIconButton(m_theme, QStringLiteral("minus.circle.fill"), QStringLiteral("Remove item"));
        remove->setObjectName(QStringLiteral("removeItem"));
        connect(remove, &ChromeIconButton::clicked, this, [this, i] { removeItem(i); });
        line->addWidget(field, 1);
        line->addWidget(remove);
        m_rowsLayout->addWidget(row);
    }
    // A hidden container takes no space, so an empty list leaves no 8-pixel gap above the buttons.
    m_rows->setVisible(!m_draft.isEmpty());
}

AgentSettingStatusBadge::AgentSettingStatusBadge(Theme &theme, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_title(title)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

QSize AgentSettingStatusBadge::sizeHint() const
{
    const QFontMetrics metrics(systemFont(10, QFont::DemiBold));
    // Leaves 8 pixels at each end and 3 above and below: a title 50 wide gives a badge 66 wide.
    return {metrics.horizontalAdvance(m_title) + 16, metrics.height() + 6};
}

void AgentSettingStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
    p.fillPath(capsule, m_theme.control());
    p.setFont(systemFont(10, QFont::DemiBold));
    p.setPen(m_theme.textSecondary());
    p.drawText(body, Qt::AlignCenter, m_title);
}

} // namespace bramblet
