/*
 * Builds the model and effort controls that a harness supports and writes each edit straight into
 * the owner's launch settings. rebuild() asks which rows apply, fills them from the settings and
 * connects them to write(), which changes the settings and then tells the owner. The settings are
 * fetched through the callback at every use and no pointer to them is kept, so the owner may
 * replace them between calls.
 */
#include "job_views/JobModelFields.h"

#include "job_views/JobSheetModel.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bramblet {

JobModelFields::JobModelFields(Theme &theme, QString harness, Launch launch, std::function<void()> onChanged,
                               QString objectPrefix, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_harness(std::move(harness))
    , m_launch(std::move(launch))
    , m_onChanged(std::move(onChanged))
    , m_prefix(std::move(objectPrefix))
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(14);
    rebuild();
}

// The same harness returns early, so the controls, and the cursor in them, are replaced only when
// the rows may differ.
void JobModelFields::setHarness(const QString &harness)
{
    if (harness == m_harness)
        return;
    m_harness = harness;
    rebuild();
}

// Without settings the edit is dropped and the owner isn't told. The rows are not rebuilt here, so
// the field being typed in stays.
void JobModelFields::write(const QString &key, const QString &text)
{
    AgentProviderLaunchSettings *launch = m_launch ? m_launch() : nullptr;
    if (!launch)
        return;
    jobsheet::setLaunchText(*launch, key, text);
    if (m_onChanged)
        m_onChanged();
}

void JobModelFields::rebuild()
{
    // takeAt() gives up the item but not its widget, so both need deleting. The stretch added at
    // the end of an earlier call has no widget.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const jobsheet::JobModelRows rows = jobsheet::modelRows(m_harness);
    const AgentProviderLaunchSettings *launch = m_launch ? m_launch() : nullptr;
    const auto stored = [launch](const QString &key) {
        return launch ? jobsheet::launchText(*launch, key) : QString();
    };
    m_empty = !rows.showsModel && !rows.showsEffort;
    setVisible(!m_empty);
    if (rows.showsModel) {
        auto *model = new SettingsTextField(m_theme, jobsheet::modelPlaceholder(m_harness),
                                            stored(QStringLiteral("model")), true);
        model->setObjectName(m_prefix + QStringLiteral("Model"));
        connect(model, &SettingsTextField::textChanged, this,
                [this](const QString &text) { write(QStringLiteral("model"), text); });
        m_row->addWidget(new SheetField(m_theme, QStringLiteral("Model"),
                                        QStringLiteral("Empty uses the agent's default model."), std::nullopt, model),
                         1, Qt::AlignTop);
    }
    if (rows.showsEffort) {
        // Copied because the handlers below outlive rows, which is local to this call.
        const QString key = rows.effortKey;
        const QString current = stored(key);
        QWidget *control = nullptr;
        if (!rows.effortOptions.isEmpty()) {
            // The empty entry comes first and shows as "Default"; choosing it writes an empty
            // text. With the options "low" and "high" and a stored "max", the menu reads Default,
            // low, high, max.
            QList<QVariant> options{QString()};
            for (const QString &option : rows.effortOptions)
                options.append(option);
            // A value set elsewhere stays choosable rather than showing as Default.
            if (!current.isEmpty() && !rows.effortOptions.contains(current))
                options.append(current);
            auto *picker = new SettingsMenuPicker(m_theme, options, current, [](const QVariant &value) {
                const QString text = value.toString();
                return text.isEmpty() ? QStringLiteral("Default") : text;
            });
            connect(picker, &SettingsMenuPicker::selectionChanged, this,
                    [this, key](const QVariant &value) { write(key, value.toString()); });
            control = picker;
        } else {
            auto *field = new SettingsTextField(m_theme, QStringLiteral("Default"), current, true);
            field->setFixedWidth(120);
            connect(field, &SettingsTextField::textChanged, this,
                    [this, key](const QString &text) { write(key, text); });
            control = field;
        }
        control->setObjectName(m_prefix + QStringLiteral("Effort"));
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(control, 0, Qt::AlignLeft);
        m_row->addWidget(new SheetField(m_theme, QStringLiteral("Effort"), std::nullopt, std::nullopt, column),
                         rows.showsModel ? 0 : 1, Qt::AlignTop);
    }
    // Without a model field to take the width, the stretch shares it with the effort field and
    // keeps that to the left.
    if (!rows.showsModel)
        m_row->addStretch(1);
}

} // namespace bramblet
