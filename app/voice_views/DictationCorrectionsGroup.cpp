/*
 * Shows a list of corrections and lets one of them be edited, added or removed. The list belongs
 * to the binding: each change reads a fresh copy, alters it and hands it back whole. The only
 * editing state kept here is m_draft, and rebuild() derives the rows, the editor's place and the
 * Add Term button from the draft and the list. Entries are matched by id, not by position, so the
 * list may change while an editor is open.
 */
#include "voice_views/DictationCorrectionsGroup.h"

#include "ui/ChromeIconButton.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

// Keeps the draft's id, which is how save() finds the entry to replace. For example, heard-as
// "bramble it, , bramlet," gives "bramble it" and "bramlet": the split drops the empty end piece,
// and the check after trimming drops the one that is only a space.
DictationCorrection DictationCorrectionsGroup::Draft::correction() const
{
    DictationCorrection c;
    c.id = id;
    c.term = term.trimmed();
    for (const QString &piece : heardAs.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString variant = piece.trimmed();
        if (!variant.isEmpty())
            c.heardAs.append(variant);
    }
    return c;
}

DictationCorrectionsGroup::DictationCorrectionsGroup(Theme &theme, Binding binding, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_binding(std::move(binding))
    , m_group(new SettingsGroup(
          theme, QStringLiteral("Dictation Corrections"),
          QStringLiteral("Whisper is given these terms before it transcribes. In the text it returns, what a term is "
                         "heard as is replaced, as whole words in any capitalisation. A real word listed here is "
                         "replaced every time it is said.")))
{
    setObjectName(QStringLiteral("DictationCorrectionsGroup"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_group);
    // A holder inside the group, so that rebuild() can swap the rows while the group and its
    // heading stay.
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_group->addRow(m_rows);
    rebuild();
}

void DictationCorrectionsGroup::addTerm()
{
    // A new id matches no entry, so the editor appears under the list and save() appends. A draft
    // already open is replaced without being saved.
    m_draft = Draft{QUuid::createUuid(), {}, {}};
    rebuild();
}

void DictationCorrectionsGroup::edit(const DictationCorrection &entry)
{
    // Joins the variants with commas, the form that correction() splits again.
    m_draft = Draft{entry.id, entry.term, entry.heardAs.join(QStringLiteral(", "))};
    rebuild();
}

void DictationCorrectionsGroup::remove(const DictationCorrection &entry)
{
    DictationCorrections list = m_binding.get();
    list.entries.removeIf([&](const DictationCorrection &c) { return c.id == entry.id; });
    // An editor left open on the removed entry would turn into a new term's editor, and saving it
    // would bring the entry back. The draft goes before the binding is set, in case setting it
    // leads to a refresh().
    if (m_draft && m_draft->id == entry.id)
        m_draft.reset();
    m_binding.set(list);
    rebuild();
}

// Replaces the entry with the draft's id, or appends when there is none, which covers both a new
// term and an entry that left the list during editing. A blank term changes nothing and keeps the
// editor open.
void DictationCorrectionsGroup::save()
{
    if (!m_draft || m_draft->term.trimmed().isEmpty())
        return;
    const DictationCorrection made = m_draft->correction();
    DictationCorrections list = m_binding.get();
    bool replaced = false;
    for (DictationCorrection &entry : list.entries) {
        if (entry.id == made.id) {
            entry = made;
            replaced = true;
        }
    }
    if (!replaced)
        list.entries.append(made);
    // Closed before the binding is set, so a refresh() started by that call does not build the
    // editor again.
    m_draft.reset();
    m_binding.set(list);
    rebuild();
}

void DictationCorrectionsGroup::cancel()
{
    m_draft.reset();
    rebuild();
}

// The draft is kept, so an open editor comes back with the text typed so far.
void DictationCorrectionsGroup::refresh()
{
    rebuild();
}

std::optional<int> DictationCorrectionsGroup::editedRow() const
{
    if (!m_draft)
        return std::nullopt;
    // Searched anew at each call because the entry's index can shift. A draft whose entry is no
    // longer listed gives none, just like a new term's.
    const QList<DictationCorrection> entries = m_binding.get().entries;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].id == m_draft->id)
            return i;
    }
    return std::nullopt;
}

QStringList DictationCorrectionsGroup::rowTitles() const
{
    // The row being edited is left out: with A, B and C listed and B in the editor, this gives A
    // and C, so the indexes do not always match the list's.
    return m_titles;
}

QStringList DictationCorrectionsGroup::rowDetails() const
{
    return m_details;
}

