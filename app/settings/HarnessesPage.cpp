// The Harnesses page: the brand icons switch; every harness that runs a program, with its icon,
// where its file comes from, whether its program is installed and how its sessions are picked up
// again, and the icon the user chose for it; the files that failed to load; and the harness
// folder, a reload and the import of a harness file through the confirmation sheet.

#include "settings/HarnessesPage.h"
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessIconStore.h"
#include "agents/HarnessRegistry.h"
#include "model/Error.h"
#include "model/Paths.h"
#include "processes/PTYProcess.h"
#include "settings/HarnessImport.h"
#include "settings/HarnessImportSheet.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsDecisions.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "ui/FixedColor.h"
#include "ui/ImageOrSymbol.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

using S = Configuration::Settings;

// The harness's icon, 18 pixels, tinted with its colour (grey without one) where it is a symbol or
// a one-colour image.
class HarnessIconView : public QWidget {
public:
    // The widget keeps its own copy of the definition, so it doesn't depend on the page's list,
    // which takeRegistry clears. A theme change repaints it because the fallback tint comes from
    // the theme.
    HarnessIconView(Theme &theme, const HarnessDefinition &definition)
        : m_theme(theme)
        , m_definition(definition)
    {
        setFixedSize(18, 18);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const std::optional<HexColor> own =
            m_definition.color ? HexColor::fromHex(*m_definition.color) : std::optional<HexColor>();
        const QColor tint = own ? Theme::toColor(*own) : m_theme.textTertiary();
        // The icon is looked up at each paint and not stored, so a repaint picks up what the icon
        // store holds by then.
        const AgentTypeInfo::AgentIcon icon =
            AgentTypeInfo::icon(AgentType(m_definition.id), HarnessIconStore::shared(), &SymbolIcon::isKnown);
        const bool isImage = icon.kind == AgentTypeInfo::AgentIcon::Kind::image;
        // The drawing area is 16 by 16 with a one-pixel margin, which fills the fixed 18 by 18
        // widget. An icon that is neither an image nor a symbol is drawn as the "terminal" symbol.
        paintImageOrSymbol(p, QRectF(1, 1, 16, 16), isImage ? icon.image : QImage(), icon.isTemplate,
                           icon.kind == AgentTypeInfo::AgentIcon::Kind::symbol ? icon.name : QStringLiteral("terminal"),
                           tint);
    }

private:
    Theme &m_theme;
    HarnessDefinition m_definition;
};

// Makes one of the small grey lines under a harness title. `name` becomes the object name, by
// which the line can be found in the widget tree; it is not shown.
ThemedLabel *harnessLine(Theme &theme, const QString &text, const QString &name, bool wraps)
{
    auto *label = new ThemedLabel(theme, text, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    label->setObjectName(name);
    label->setWrapping(wraps);
    return label;
}

} // namespace

