/*
 * Edits a job's field declarations without keeping a copy: the host's fields callback gives the
 * current list and setFields takes a whole new one. A change in a row runs one of the list
 * functions in jobfields on a fresh read and hands the result to write, which stores it and then
 * calls refresh. refresh builds the rows again only if the list's size differs from the size they
 * were last built for, and then shows or hides the validation message. The row handlers capture
 * their position, so the rows on screen have to match the list for an edit to reach the right
 * declaration.
 */
#include "job_views/JobFieldDeclarationsField.h"

#include "job_views/JobFormParts.h"
#include "jobs/JobValidation.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace jobfields {

// The switch has no default case, so a compiler that checks enum switches can point at a kind
// added later.
QString kindTitle(JobFieldKind kind)
{
    switch (kind) {
    case JobFieldKind::number:
        return QStringLiteral("Number");
    case JobFieldKind::identifier:
        return QStringLiteral("Identifier");
    case JobFieldKind::url:
        return QStringLiteral("URL");
    case JobFieldKind::text:
        return QStringLiteral("Text");
    }
    // Reached only for a value outside the listed kinds, which is possible because the picker's
    // labels are made by casting a stored int.
    return {};
}

// The picker offers just these kinds, so a new kind has to be added here as well as in kindTitle.
QList<JobFieldKind> kindsInOrder()
{
    return {JobFieldKind::number, JobFieldKind::identifier, JobFieldKind::url, JobFieldKind::text};
}

// Like the edits below, it takes the list by value and returns the changed copy, so the caller's
// list stays as it was until the result is written back.
QList<JobFieldDeclaration> added(QList<JobFieldDeclaration> fields)
{
    // A new field starts without a name or a pattern; since write ends in refresh, validateFields
    // judges it at once.
    fields.append(JobFieldDeclaration{QString(), JobFieldKind::identifier, std::nullopt});
    return fields;
}

// The fields behind the removed one move up: taking position 0 out of three turns positions 1 and
// 2 into 0 and 1. Handlers built before that point at the wrong field, so the rows must be rebuilt
// afterwards.
QList<JobFieldDeclaration> removed(QList<JobFieldDeclaration> fields, int position)
{
    if (position >= 0 && position < fields.size())
        fields.removeAt(position);
    return fields;
}

QList<JobFieldDeclaration> withName(QList<JobFieldDeclaration> fields, int position, const QString &name)
{
    if (position >= 0 && position < fields.size())
        fields[position].name = name;
    return fields;
}

QList<JobFieldDeclaration> withKind(QList<JobFieldDeclaration> fields, int position, JobFieldKind kind)
{
    if (position >= 0 && position < fields.size())
        fields[position].kind = kind;
    return fields;
}

// An absent pattern is kept apart from an empty one: clearing the text field stores nullopt, which
// buildRows shows as empty text again.
QList<JobFieldDeclaration> withPattern(QList<JobFieldDeclaration> fields, int position, const QString &text)
{
    if (position >= 0 && position < fields.size())
        fields[position].pattern = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    return fields;
}

} // namespace jobfields

JobFieldDeclarationsField::JobFieldDeclarationsField(Theme &theme, Host host, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_host(std::move(host))
    , m_rows(new JobFormBox(8))
    , m_problem(new JobFormBox(4))
{
    auto *control = new QWidget;
    auto *column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_rows);
    column->addWidget(m_problem);
    QPushButton *add = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add Field"));
    add->setObjectName(QStringLiteral("jobAddField"));
    // The list is read at the click, not when the button is made, so edits made since then are
    // kept.
    connect(add, &QPushButton::clicked, this, [this] { write(jobfields::added(m_host.fields()), true); });
    column->addWidget(add, 0, Qt::AlignLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SheetField(theme, QStringLiteral("Item fields"),
                                     QStringLiteral("Fields the job's items carry. A value that isn't of its kind, or "
                                                    "doesn't match the pattern in full, is shown as a problem on the "
                                                    "item."),
                                     std::nullopt, control));
    // m_builtCount is still -1 here, which no list size equals, so this first call builds the rows
    // even for an empty list.
    refresh();
}

// With reshaped set, the rows are rebuilt whatever the new size is. The mark is reset before
// setFields, so it already holds if the host calls refresh from inside that callback.
void JobFieldDeclarationsField::write(QList<JobFieldDeclaration> fields, bool reshaped)
{
    if (reshaped)
        m_builtCount = -1;
    m_host.setFields(std::move(fields));
    refresh();
}