// Needs m_draft to be set, as it is read without a check; rebuild() calls this only while there is
// a draft.
QWidget *DictationCorrectionsGroup::makeEditor()
{
    auto *editor = new QWidget;
    editor->setObjectName(QStringLiteral("correctionEditor"));
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_termField = new SettingsTextField(m_theme, QStringLiteral("The right spelling, like Bramblet"), m_draft->term);
    m_heardAsField =
        new SettingsTextField(m_theme, QStringLiteral("What it is heard as, separated by commas"), m_draft->heardAs);
    column->addWidget(m_termField);
    column->addWidget(m_heardAsField);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_save = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Save"), true);
    auto *cancelButton = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Cancel"));
    buttons->addWidget(m_save);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The fields are filled before the handlers below are connected, so the button's first state
    // is set by hand.
    m_save->setEnabled(!m_draft->term.trimmed().isEmpty());
    connect(m_termField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        // Copies each change into the draft, from which a rebuild fills the new fields.
        if (m_draft)
            m_draft->term = text;
        m_save->setEnabled(!text.trimmed().isEmpty());
    });
    connect(m_heardAsField, &SettingsTextField::textChanged, this, [this](const QString &text) {
        if (m_draft)
            m_draft->heardAs = text;
    });
    // The buttons' own rows go with the rebuild they start: the work waits for this click to end.
    const auto later = [this](void (DictationCorrectionsGroup::*act)()) {
        // With the group as the timer's context, the call is dropped if the group is destroyed
        // first.
        return [this, act] { QTimer::singleShot(0, this, act); };
    };
    connect(m_save, &QPushButton::clicked, this, later(&DictationCorrectionsGroup::save));
    connect(cancelButton, &QPushButton::clicked, this, later(&DictationCorrectionsGroup::cancel));
    // Submitting does not go through the Save button, so a blank term is stopped by the check in
    // save().
    connect(m_termField, &SettingsTextField::submitted, this, later(&DictationCorrectionsGroup::save));
    connect(m_heardAsField, &SettingsTextField::submitted, this, later(&DictationCorrectionsGroup::save));
    return new SettingsContentRow(editor);
}

// Throws away the rows and builds them again. Order matters: the old widgets and the pointers to
// them go first, then the list is read and the draft's row is looked up.
void DictationCorrectionsGroup::rebuild()
{
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater() leaves the widget alive until the event loop gets to it, so it is
            // hidden at once to keep it from showing among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointed into the widgets just discarded. They stay null unless this rebuild makes the
    // part again, so the accessors can return null.
    m_add = nullptr;
    m_save = nullptr;
    m_termField = nullptr;
    m_heardAsField = nullptr;
    m_titles.clear();
    m_details.clear();
    const QList<DictationCorrection> entries = m_binding.get().entries;
    const std::optional<int> edited = editedRow();
    for (int i = 0; i < entries.size(); ++i) {
        const DictationCorrection &entry = entries[i];
        if (i > 0)
            m_rowsLayout->addWidget(new SettingsDivider(m_theme));
        // An empty optional equals no index, so without an edited entry each one gets a plain row.
        if (edited == i) {
            m_rowsLayout->addWidget(makeEditor());
            continue;
        }
        auto *controls = new QWidget;
        auto *row = new QHBoxLayout(controls);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        auto *pencil = new ChromeIconButton(m_theme, QStringLiteral("pencil"), QStringLiteral("Edit ") + entry.term);
        auto *trash = new ChromeIconButton(m_theme, QStringLiteral("trash"), QStringLiteral("Remove ") + entry.term);
        pencil->setObjectName(QStringLiteral("edit"));
        trash->setObjectName(QStringLiteral("remove"));
        row->addWidget(pencil);
        row->addWidget(trash);
        // Captures the entry by value, since the list copy it refers to ends with this function.
        // The edit waits for the event loop because it rebuilds the row that holds this button.
        connect(pencil, &QAbstractButton::clicked, this,
                [this, entry] { QTimer::singleShot(0, this, [this, entry] { edit(entry); }); });
        connect(trash, &QAbstractButton::clicked, this,
                [this, entry] { QTimer::singleShot(0, this, [this, entry] { remove(entry); }); });
        const std::optional<QString> detail =
            entry.heardAs.isEmpty() ? std::nullopt : std::optional<QString>(entry.heardAs.join(QStringLiteral(", ")));
        m_rowsLayout->addWidget(new SettingsRow(m_theme, entry.term, detail, controls));
        m_titles.append(entry.term);
        // An entry without variants adds an empty string, which keeps the details in step with the
        // titles.
        m_details.append(detail.value_or(QString()));
    }
    // The draft belongs to no listed entry, so its editor goes at the end.
    if (m_draft && !edited) {
        if (!entries.isEmpty())
            m_rowsLayout->addWidget(new SettingsDivider(m_theme));
        m_rowsLayout->addWidget(makeEditor());
    }
    // Offered only without a draft, which keeps a second editor from being opened beside the
    // first.
    if (!m_draft) {
        if (!entries.isEmpty())
            m_rowsLayout->addWidget(new SettingsDivider(m_theme));
        m_add = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Add Term"));
        connect(m_add, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { addTerm(); }); });
        auto *holder = new QWidget;
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(m_add);
        line->addStretch(1);
        m_rowsLayout->addWidget(new SettingsContentRow(holder));
    }
}

} // namespace bramblet
