// The Shortcuts page: every command in its group with its shortcut in a key recorder. A recorded
// shortcut that another command already has is refused with a notice; reset buttons go back to
// the built-in shortcuts.

#include "model/ConfirmationRequest.h"
#include "model/ShortcutAction.h"
#include "settings/KeyRecorder.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsDecisions.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "ui/ConfirmationPanel.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace bramblet {

ConfirmationRequest shortcutConflictRequest(ShortcutAction existing)
{
    ConfirmationRequest request;
    request.title = QStringLiteral("Shortcut Conflict");
    request.message = QStringLiteral("This shortcut is already used by \"%1\".").arg(title(existing));
    request.buttons = {ConfirmationButton{QStringLiteral("OK"), ConfirmationButton::Role::normal, {}}};
    return request;
}

// Returns the command that already has the binding, in which case nothing is stored, or nullopt
// when there is no conflict. While the model is held, edit() drops the change, so nullopt does not
// by itself say that the shortcut was stored.
std::optional<ShortcutAction> recordShortcut(SettingsModel &model, ShortcutAction action, const KeyBinding &binding)
{
    if (const std::optional<ShortcutAction> other = model.settings().keyBindings.conflictingAction(binding, action)) {
        return other;
    }
    // Only departures from the built-in shortcuts are kept, under the command's name; a second
    // recording replaces the first.
    model.edit([&](Configuration::Settings &s) { s.keyBindings.overrides.insert(enumText(action), binding); });
    return std::nullopt;
}

namespace {

// The small "Reset to default" button, kept in place (invisible) while there is nothing to reset.
class ShortcutResetButton : public QAbstractButton {
public:
    explicit ShortcutResetButton(Theme &theme, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setFixedSize(20, 20);
        setToolTip(QStringLiteral("Reset to default"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A disabled button paints nothing but keeps its 20 pixels in the layout, so the recorders
        // stay lined up. Hiding it would let the layout close the gap.
        if (!isEnabled()) {
            return;
        }
        QPainter p(this);
        // The 12 pixel icon is centred in the 20 pixel button: (20 - 12) / 2 = 4.
        SymbolIcon::paint(p, QRectF(4, 4, 12, 12), QStringLiteral("arrow.counterclockwise"), m_theme.textTertiary());
    }

private:
    Theme &m_theme;
};

// Builds one command's row. Clicks and recordings only go to the model; what the row shows comes
// back through followSettings(), so Reset All and changes made elsewhere update it the same way.
// The lambdas keep the model and theme, not the context, which ends once the page is built.
QWidget *shortcutRow(SettingsPageContext &c, QWidget *owner, ShortcutAction action)
{
    SettingsModel &m = c.model;
    Theme &theme = c.theme;
    auto *control = new QWidget;
    auto *row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *reset = new ShortcutResetButton(theme);
    auto *recorder = new KeyRecorder(theme, m.settings().keyBindings.binding(action));
    recorder->setObjectName(QStringLiteral("shortcut-") + enumText(action));
    row->addWidget(reset);
    row->addWidget(recorder);
    QObject::connect(reset, &QAbstractButton::clicked, owner, [&m, action] {
        // Without an override the command has its built-in shortcut again, so no default needs to
        // be written here.
        m.edit([&](Configuration::Settings &s) { s.keyBindings.overrides.remove(enumText(action)); });
    });
    QObject::connect(recorder, &KeyRecorder::recorded, owner, [&m, &theme, recorder, action](const KeyBinding &b) {
        if (const std::optional<ShortcutAction> other = recordShortcut(m, action, b)) {
            // A refused recording changes no setting, so no settings change would refresh the
            // recorder; the binding in force is put back by hand.
            recorder->setCurrentBinding(m.settings().keyBindings.binding(action));
            auto *panel = new ConfirmationPanel(shortcutConflictRequest(*other), theme);
            // The notice has a single OK button, so its answer is ignored.
            panel->beginSheet(recorder->window(), [](std::optional<int>, bool) {});
        }
    });
    followSettings(m, control, [reset, recorder, action](const Configuration::Settings &s) {
        // Tests whether an override exists, not whether it differs: an override equal to the
        // built-in shortcut still shows the button.
        reset->setEnabled(s.keyBindings.overrides.contains(enumText(action)));
        reset->update();
        recorder->setCurrentBinding(s.keyBindings.binding(action));
    });
    return new SettingsRow(theme, title(action), std::nullopt, control);
}

} // namespace

// Puts a Reset All group first, then one group per category. The connections are tied to the
// page's content widget and so end with it.
QWidget *makeShortcutsPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    QWidget *owner = page->content();
    SettingsModel &m = c.model;

    auto *top = new SettingsGroup(c.theme, std::nullopt, std::nullopt);
    QPushButton *resetAll = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Reset All"), false, false, owner);
    resetAll->setObjectName(QStringLiteral("resetAllShortcuts"));
    // Clears all overrides in one edit, so the state gets one update however many shortcuts were
    // changed.
    QObject::connect(resetAll, &QPushButton::clicked, owner,
                     [&m] { m.edit([](Configuration::Settings &s) { s.keyBindings.overrides.clear(); }); });
    followSettings(m, resetAll, [resetAll](const Configuration::Settings &s) {
        resetAll->setEnabled(!s.keyBindings.overrides.isEmpty());
    });
    top->addRow(new SettingsRow(c.theme, QStringLiteral("Custom shortcuts"),
                                QStringLiteral("Click a shortcut to record a new one."), resetAll));
    page->addGroup(top);

    // Each category goes through the full list of commands, so rows keep that list's order inside
    // their group, and a category without commands still gets its heading.
    for (ShortcutCategory category : enumCases<ShortcutCategory>()) {
        auto *group = new SettingsGroup(c.theme, enumText(category), std::nullopt);
        QList<QWidget *> rows;
        for (ShortcutAction action : allShortcutActions()) {
            // The loop variable hides the function of the same name, hence the namespace in front
            // of the call.
            if (bramblet::category(action) == category) {
                rows.append(shortcutRow(c, owner, action));
            }
        }
        // The rows are added together because dividers go between neighbours: three rows get two.
        addSettingsRows(c.theme, group, rows);
        page->addGroup(group);
    }
    return page;
}

} // namespace bramblet