void JobFieldDeclarationsField::refresh()
{
    // Typing a name or pattern changes the content but not the size, so the text field being
    // edited stays in place with its focus and cursor.
    const QList<JobFieldDeclaration> fields = m_host.fields();
    if (m_builtCount != fields.size())
        buildRows();
    Theme &theme = m_theme;
    const std::optional<QString> problem = validateFields(fields);
    // The callback holds the local problem by reference, so it has to run before refresh returns.
    m_problem->rebuild([&theme, &problem](QVBoxLayout *rows) {
        if (problem) {
            auto *message = new SheetMessage(theme, *problem, true);
            message->setObjectName(QStringLiteral("jobFieldProblem"));
            rows->addWidget(message);
        }
    });
    m_problem->setVisible(problem.has_value());
}

void JobFieldDeclarationsField::buildRows()
{
    const QList<JobFieldDeclaration> fields = m_host.fields();
    m_builtCount = int(fields.size());
    m_rows->setVisible(!fields.isEmpty());
    Theme &theme = m_theme;
    m_rows->rebuild([this, &theme, &fields](QVBoxLayout *rows) {
        for (int position = 0; position < fields.size(); ++position) {
            const JobFieldDeclaration &field = fields.at(position);
            auto *row = new QWidget;
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto *name = new SettingsTextField(theme, QStringLiteral("name"), field.name, true);
            name->setObjectName(QStringLiteral("jobFieldName:%1").arg(position));
            name->setFixedWidth(160);
            // Each handler reads the list again and changes one part of one declaration, so a name
            // typed here doesn't undo a kind or pattern changed since the row was built.
            connect(name, &SettingsTextField::textChanged, this, [this, position](const QString &text) {
                write(jobfields::withName(m_host.fields(), position, text), false);
            });
            line->addWidget(name, 0, Qt::AlignVCenter);
            // The picker works with QVariant values, so kinds travel as ints and are cast back for
            // the label and in the selection handler.
            QList<QVariant> kinds;
            for (JobFieldKind kind : jobfields::kindsInOrder())
                kinds.append(int(kind));
            auto *kind = new SettingsMenuPicker(theme, kinds, int(field.kind), [](const QVariant &value) {
                return jobfields::kindTitle(JobFieldKind(value.toInt()));
            });
            kind->setObjectName(QStringLiteral("jobFieldKind:%1").arg(position));
            // A 130-wide slot with the picker at its leading edge.
            auto *kindSlot = new QWidget;
            kindSlot->setFixedWidth(130);
            auto *kindLine = new QHBoxLayout(kindSlot);
            kindLine->setContentsMargins(0, 0, 0, 0);
            kindLine->addWidget(kind);
            kindLine->addStretch(1);
            connect(kind, &SettingsMenuPicker::selectionChanged, this, [this, position](const QVariant &value) {
                write(jobfields::withKind(m_host.fields(), position, JobFieldKind(value.toInt())), false);
            });
            line->addWidget(kindSlot, 0, Qt::AlignVCenter);
            auto *pattern = new SettingsTextField(theme, QStringLiteral("pattern (optional)"),
                                                  field.pattern.value_or(QString()), true);
            pattern->setObjectName(QStringLiteral("jobFieldPattern:%1").arg(position));
            connect(pattern, &SettingsTextField::textChanged, this, [this, position](const QString &text) {
                write(jobfields::withPattern(m_host.fields(), position, text), false);
            });
            // Name and kind have fixed widths; the stretch of 1 gives the pattern the rest of the
            // line.
            line->addWidget(pattern, 1, Qt::AlignVCenter);
            QPushButton *remove = SettingsButtonStyle::makeButton(theme, QStringLiteral("Remove"));
            remove->setObjectName(QStringLiteral("jobFieldRemove:%1").arg(position));
            remove->setToolTip(QStringLiteral("Removes this field from the job"));
            connect(remove, &QPushButton::clicked, this,
                    [this, position] { write(jobfields::removed(m_host.fields(), position), true); });
            line->addWidget(remove, 0, Qt::AlignVCenter);
            rows->addWidget(row);
        }
    });
}

} // namespace bramblet
