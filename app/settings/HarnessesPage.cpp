// The Harnesses page: the agent programs the registry knows, and the import of a harness file of
// the user's own through the confirmation sheet.

#include "agents/HarnessRegistry.h"
#include "model/Error.h"
#include "settings/HarnessImport.h"
#include "settings/HarnessImportSheet.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "ui/FixedColor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

QString userLoginShell()
{
    const QString shell = qEnvironmentVariable("SHELL");
    return shell.isEmpty() ? QStringLiteral("/bin/sh") : shell;
}

void fillHarnessRows(Theme &theme, SettingsGroup *group, QList<QWidget *> &rows)
{
    for (QWidget *row : rows) {
        delete row;
    }
    rows.clear();
    const HarnessRegistry &registry = HarnessRegistry::shared();
    for (const HarnessDefinition &definition : registry.sortedDefinitions()) {
        QString detail = definition.id;
        if (registry.isUserDefined(definition.id)) {
            detail += registry.isBundled(definition.id) ? QStringLiteral(" · Custom file, replaces the built-in")
                                                        : QStringLiteral(" · Custom file");
        }
        if (!rows.isEmpty()) {
            rows.append(new SettingsDivider(theme));
            group->addRow(rows.last());
        }
        auto *row = new SettingsRow(theme, definition.name, detail, new QWidget);
        row->setObjectName(QStringLiteral("harness-") + definition.id);
        rows.append(row);
        group->addRow(row);
    }
}

} // namespace

QWidget *makeHarnessesPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    QWidget *owner = page->content();
    Theme &theme = c.theme;
    SettingsPorts &ports = c.ports;

    auto *list = new SettingsGroup(theme, QStringLiteral("Harnesses"), std::nullopt);
    auto rows = std::make_shared<QList<QWidget *>>();
    fillHarnessRows(theme, list, *rows);
    page->addGroup(list);

    auto *import = new SettingsGroup(theme, std::nullopt, std::nullopt);
    QPushButton *importButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Import…"), false, false, owner);
    importButton->setObjectName(QStringLiteral("importHarness"));
    import->addRow(new SettingsRow(theme, QStringLiteral("Add a harness"),
                                   QStringLiteral("A JSON file that describes an agent program."), importButton));
    auto *error =
        new ThemedLabel(theme, {}, systemFont(11), [](const Theme &t) { return t.fixed(FixedColor::removalRed); });
    error->setObjectName(QStringLiteral("harnessImportError"));
    error->setWrapping(true);
    error->hide();
    import->layout()->addWidget(error);
    page->addGroup(import);

    const auto showError = [error](const std::optional<QString> &text) {
        error->setText(text.value_or(QString()));
        error->setVisible(text.has_value());
    };
    QObject::connect(importButton, &QPushButton::clicked, owner, [&theme, &ports, owner, list, rows, showError] {
        showError(std::nullopt);
        if (!ports.files) {
            return;
        }
        const std::optional<QString> chosen =
            ports.files->chooseOpenFile(owner, QStringLiteral("Choose a harness JSON file"));
        if (!chosen) {
            return;
        }
        const auto read = readHarnessForImport(*chosen);
        if (const auto *refusal = std::get_if<QString>(&read)) {
            showError(*refusal);
            return;
        }
        const HarnessDefinition definition = std::get<HarnessDefinition>(read);
        std::optional<QString> replaces;
        if (const std::optional<HarnessDefinition> existing = HarnessRegistry::shared().definition(definition.id)) {
            replaces = existing->name;
        }
        const QString source = *chosen;
        auto dialog = std::make_shared<QPointer<QDialog>>();
        auto *sheet = new HarnessImportSheet(
            theme, definition, replaces, userLoginShell(),
            [dialog] {
                if (*dialog) {
                    (*dialog)->reject();
                }
            },
            [dialog, definition, source, &theme, list, rows, showError] {
                try {
                    addImportedHarness(definition, source, HarnessRegistry::shared().folders().user);
                    HarnessRegistry::shared().load();
                    fillHarnessRows(theme, list, *rows);
                } catch (const Error &failure) {
                    showError(failure.description());
                }
                if (*dialog) {
                    (*dialog)->accept();
                }
            });
        *dialog = sheet->presentAsSheet(owner);
    });
    return page;
}

} // namespace bramblet
