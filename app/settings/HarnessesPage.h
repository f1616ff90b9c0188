#pragma once

// The Harnesses page as a view of its own. It keeps copies of the registry's harnesses and load
// errors, taken when it is built and by Reload (the registry is not watched), the last message of
// the folder button and the import, and the last icon failure of each harness. It follows the
// icon store, so chosen and removed icons show at once. Every rebuild runs from the event loop.

#include "agents/HarnessRegistry.h"
#include "model/HarnessDefinition.h"
#include "ui/RedrawBurst.h"
#include "ui/SettingsPage.h"

#include <QMap>
#include <QPointer>

#include <optional>

namespace bramblet {

class SettingsGroup;
class SettingsModel;
class SettingsPorts;
class Theme;
struct SettingsPageContext;

class HarnessSettingsView : public SettingsPage {
    Q_OBJECT

public:
    HarnessSettingsView(SettingsPageContext &context, QWidget *parent = nullptr);
    ~HarnessSettingsView() override;

    const QList<HarnessDefinition> &definitions() const { return m_definitions; }
    std::optional<QString> importError() const { return m_importError; }
    std::optional<QString> iconError(const QString &harnessId) const;

    void reload();
    void openHarnessFolder();
    void chooseIcon(const HarnessDefinition &definition);
    void removeIcon(const HarnessDefinition &definition);
    void importHarness();

signals:
    void rebuilt();

private:
    SettingsGroup *iconsGroup();
    void takeRegistry();
    void setImportError(std::optional<QString> error);
    void scheduleRebuild();
    void rebuild();
    QWidget *harnessRow(const HarnessDefinition &definition);

    SettingsModel &m_model;
    Theme &m_theme;
    SettingsPorts &m_ports;
    QList<HarnessDefinition> m_definitions;
    QList<HarnessRegistry::LoadError> m_loadErrors;
    std::optional<QString> m_importError;
    QMap<QString, QString> m_iconErrors;
    QWidget *m_harnessBox = nullptr;
    QWidget *m_addBox = nullptr;
    QPointer<SettingsGroup> m_harnesses;
    QPointer<SettingsGroup> m_errors;
    QPointer<SettingsGroup> m_add;
    RedrawBurst m_rebuildBurst{this, [this] { rebuild(); }};
};

} // namespace bramblet