// Lays out three fixed places on the page: the icons group, a box for the harnesses and load
// errors, and a box for the import controls. The two boxes live as long as the page while rebuild
// replaces the groups inside them, so the order on the page holds.
HarnessSettingsView::HarnessSettingsView(SettingsPageContext &context, QWidget *parent)
    : SettingsPage(context.theme, parent)
    , m_model(context.model)
    , m_theme(context.theme)
    , m_ports(context.ports)
{
    setObjectName(QStringLiteral("harnessSettings"));
    addGroup(iconsGroup());
    m_harnessBox = new QWidget;
    auto *box = new QVBoxLayout(m_harnessBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(22);
    addGroup(m_harnessBox);
    m_addBox = new QWidget;
    auto *add = new QVBoxLayout(m_addBox);
    add->setContentsMargins(0, 0, 0, 0);
    addGroup(m_addBox);
    // Store changes go through scheduleRebuild, not straight to rebuild, because the signal may
    // come from within a call that a button of the old groups started, such as removeIcon.
    connect(&HarnessIconStore::shared(), &HarnessIconStore::imagesChanged, this, &HarnessSettingsView::scheduleRebuild);
    connect(&HarnessIconStore::shared(), &HarnessIconStore::usesBrandIconsChanged, this,
            &HarnessSettingsView::scheduleRebuild);
    // The lists must be filled before the first rebuild, which reads them. That first call is
    // direct, so the page has its content when the constructor returns.
    takeRegistry();
    rebuild();
}

HarnessSettingsView::~HarnessSettingsView() = default;

// Built once by the constructor and not touched by rebuild. The switch reads and writes
// showAgentBrandIcons through the two functions given to boundSwitch.
SettingsGroup *HarnessSettingsView::iconsGroup()
{
    auto *group = new SettingsGroup(m_theme, QStringLiteral("Icons"),
                                    QStringLiteral("Choose Icon on a harness sets a PNG or SVG file of up to 1 MB as "
                                                   "that harness's icon. A chosen icon shows whether or not brand "
                                                   "icons are on."));
    group->addRow(new SettingsRow(
        m_theme, QStringLiteral("Show brand icons"),
        QStringLiteral("Bramblet shows the logo of each harness that has one, in place of the terminal icon."),
        boundSwitch(m_model, m_theme,
                    {[](const S &s) { return s.showAgentBrandIcons; }, [](S &s, bool v) { s.showAgentBrandIcons = v; }},
                    this)));
    return group;
}

// Copies the definitions and load errors out of the shared registry. rebuild lists these copies,
// so a change in the registry doesn't alter which rows appear until this runs again. A definition
// without a program gets no row.
void HarnessSettingsView::takeRegistry()
{
    const HarnessRegistry &registry = HarnessRegistry::shared();
    m_definitions.clear();
    for (const HarnessDefinition &definition : registry.sortedDefinitions()) {
        if (!definition.binary.isEmpty()) {
            m_definitions.append(definition);
        }
    }
    m_loadErrors = registry.errors();
}

// Brings the page up to date with the files on disk. The registry is loaded first, then the icons,
// and takeRegistry must follow the load or the page would list the old definitions. Icon errors
// and the import error are left as they are.
void HarnessSettingsView::reload()
{
    HarnessRegistry::shared().load();
    HarnessIconStore &icons = HarnessIconStore::shared();
    icons.setImages(HarnessIconStore::loadImages(icons.directory()));
    // Cleared before the rows are built again, since each row asks whether its program is
    // installed, and a program may have been added or removed since the last look.
    AgentTypeInfo::clearExecutableCache();
    takeRegistry();
    scheduleRebuild();
}

void HarnessSettingsView::openHarnessFolder()
{
    const QString folder = HarnessRegistry::shared().folders().user;
    // The folder may not exist before the first import, so it is made here; mkpath also succeeds
    // when it is already there. A failure uses the import error, which shows under the import
    // controls where this button sits.
    if (!QDir().mkpath(folder)) {
        setImportError(
            QStringLiteral("Couldn't create %1: %2").arg(folder, QStringLiteral("the folder can't be made")));
        return;
    }
    neighboursOf(m_model.state()).desktop->openUrl(QUrl::fromLocalFile(folder));
}

void HarnessSettingsView::chooseIcon(const HarnessDefinition &definition)
{
    // The old error goes before the file dialog opens, so it disappears even when the user cancels
    // or there is no file port.
    m_iconErrors.remove(definition.id);
    scheduleRebuild();
    if (!m_ports.files) {
        return;
    }
    const std::optional<QString> chosen = m_ports.files->chooseAnyFile(
        window(), QStringLiteral("Choose a PNG or SVG file for the %1 icon").arg(definition.name));
    if (!chosen) {
        return;
    }
    try {
        HarnessIconStore::shared().saveIcon(definition.id, *chosen);
    } catch (const std::exception &error) {
        // Stored under the harness id and not in the row, because rows are thrown away on each
        // rebuild. harnessRow looks the message up again through iconError. One harness can fail
        // without touching the message of another.
        m_iconErrors.insert(definition.id, errorDescription(error));
    }
    // Needed for the failure case, where the new message has to appear.
    scheduleRebuild();
}

// Works like chooseIcon without the file dialog: the last error is dropped, and a new one is kept
// for this harness if removing fails.
void HarnessSettingsView::removeIcon(const HarnessDefinition &definition)
{
    m_iconErrors.remove(definition.id);
    try {
        HarnessIconStore::shared().removeIcon(definition.id);
    } catch (const std::exception &error) {
        m_iconErrors.insert(definition.id, errorDescription(error));
    }
    scheduleRebuild();
}

std::optional<QString> HarnessSettingsView::iconError(const QString &harnessId) const
{
    const auto it = m_iconErrors.constFind(harnessId);
    return it == m_iconErrors.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Holds a single message for the whole page, so a new one replaces the last and nullopt clears it.
// The text shows up at the next rebuild, as the footer of the import group.
void HarnessSettingsView::setImportError(std::optional<QString> error)
{
    m_importError = std::move(error);
    scheduleRebuild();
}

// Takes the user from the file dialog to the confirmation sheet. It returns early when there is no
// file port, when no file is chosen or when the file is refused, and just the last of these leaves
// a message. Nothing is copied here; that happens in the confirm callback.
void HarnessSettingsView::importHarness()
{
    setImportError(std::nullopt);
    if (!m_ports.files) {
        return;
    }
    const std::optional<QString> chosen =
        m_ports.files->chooseOpenFile(window(), QStringLiteral("Choose a harness JSON file"));
    if (!chosen) {
        return;
    }
    const auto read = readHarnessForImport(*chosen);
    if (const auto *refusal = std::get_if<QString>(&read)) {
        setImportError(*refusal);
        return;
    }
    const HarnessDefinition definition = std::get<HarnessDefinition>(read);
    std::optional<QString> replaces;
    // Looks up whichever harness now uses this id. For a new id `replaces` stays empty and the
    // sheet leaves out its red warning.
    if (const std::optional<HarnessDefinition> existing = HarnessRegistry::shared().definition(definition.id)) {
        replaces = existing->name;
    }
    const QString source = *chosen;
    // The callbacks are needed to build the sheet, but the dialog they close exists once
    // presentAsSheet has returned. They share this holder, which is filled in by the last line.
    // The QPointer inside turns null when the dialog is destroyed, hence the checks before closing
    // it.
    auto dialog = std::make_shared<QPointer<QDialog>>();
    // The page may be gone by the time the user confirms. The file is then still copied, but there
    // is no page to reload or to show an error on.
    QPointer<HarnessSettingsView> self(this);
    auto *sheet = new HarnessImportSheet(
        m_theme, definition, replaces, PTYProcess::loginShell(),
        [dialog] {
            if (*dialog) {
                (*dialog)->reject();
            }
        },
        [dialog, definition, source, self] {
            try {
                // The copy must succeed before the reload, which reads the harness folder again
                // and so finds the new file. A failed copy throws and skips the reload.
                addImportedHarness(definition, source, HarnessRegistry::shared().folders().user);
                if (self) {
                    self->reload();
                }
            } catch (const Error &failure) {
                if (self) {
                    self->setImportError(failure.description());
                }
            }
            // Reached after a failure too: the sheet closes either way, and the reason is then
            // shown on the page.
            if (*dialog) {
                (*dialog)->accept();
            }
        });
    *dialog = sheet->presentAsSheet(this);
}

void HarnessSettingsView::scheduleRebuild()
{
    m_rebuildBurst.schedule();
}

// Builds one row: the icon on the left, the texts and icon buttons in the middle, and a reveal
// button on the right for a user's own file. The name and program come from the copied definition,
// while the state, the file path and the icon are asked for now.
QWidget *HarnessSettingsView::harnessRow(const HarnessDefinition &definition)
{
    const HarnessRegistry &registry = HarnessRegistry::shared();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("harness-") + definition.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(10);
    line->addWidget(new HarnessIconView(m_theme, definition), 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(new ThemedLabel(m_theme, definition.name, systemFont(13, QFont::Medium),
                                     [](const Theme &t) { return t.textStrong(); }));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    title->addWidget(
        new ThemedLabel(m_theme, definition.binary, mono, [](const Theme &t) { return t.textSecondary(); }));
    title->addStretch(1);
    column->addLayout(title);
    // Used twice: for the state line below and to decide on the reveal button at the end of the
    // row.
    const bool userDefined = registry.isUserDefined(definition.id);
    column->addWidget(harnessLine(m_theme,
                                  harnessStateText(userDefined, registry.isBundled(definition.id),
                                                   AgentTypeInfo::isInstalled(AgentType(definition.id), registry)),
                                  QStringLiteral("harnessState"), false));
    column->addWidget(harnessLine(m_theme, harnessRestoreText(definition.capabilityDescriptions()),
                                  QStringLiteral("harnessRestore"), true));

    // An image in the store for this id turns "Choose Icon…" into "Change Icon…" and adds the
    // button that removes it.
    const bool hasIcon = HarnessIconStore::shared().image(definition.id).has_value();
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    QPushButton *choose = SettingsButtonStyle::makeButton(
        m_theme, hasIcon ? QStringLiteral("Change Icon…") : QStringLiteral("Choose Icon…"));
    choose->setObjectName(QStringLiteral("chooseHarnessIcon"));
    // Every rebuild is queued, so a button's own handler never deletes it.
    connect(choose, &QPushButton::clicked, this, [this, definition] { chooseIcon(definition); });
    buttons->addWidget(choose);
    if (hasIcon) {
        QPushButton *remove = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Remove Icon"));
        remove->setObjectName(QStringLiteral("removeHarnessIcon"));
        connect(remove, &QPushButton::clicked, this, [this, definition] { removeIcon(definition); });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    column->addSpacing(3);
    column->addLayout(buttons);
    // Shown for as long as the id has an entry in m_iconErrors, through further rebuilds, until
    // the next choose or remove for this harness clears it. The text can be selected for copying.
    if (const std::optional<QString> failed = iconError(definition.id)) {
        auto *text = new ThemedLabel(m_theme, *failed, systemFont(12),
                                     [](const Theme &t) { return fixedColor(FixedColor::dangerRed, t.isLight()); });
        text->setObjectName(QStringLiteral("harnessIconError"));
        text->setWrapping(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
    line->addLayout(column, 1);

    const std::optional<QString> file = registry.fileURL(definition.id);
    // A bundled harness that the user hasn't replaced gets no reveal button, even if the registry
    // has a path for it.
    if (file && userDefined) {
        QPushButton *reveal = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Show in File Manager"));
        reveal->setObjectName(QStringLiteral("revealHarnessFile"));
        // The click comes long after this function has returned, so the handler captures its own
        // copy of the path. It does nothing when the page was given no reveal function.
        const QString path = *file;
        connect(reveal, &QPushButton::clicked, this, [this, path] {
            if (m_ports.reveal) {
                m_ports.reveal(path);
            }
        });
        line->addWidget(reveal, 0, Qt::AlignTop);
    }
    return row;
}

// Replaces the three groups below the icons group with new ones made from m_definitions,
// m_loadErrors, m_iconErrors and m_importError. These members outlive the widgets, so whatever
// must survive a rebuild belongs in them.
void HarnessSettingsView::rebuild()
{
    m_rebuildBurst.begin();
    // Run from the event loop (queued) but for the first time, so no control of the old groups is
    // in a call now.
    delete m_harnesses;
    // Deleting a widget also takes it out of its box's layout, so the new groups end up in the
    // same places.
    delete m_errors;
    delete m_add;

    m_harnesses = new SettingsGroup(
        m_theme, QStringLiteral("Harnesses"),
        QStringLiteral("Bramblet runs your own agent CLIs, with your own settings, subscription and configuration. "
                       "Each harness is a JSON file. Files in ~/.bramblet/harnesses add harnesses, or replace a "
                       "built-in one with the same id."));
    QList<QWidget *> rows;
    for (const HarnessDefinition &definition : std::as_const(m_definitions)) {
        rows.append(harnessRow(definition));
    }
    addSettingsRows(m_theme, m_harnesses, rows);
    m_harnessBox->layout()->addWidget(m_harnesses);

    // With no load errors the group is left out altogether, heading included. Otherwise it goes
    // into the same box, below the harnesses.
    if (!m_loadErrors.isEmpty()) {
        m_errors = new SettingsGroup(m_theme, QStringLiteral("Files That Couldn't Be Loaded"), std::nullopt);
        m_errors->setObjectName(QStringLiteral("harnessLoadErrors"));
        QList<QWidget *> errorRows;
        for (const HarnessRegistry::LoadError &error : std::as_const(m_loadErrors)) {
            QPushButton *reveal = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Show in File Manager"));
            const QString path = error.fileURL;
            connect(reveal, &QPushButton::clicked, this, [this, path] {
                if (m_ports.reveal) {
                    m_ports.reveal(path);
                }
            });
            // The row is titled with the bare file name and explained by the registry's reason;
            // the full path is kept for the button.
            errorRows.append(new SettingsRow(m_theme, QFileInfo(error.fileURL).fileName(), error.reason, reveal));
        }
        addSettingsRows(m_theme, m_errors, errorRows);
        m_harnessBox->layout()->addWidget(m_errors);
    }

    // The import error doubles as the footer text. Without one there may be no footer label, so
    // the label is checked before it is named and coloured red.
    m_add = new SettingsGroup(m_theme, std::nullopt, m_importError);
    if (m_add->footerLabel()) {
        m_add->footerLabel()->setObjectName(QStringLiteral("harnessImportError"));
        m_add->footerLabel()->setColorRole(
            [](const Theme &t) { return fixedColor(FixedColor::dangerRed, t.isLight()); });
    }
    QPushButton *folder = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Open Folder"));
    folder->setObjectName(QStringLiteral("openHarnessFolder"));
    connect(folder, &QPushButton::clicked, this, &HarnessSettingsView::openHarnessFolder);
    QPushButton *reloadButton = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Reload"));
    reloadButton->setObjectName(QStringLiteral("reloadHarnesses"));
    connect(reloadButton, &QPushButton::clicked, this, &HarnessSettingsView::reload);
    QPushButton *import = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Import…"), true);
    import->setObjectName(QStringLiteral("importHarness"));
    connect(import, &QPushButton::clicked, this, &HarnessSettingsView::importHarness);
    auto *controls = new QWidget;
    auto *controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(8);
    controlRow->addWidget(folder);
    controlRow->addWidget(reloadButton);
    controlRow->addWidget(import);
    m_add->addRow(new SettingsRow(
        m_theme, QStringLiteral("Add a harness"),
        QStringLiteral("Import a harness JSON file. Bramblet shows the commands it will run before adding it."),
        controls));
    m_addBox->layout()->addWidget(m_add);
    // Sent last, when the new groups are in place, so a listener finds the finished page. The
    // first one is sent from the constructor, before anyone outside can have connected.
    emit rebuilt();
}

// Hands the view back as a plain QWidget, so the caller needn't know its class.
QWidget *makeHarnessesPage(SettingsPageContext &c, QWidget *parent)
{
    return new HarnessSettingsView(c, parent);
}

} // namespace bramblet
