/*
 * Shows a job's memory keys with their stored values and passes edits on. Declarations are read
 * from and written to the host's working copy, while values go straight to the job runner, so
 * neither list is kept here. Methods that change something do so there and then call refresh(),
 * which draws from both again. Key rows are rebuilt only when the number of keys changes; the
 * value, message and button boxes are filled anew each time. The open editor's key and text are
 * members, not widget state, so they outlive these rebuilds.
 */
#include "job_views/JobMemoryFields.h"

#include "job_runner/JobRunner.h"
#include "job_views/JobFormParts.h"
#include "jobs/JobTexts.h"
#include "jobs/JobValidation.h"
#include "model/TextTrimming.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

QPushButton *memoryFieldButton(Theme &theme, const QString &title, const QString &name)
{
    QPushButton *button = SettingsButtonStyle::makeButton(theme, title);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The body ends in refresh(), which already asks the host for the job, so job must be given, and
// so must setKeys, which is called without a check. mayShowRun and showRun may be left empty.
JobMemoryFields::JobMemoryFields(Theme &theme, JobRunner &runner, Host host, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_runner(&runner)
    , m_host(std::move(host))
    , m_undeclared(new JobFormBox(8))
    , m_problem(new JobFormBox(4))
    , m_buttons(new JobFormBox(4))
{
    auto *control = new QWidget;
    auto *column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The key rows get a layout of their own so that buildKeys() can empty it without touching the
    // boxes below.
    m_keysColumn = new QVBoxLayout;
    m_keysColumn->setSpacing(8);
    column->addLayout(m_keysColumn);
    column->addWidget(m_undeclared);
    column->addWidget(m_problem);
    column->addWidget(m_buttons);
    auto *field = new SheetField(
        theme, QStringLiteral("Memory"),
        QStringLiteral("Keys the job's runs can read and write, each with the kind of value it takes. A run gets the "
                       "values after its prompt and sets them in its result. Values are kept on this computer."),
        std::nullopt, control);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    connect(&runner, &JobRunner::memoryChanged, this, [this](const QUuid &jobId) {
        if (jobId == m_host.job().id)
            refresh();
    });
    refresh();
}

QList<JobMemoryKeyDeclaration> JobMemoryFields::keys() const
{
    return m_host.job().memoryKeys;
}

// Checks the working copy, so an unfinished edit counts at once. No result means the keys are
// valid; otherwise refresh() shows the text, and the Set Value and Set buttons are off until it is
// gone.
std::optional<QString> JobMemoryFields::keysProblem() const
{
    return validateMemoryKeys(keys());
}

QString JobMemoryFields::kindTitle(JobMemoryKind kind)
{
    switch (kind) {
    case JobMemoryKind::number:
        return QStringLiteral("Number");
    case JobMemoryKind::identifier:
        return QStringLiteral("Identifier");
    case JobMemoryKind::url:
        return QStringLiteral("URL");
    case JobMemoryKind::timestamp:
        return QStringLiteral("Timestamp");
    case JobMemoryKind::text:
        return QStringLiteral("Text");
    }
    // Reached only for a number that matches no kind, which the cast from the picker's int would
    // let through; the title is then empty.
    return {};
}

QString JobMemoryFields::changeText(const JobMemoryEntry &entry, bool declared)
{
    const QString when = localizedJobDateText(entry.changedAt, QStringLiteral("d MMM yyyy HH:mm"));
    return declared ? QStringLiteral("Changed ") + when
                    : QStringLiteral("Not a memory key now, so runs don't get it \u00B7 changed ") + when;
}

// The byte numbers are grouped by the default locale, the count is not. Only a count of 1 takes
// the singular, so one entry gives "1 value" and two give "2 values".
QString JobMemoryFields::sizeText(const QList<JobMemoryEntry> &entries)
{
    const QLocale locale;
    return QString::number(entries.size()) +
        (entries.size() == 1 ? QStringLiteral(" value") : QStringLiteral(" values")) + QStringLiteral(" \u00B7 ") +
        locale.toString(JobMemoryStore::byteSize(entries)) + QStringLiteral(" of ") +
        locale.toString(JobMemoryStore::maximumBytes) + QStringLiteral(" bytes");
}

void JobMemoryFields::refresh()
{
    // A typed letter changes a key through setKey() and lands here with the same count, so the
    // text field being typed in stays, with its cursor. Going from 2 keys to 3 replaces all the
    // rows. m_builtKeyCount starts at -1, so the first call builds even when there are no keys.
    if (m_builtKeyCount != keys().size())
        buildKeys();
    const QList<JobMemoryKeyDeclaration> declared = keys();
    for (int i = 0; i < m_valueBoxes.size() && i < declared.size(); ++i) {
        const JobMemoryKeyDeclaration declaration = declared[i];
        m_valueBoxes[i]->rebuild([this, declaration](QVBoxLayout *rows) { fillValue(rows, declaration); });
    }
    m_undeclared->rebuild([this](QVBoxLayout *rows) {
        for (const JobMemoryEntry &entry : undeclaredEntries()) {
            auto *box = new QWidget;
            auto *column = new QVBoxLayout(box);
            column->setContentsMargins(12, 0, 0, 0);
            fillEntry(column, entry, false);
            rows->addWidget(box);
        }
    });
    m_problem->rebuild([this](QVBoxLayout *rows) {
        if (const std::optional<QString> problem = keysProblem())
            rows->addWidget(new SheetMessage(m_theme, *problem, true));
        if (m_storeFailure)
            rows->addWidget(new SheetMessage(m_theme, *m_storeFailure, true));
    });
    m_buttons->rebuild([this](QVBoxLayout *rows) { fillButtons(rows); });
}

void JobMemoryFields::buildKeys()
{
    while (QLayoutItem *item = m_keysColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // takeAt() hands over the layout item but leaves the widget on screen, so it is hidden
            // at once. It is deleted later because this can run inside a click on the Remove
            // button of the very row that goes away.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_valueBoxes.clear();
    const QList<JobMemoryKeyDeclaration> declared = keys();
    m_builtKeyCount = int(declared.size());
    // The handlers below keep the position, not the key, which changes while it is typed.
    // Positions stay right because adding or removing a key changes the count, and refresh() then
    // builds all rows again.
    for (int position = 0; position < declared.size(); ++position) {
        const JobMemoryKeyDeclaration &declaration = declared[position];
        auto *block = new QWidget;
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *key = new SettingsTextField(m_theme, QStringLiteral("key"), declaration.key, true);
        key->setObjectName(QStringLiteral("memoryKey:%1").arg(position));
        key->setFixedWidth(200);
        connect(key, &SettingsTextField::textChanged, this,
                [this, position](const QString &text) { setKey(position, trimmedSpacesAndTabs(text)); });
        row->addWidget(key);
        QList<QVariant> kinds;
        for (JobMemoryKind kind : enumCases<JobMemoryKind>())
            kinds.append(int(kind));
        auto *kind = new SettingsMenuPicker(m_theme, kinds, int(declaration.kind), [](const QVariant &value) {
            return kindTitle(JobMemoryKind(value.toInt()));
        });
        kind->setObjectName(QStringLiteral("memoryKind:%1").arg(position));
        connect(kind, &SettingsMenuPicker::selectionChanged, this,
                [this, position](const QVariant &value) { setKind(position, JobMemoryKind(value.toInt())); });
        row->addWidget(kind);
        row->addStretch(1);
        QPushButton *remove =
            memoryFieldButton(m_theme, QStringLiteral("Remove"), QStringLiteral("memoryRemove:%1").arg(position));
        connect(remove, &QPushButton::clicked, this, [this, position] { removeKey(position); });
        row->addWidget(remove);
        column->addLayout(row);
        auto *value = new JobFormBox(4);
        value->rows()->setContentsMargins(12, 0, 0, 0);
        column->addWidget(value);
        m_valueBoxes.append(value);
        m_keysColumn->addWidget(block);
    }
}

// Picks one of three forms: the stored entry, the editor for a key that has no value yet, or "No
// value" with a button. Stored entries are looked up first, and fillEntry() checks for the editor
// itself, so a value that a run stores meanwhile doesn't close an editor open on that key.
void JobMemoryFields::fillValue(QVBoxLayout *rows, const JobMemoryKeyDeclaration &declaration)
{
    if (declaration.key.isEmpty())
        return;
    const QList<JobMemoryEntry> stored = m_runner ? m_runner->memoryForJob(m_host.job().id) : QList<JobMemoryEntry>{};
    for (const JobMemoryEntry &entry : stored) {
        if (entry.key == declaration.key) {
            fillEntry(rows, entry, true);
            return;
        }
    }
    if (m_editingKey == declaration.key) {
        fillEditor(rows);
        return;
    }
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *none = new ThemedLabel(m_theme, QStringLiteral("No value"), systemFont(12),
                                 [](const Theme &t) { return t.textFaint(); });
    line->addWidget(none);
    QPushButton *set =
        memoryFieldButton(m_theme, QStringLiteral("Set Value"), QStringLiteral("memorySetValue:") + declaration.key);
    set->setEnabled(!keysProblem());
    const QString key = declaration.key;
    connect(set, &QPushButton::clicked, this, [this, key] { startSetting(key); });
    line->addWidget(set);
    line->addStretch(1);
    rows->addWidget(row);
}

// Builds two lines: the value with its buttons, and below it when and by whom it was changed.
// While the key is being edited the editor takes the place of both.
void JobMemoryFields::fillEntry(QVBoxLayout *rows, const JobMemoryEntry &entry, bool declared)
{
    if (m_editingKey == entry.key) {
        fillEditor(rows);
        return;
    }
    auto *top = new QWidget;
    auto *line = new QHBoxLayout(top);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // A declared key already shows its name in the text field above; an undeclared one has no key
    // row, so its name goes in front of the value.
    if (!declared) {
        ThemedLabel *key = jobNoteLabel(m_theme, entry.key);
        key->setWrapping(false);
        key->setFont(systemFont(12, QFont::Normal, true));
        line->addWidget(key, 0, Qt::AlignTop);
    }
    auto *value = new ThemedLabel(m_theme, entry.value, systemFont(12, QFont::Normal, true),
                                  [](const Theme &t) { return t.text(); });
    // Keeps markup inside a stored value from being drawn as rich text.
    value->setTextFormat(Qt::PlainText);
    value->setWrapping(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setObjectName(QStringLiteral("memoryValue:") + entry.key);
    line->addWidget(value, 1, Qt::AlignTop);
    if (declared) {
        QPushButton *edit =
            memoryFieldButton(m_theme, QStringLiteral("Edit"), QStringLiteral("memoryEdit:") + entry.key);
        connect(edit, &QPushButton::clicked, this, [this, entry] { startEditing(entry); });
        line->addWidget(edit, 0, Qt::AlignTop);
    }
    QPushButton *remove =
        memoryFieldButton(m_theme, QStringLiteral("Delete"), QStringLiteral("memoryDelete:") + entry.key);
    const QString key = entry.key;
    connect(remove, &QPushButton::clicked, this, [this, key] { deleteValue(key); });
    line->addWidget(remove, 0, Qt::AlignTop);
    rows->addWidget(top);

    auto *bottom = new QWidget;
    auto *who = new QHBoxLayout(bottom);
    who->setContentsMargins(0, 0, 0, 0);
    who->setSpacing(4);
    ThemedLabel *changed = jobNoteLabel(m_theme, changeText(entry, declared));
    changed->setWrapping(false);
    who->addWidget(changed);
    // An entry without a run id was set by the user. With an id the run is named only while the
    // runner still finds it; otherwise the line ends after the date.
    if (!entry.runId) {
        ThemedLabel *byYou = jobNoteLabel(m_theme, QStringLiteral("by you"));
        byYou->setWrapping(false);
        who->addWidget(byYou);
    } else if (m_runner && m_runner->runWithId(*entry.runId)) {
        ThemedLabel *by = jobNoteLabel(m_theme, QStringLiteral("by"));
        by->setWrapping(false);
        who->addWidget(by);
        // A host without mayShowRun counts as a no. The answer is taken when the row is built, so
        // it is as fresh as the last refresh().
        const bool may = m_host.mayShowRun && m_host.mayShowRun();
        QPushButton *run = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("this run"), false, true);
        run->setObjectName(QStringLiteral("memoryRun:") + entry.key);
        if (auto *style = SettingsButtonStyle::of(run))
            style->setLabelColor(may ? m_theme.accent() : m_theme.textFaint());
        run->setEnabled(may);
        run->setToolTip(may ? QStringLiteral("Open the run in the Dashboard")
                            : QStringLiteral("Save or cancel your changes to open the run"));
        const QUuid runId = *entry.runId;
        connect(run, &QPushButton::clicked, this, [this, runId] {
            if (m_host.showRun)
                m_host.showRun(runId);
        });
        who->addWidget(run);
    }
    who->addStretch(1);
    rows->addWidget(bottom);
}

// Each keystroke is copied to m_editingText. When a refresh fills the box again, for instance
// because a run changed the memory, the new editor starts with what was typed so far.
void JobMemoryFields::fillEditor(QVBoxLayout *rows)
{
    auto *editor = jobTextEditor(m_theme, m_editingText, 48);
    editor->setObjectName(QStringLiteral("memoryEditor"));
    connect(editor, &SettingsTextEditor::textChanged, this, [this](const QString &text) { m_editingText = text; });
    rows->addWidget(editor);
    if (m_editError)
        rows->addWidget(new SheetMessage(m_theme, *m_editError, true));
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    QPushButton *cancel = memoryFieldButton(m_theme, QStringLiteral("Cancel"), QStringLiteral("memoryCancel"));
    connect(cancel, &QPushButton::clicked, this, &JobMemoryFields::cancelEditing);
    line->addWidget(cancel);
    QPushButton *set = memoryFieldButton(m_theme, QStringLiteral("Set"), QStringLiteral("memorySet"));
    set->setEnabled(!keysProblem());
    connect(set, &QPushButton::clicked, this, &JobMemoryFields::setEditedValue);
    line->addWidget(set);
    line->addStretch(1);
    rows->addWidget(row);
}

void JobMemoryFields::fillButtons(QVBoxLayout *rows)
{
    // These include values without a declared key, so the size counts them and Clear Memory stays
    // on for them.
    const QList<JobMemoryEntry> stored = m_runner ? m_runner->memoryForJob(m_host.job().id) : QList<JobMemoryEntry>{};
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    QPushButton *add = memoryFieldButton(m_theme, QStringLiteral("Add Key"), QStringLiteral("memoryAddKey"));
    add->setEnabled(keys().size() < maxJobMemoryKeys);
    connect(add, &QPushButton::clicked, this, &JobMemoryFields::addKey);
    line->addWidget(add);
    QPushButton *clear = memoryFieldButton(m_theme, QStringLiteral("Clear Memory"), QStringLiteral("memoryClear"));
    clear->setEnabled(!stored.isEmpty());
    connect(clear, &QPushButton::clicked, this, &JobMemoryFields::clearMemory);
    line->addWidget(clear);
    line->addStretch(1);
    if (!stored.isEmpty()) {
        ThemedLabel *size = jobNoteLabel(m_theme, sizeText(stored));
        size->setWrapping(false);
        size->setObjectName(QStringLiteral("memorySize"));
        line->addWidget(size);
    }
    rows->addWidget(row);
}

// Adds a nameless text key at the end. The host must have taken the list when setKeys returns,
// since refresh() reads it back through job(). The limit is checked here too because the method
// can be called without the button.
void JobMemoryFields::addKey()
{
    QList<JobMemoryKeyDeclaration> declared = keys();
    if (declared.size() >= maxJobMemoryKeys)
        return;
    declared.append(JobMemoryKeyDeclaration{QString(), JobMemoryKind::text});
    m_host.setKeys(declared);
    refresh();
}

// Removes the declaration only; a value stored under the key stays and, unless another row
// declares the same key, moves to the undeclared list. Removing position 1 of 3 moves the last key
// from 2 to 1, and the lower count makes refresh() rebuild the rows with new positions.
void JobMemoryFields::removeKey(int position)
{
    QList<JobMemoryKeyDeclaration> declared = keys();
    if (position < 0 || position >= declared.size())
        return;
    declared.removeAt(position);
    m_host.setKeys(declared);
    refresh();
}

// Renames the declaration, not the stored value: after "branch" becomes "base", the value of
// "branch" is listed as undeclared and "base" shows "No value". An unchanged key ends the call
// early and doesn't reach the host.
void JobMemoryFields::setKey(int position, const QString &key)
{
    QList<JobMemoryKeyDeclaration> declared = keys();
    if (position < 0 || position >= declared.size() || declared[position].key == key)
        return;
    declared[position].key = key;
    m_host.setKeys(declared);
    refresh();
}

// Only the declaration changes; a value already stored is neither converted nor checked here.
void JobMemoryFields::setKind(int position, JobMemoryKind kind)
{
    QList<JobMemoryKeyDeclaration> declared = keys();
    if (position < 0 || position >= declared.size() || declared[position].kind == kind)
        return;
    declared[position].kind = kind;
    m_host.setKeys(declared);
    refresh();
}

// Compares with the working copy, letter for letter, so the result follows each edit of a key
// before the sheet is saved.
QList<JobMemoryEntry> JobMemoryFields::undeclaredEntries() const
{
    QList<JobMemoryEntry> result;
    if (!m_runner)
        return result;
    const QList<JobMemoryKeyDeclaration> declared = keys();
    for (const JobMemoryEntry &entry : m_runner->memoryForJob(m_host.job().id)) {
        const bool isDeclared = std::any_of(declared.begin(), declared.end(),
                                            [&entry](const auto &declaration) { return declaration.key == entry.key; });
        if (!isDeclared)
            result.append(entry);
    }
    return result;
}

// Opens an empty editor. Text and error are reset here because cancelEditing() leaves those of the
// earlier editor behind.
void JobMemoryFields::startSetting(const QString &key)
{
    m_editingKey = key;
    m_editingText.clear();
    m_editError.reset();
    refresh();
}

void JobMemoryFields::startEditing(const JobMemoryEntry &entry)
{
    m_editingKey = entry.key;
    m_editingText = entry.value;
    m_editError.reset();
    refresh();
}

void JobMemoryFields::cancelEditing()
{
    m_editingKey.reset();
    refresh();
}

void JobMemoryFields::setEditedValue()
{
    if (!m_editingKey || !m_runner)
        return;
    // The declarations as edited in the sheet, not as saved.
    const Job job = m_host.job();
    // Returns the reason for a refusal, or nothing when the value was kept. After a refusal
    // m_editingKey stays, so the editor remains open with the typed text and the reason under it.
    // Success closes it and also drops an older message about a failed delete or clear.
    m_editError = m_runner->setMemoryValue(*m_editingKey, m_editingText, job);
    if (!m_editError) {
        m_editingKey.reset();
        m_storeFailure.reset();
    }
    refresh();
}

void JobMemoryFields::deleteValue(const QString &key)
{
    if (!m_runner)
        return;
    m_storeFailure = m_runner->deleteMemoryValue(key, m_host.job().id);
    refresh();
}

void JobMemoryFields::clearMemory()
{
    if (!m_runner)
        return;
    // An open editor is left alone: m_editingKey stays, and fillValue() shows the editor for a
    // declared key even when no entry is left.
    m_storeFailure = m_runner->clearMemory(m_host.job().id);
    refresh();
}

} // namespace bramblet
