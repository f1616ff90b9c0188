/*
 * Builds the form for one provider's launch settings, at global or project level, and previews the
 * command they lead to. Controls are created empty from descriptors; refresh() then fills them
 * from the stored settings, the inherited layer and Claude's own permission file. A user's edit
 * changes m_settings, is emitted by writeBack() and ends in another refresh(), while m_refreshing
 * stops controls being filled from reporting edits. Global permission rules take another route and
 * are written to Claude's file. Two factory functions at the end connect the view to the settings
 * store or to a callback.
 */
#include "agent_panes/AgentSettingsEditorView.h"

#include "agent_panes/AgentSettingListEditor.h"
#include "agent_panes/AgentSettingPathField.h"
#include "agents/ClaudeSettingsFile.h"
#include "agents/HarnessRegistry.h"
#include "model/Error.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsCard.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

namespace {

using Kind = AgentSettingControlKind::Kind;

QMap<AgentSettingsProvider, QUrl> &documentationUrls()
{
    static QMap<AgentSettingsProvider, QUrl> urls;
    return urls;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

ThemedLabel *editorLabel(
    Theme &theme, const QString &text, int size, QFont::Weight weight,
    ThemedLabel::ColorRole color = [](const Theme &t) { return t.text(); }, bool wraps = false)
{
    auto *l = new ThemedLabel(theme, text, systemFont(size, weight), std::move(color));
    l->setWrapping(wraps);
    return l;
}

QColor secondary(const Theme &t)
{
    return t.textSecondary();
}

// Holds one control and dims it once while it is disabled, as a settings row does.
class DimmingHolder : public QWidget {
public:
    // The effect is prepared once and merely switched on or off later. It starts off because a new
    // widget is enabled; changeEvent() handles changes after that. The layout must hold the
    // control as its first item, since refreshRow() finds it there.
    explicit DimmingHolder(QWidget *control)
        : m_dim(new QGraphicsOpacityEffect(this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(control);
        m_dim->setOpacity(disabledOpacity);
        m_dim->setEnabled(false);
        setGraphicsEffect(m_dim);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // Qt also sends this event when an ancestor is enabled or disabled, so the dimming follows
        // the effective state and not just direct calls to setEnabled().
        if (event->type() == QEvent::EnabledChange) {
            m_dim->setEnabled(!isEnabled());
            setDimsContent(this, !isEnabled());
        }
        QWidget::changeEvent(event);
    }

private:
    QGraphicsOpacityEffect *m_dim;
};

// The value of a preview block: monospaced, selectable, on a rounded plate.
class PreviewValue : public QWidget {
public:
    PreviewValue(Theme &theme, const QString &text)
        : m_theme(theme)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        auto *value =
            new ThemedLabel(theme, text, systemFont(12, QFont::Normal, true), [](const Theme &t) { return t.text(); });
        value->setWrapping(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setObjectName(QStringLiteral("previewValue"));
        layout->addWidget(value);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(plate, m_theme.control());
    }

private:
    Theme &m_theme;
};

QWidget *paddedCard(Theme &theme, QWidget *content)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(content);
    return settingsCard(theme, holder);
}

} // namespace

// Accepts ASCII digits with one optional sign and outer spaces: " +7 " gives 7 and "-12" gives
// -12. Empty text, a lone sign, "1.5" and "9223372036854775808", which is one above the largest
// qint64, give no value.
std::optional<qint64> parseSettingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    qsizetype start = (trimmed.front() == u'+' || trimmed.front() == u'-') ? 1 : 0;
    if (start == trimmed.size())
        return std::nullopt;
    // This check also refuses a second sign. Without it "+-5" would lose its plus below and be
    // read as -5.
    for (qsizetype i = start; i < trimmed.size(); ++i) {
        if (trimmed.at(i) < u'0' || trimmed.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // toLongLong refuses a leading "+"; the sign is checked above.
    const qint64 value = (trimmed.front() == u'+' ? trimmed.mid(1) : trimmed).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The permission snapshot is loaded first because build() ends in refresh(), which already shows
// it. The scope must be known by then too: it decides which widgets the rows get.
AgentSettingsEditorView::AgentSettingsEditorView(Theme &theme, Options options, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_title(std::move(options.title))
    , m_subtitle(std::move(options.subtitle))
    , m_settings(std::move(options.settings))
    , m_globalDefaults(std::move(options.globalDefaults))
    , m_scope(options.scope)
    , m_claudeSettingsPath(std::move(options.claudeSettingsPath))
{
    reloadClaudePermissionSnapshot();
    build();
}

// ---- model --------------------------------------------------------------------------------------

QString AgentSettingsEditorView::claudeSettingsPath() const
{
    // An empty path in the options stands for Claude's default location. It is worked out on each
    // call, so loading and saving use the same rule.
    return m_claudeSettingsPath.isEmpty() ? ClaudeSettingsFile::defaultPath() : m_claudeSettingsPath;
}

// The writable counterpart of the const overload. Edits go through it into m_settings and have to
// be followed by writeBack(), or neither the owner nor the controls learn of them.
AgentProviderLaunchSettings &AgentSettingsEditorView::providerSettings()
{
    return m_provider == AgentSettingsProvider::claude ? m_settings.claude : m_settings.codex;
}

const AgentProviderLaunchSettings &AgentSettingsEditorView::providerSettings() const
{
    return m_settings.provider(m_provider);
}

void AgentSettingsEditorView::setSettings(const AgentLaunchSettings &settings)
{
    // This ends the round trip of an edit: the owner stores what writeBack() emitted and passes it
    // back, and the equal value stops here. A real change refreshes the view but emits nothing,
    // because it came from the owner.
    if (settings == m_settings)
        return;
    m_settings = settings;
    refresh();
}

void AgentSettingsEditorView::setGlobalDefaults(const AgentLaunchSettings &globalDefaults)
{
    if (globalDefaults == m_globalDefaults)
        return;
    m_globalDefaults = globalDefaults;
    refresh();
}

void AgentSettingsEditorView::setSelectedProvider(AgentSettingsProvider provider)
{
    // setSelection() below may make the picker report the change back to this method. m_provider
    // is already updated by then, so the second call ends here.
    if (provider == m_provider)
        return;
    m_provider = provider;
    if (m_picker)
        m_picker->setSelection(int(provider));
    // The order matters: the snapshot is read for the new provider, the rows are rebuilt because
    // its descriptors differ, and refresh() then fills the new, still empty controls.
    reloadClaudePermissionSnapshot();
    rebuildGroups();
    refresh();
}

// In project scope the global defaults are the lower layer and m_settings lies on top. In global
// scope m_settings is itself the lower layer and there is none above. Claude's allow and deny
// lists are handed over in both cases.
QList<ResolvedAgentSetting> AgentSettingsEditorView::resolvedSettings() const
{
    if (m_scope == AgentSettingsScopeSource::project)
        return ResolvedAgentSetting::resolveAll(m_provider, m_globalDefaults, m_settings, m_snapshot.allow,
                                                m_snapshot.deny);
    return ResolvedAgentSetting::resolveAll(m_provider, m_settings, std::nullopt, m_snapshot.allow, m_snapshot.deny);
}

AgentLaunchPreparation AgentSettingsEditorView::launchPreparation() const
{
    const QList<ResolvedAgentSetting> resolved = resolvedSettings();
    QString text = providerSettings().advancedOverride;
    // The project's advanced text replaces the global one as a whole; the two aren't joined here.
    // Text made only of spaces counts as not set, so the global text is used.
    if (m_scope == AgentSettingsScopeSource::project && isBlank(text))
        text = m_globalDefaults.provider(m_provider).advancedOverride;
    if (m_provider == AgentSettingsProvider::claude)
        return AgentLaunchPreparation::forClaude(resolved, text, true);
    return AgentLaunchPreparation::forCodex(resolved, text);
}

void AgentSettingsEditorView::reloadClaudePermissionSnapshot()
{
    // Codex rows don't use the file, so the last snapshot is simply kept until Claude is selected
    // again.
    if (m_provider != AgentSettingsProvider::claude)
        return;
    m_snapshot = ClaudeGlobalPermissionSettingsSnapshot::load(claudeSettingsPath());
}

bool AgentSettingsEditorView::isClaudePermissionSetting(const AgentSettingDescriptor &descriptor) const
{
    return m_provider == AgentSettingsProvider::claude &&
        (descriptor.key == QLatin1String("permissionAllow") || descriptor.key == QLatin1String("permissionDeny"));
}

std::optional<AgentSettingValue> AgentSettingsEditorView::explicitValue(const AgentSettingDescriptor &descriptor) const
{
    const auto &values = providerSettings().values;
    const auto found = values.constFind(descriptor.key);
    return found == values.constEnd() ? std::nullopt : std::optional<AgentSettingValue>(*found);
}

// A pending row counts as overridden although nothing is stored for it yet; that is what keeps its
// picker enabled until the user makes a choice.
bool AgentSettingsEditorView::isOverridden(const AgentSettingDescriptor &descriptor) const
{
    return explicitValue(descriptor).has_value() || m_pending.contains(descriptor.id());
}

// A project row can be edited only after it has been customized. Global rows are open, except the
// permission lists while the snapshot carries an error: their contents are then unknown, and an
// edit would start from an empty list.
bool AgentSettingsEditorView::isControlDisabled(const AgentSettingDescriptor &descriptor, bool overridden) const
{
    if (m_scope == AgentSettingsScopeSource::project)
        return !overridden;
    return isClaudePermissionSetting(descriptor) && m_snapshot.errorDescription.has_value();
}

// Tries the resolved layers, then the descriptor's default, then a neutral value of the control's
// type, so callers get a value of some kind in every case. A toggle with neither resolved value
// nor default yields false.
AgentSettingValue AgentSettingsEditorView::effectiveValue(const AgentSettingDescriptor &descriptor) const
{
    for (const ResolvedAgentSetting &resolved : resolvedSettings()) {
        if (resolved.descriptor.id() == descriptor.id() && resolved.value)
            return *resolved.value;
    }
    if (descriptor.defaultValue)
        return *descriptor.defaultValue;
    switch (descriptor.control.kind) {
    case Kind::toggle:
        return AgentSettingValue(false);
    case Kind::integer:
        return AgentSettingValue(qint64(0));
    case Kind::stringList:
        return AgentSettingValue(QStringList());
    case Kind::singleChoice:
        // value(0) gives the first option, or an empty string when the descriptor lists none;
        // at(0) would fail on an empty list.
        return AgentSettingValue(descriptor.control.options.value(0));
    case Kind::text:
    case Kind::multilineText:
        break;
    }
    return AgentSettingValue(QString());
}

QString AgentSettingsEditorView::sourceText(const AgentSettingDescriptor &descriptor) const
{
    // The order mirrors how a row gets its value: a stored one wins, then a pending choice, then
    // whichever layer supplied the resolved one. Rows show this text in project scope only, which
    // is why a stored value can be called a project setting.
    if (explicitValue(descriptor))
        return QStringLiteral("Project setting");
    if (m_pending.contains(descriptor.id()))
        return QStringLiteral("Use agent default");
    // Stands when no resolved entry matches the descriptor, so the row then reads "Using default
    // value".
    AgentSettingsScopeSource source = AgentSettingsScopeSource::builtIn;
    for (const ResolvedAgentSetting &resolved : resolvedSettings()) {
        if (resolved.descriptor.id() == descriptor.id())
            source = resolved.source;
    }
    switch (source) {
    case AgentSettingsScopeSource::global:
        return QStringLiteral("From global settings");
    case AgentSettingsScopeSource::providerConfig:
        if (isClaudePermissionSetting(descriptor) && m_snapshot.errorDescription &&
            !m_snapshot.errorDescription->isEmpty())
            return QStringLiteral("Claude defaults unavailable");
        return QStringLiteral("From Claude defaults");
    case AgentSettingsScopeSource::project:
        return QStringLiteral("Project setting");
    case AgentSettingsScopeSource::builtIn:
        break;
    }
    return QStringLiteral("Using default value");
}

void AgentSettingsEditorView::setExplicitValue(const AgentSettingValue &value, const AgentSettingDescriptor &descriptor)
{
    // A stored value ends the pending state. If the mark stayed, the row would still count as
    // overridden and show "Use agent default" after a later reset.
    m_pending.remove(descriptor.id());
    providerSettings().values.insert(descriptor.key, value);
    writeBack();
}

// Removes the key instead of storing an empty value. An empty value would still count as an
// override and hide the inherited one.
void AgentSettingsEditorView::resetSetting(const AgentSettingDescriptor &descriptor)
{
    m_pending.remove(descriptor.id());
    providerSettings().values.remove(descriptor.key);
    writeBack();
}

// One button serves both directions. Customizing copies the value in effect into this layer: if
// the global toggle is on, the project stores "on" and keeps it even when the global one is later
// turned off. Resetting removes that copy.
void AgentSettingsEditorView::customizeOrReset(const AgentSettingDescriptor &descriptor)
{
    if (isOverridden(descriptor)) {
        resetSetting(descriptor);
        return;
    }
    bool resolvedHasValue = false;
    for (const ResolvedAgentSetting &resolved : resolvedSettings()) {
        if (resolved.descriptor.id() == descriptor.id())
            resolvedHasValue = resolved.value.has_value();
    }
    if (descriptor.control.kind == Kind::singleChoice && !descriptor.defaultValue && !resolvedHasValue) {
        // Nothing to copy: the row turns live on "Use agent default" and stores only a choice.
        m_pending.insert(descriptor.id());
        // m_settings hasn't changed, so the view is refreshed without emitting anything to the
        // owner.
        refresh();
        return;
    }
    setExplicitValue(effectiveValue(descriptor), descriptor);
}

// Writes to Claude's settings file and leaves m_settings alone, so settingsChanged isn't emitted
// for these rules. The file is then read again, and the rows show what it holds.
void AgentSettingsEditorView::writeClaudePermissionRules(const QStringList &rules,
                                                         const AgentSettingDescriptor &descriptor)
{
    try {
        ClaudeGlobalPermissionSettingsSnapshot::save(normalizedStringList(rules), descriptor.key, claudeSettingsPath());
    } catch (const std::exception &error) {
        m_snapshot = ClaudeGlobalPermissionSettingsSnapshot{std::nullopt, std::nullopt, errorDescription(error)};
    }
    reloadClaudePermissionSnapshot();
    refresh();
}

QString AgentSettingsEditorView::claudePermissionStatusText() const
{
    if (m_snapshot.errorDescription && !m_snapshot.errorDescription->isEmpty())
        return QStringLiteral("Couldn't read ~/.claude/settings.json: ") + *m_snapshot.errorDescription;
    return QStringLiteral("Edits Claude defaults in ~/.claude/settings.json.");
}

QString AgentSettingsEditorView::inheritedAdvancedOverride() const
{
    // In global scope there is no layer below, so this returns the editor's own text.
    const AgentLaunchSettings &layer = m_scope == AgentSettingsScopeSource::project ? m_globalDefaults : m_settings;
    return layer.provider(m_provider).advancedOverride;
}

QString AgentSettingsEditorView::advancedOverrideSource() const
{
    return isBlank(inheritedAdvancedOverride()) ? QStringLiteral("Built-in") : QStringLiteral("Global");
}

void AgentSettingsEditorView::overrideOrResetAdvanced()
{
    if (m_scope != AgentSettingsScopeSource::project)
        return;
    // Clearing the project's own text is the reset: launchPreparation() and refreshAdvanced()
    // treat blank text as absent and use the global one.
    setAdvancedOverride(isBlank(providerSettings().advancedOverride) ? inheritedAdvancedOverride() : QString());
}

void AgentSettingsEditorView::setAdvancedOverride(const QString &text)
{
    providerSettings().advancedOverride = text;
    writeBack();
}

// Edits stored in m_settings end here. The owner is told first; if it answers with setSettings(),
// the refresh afterwards already shows the settings that call left behind.
void AgentSettingsEditorView::writeBack()
{
    emit settingsChanged(m_settings);
    refresh();
}

QList<std::pair<QString, QString>> AgentSettingsEditorView::previewBlocks() const
{
    return m_previewShown;
}

// ---- views --------------------------------------------------------------------------------------

void AgentSettingsEditorView::build()
{
    // refresh() uses the Docs button, the advanced editor and the preview layout without checking
    // them, so all of them have to be created before the calls at the end of this method.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 8, 12, 8);
    m_column->setSpacing(20);

    auto *heading = new QWidget;
    auto *headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(4);
    headingLayout->addWidget(
        editorLabel(m_theme, m_title, 13, QFont::DemiBold, [](const Theme &t) { return t.textStrong(); }));
    auto *subtitle = editorLabel(m_theme, m_subtitle, 12, QFont::Normal, secondary, true);
    subtitle->setVisible(!m_subtitle.isEmpty());
    headingLayout->addWidget(subtitle);
    m_column->addWidget(heading);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto providerName = [](const QVariant &v) {
        // Falls back to the provider's id when the registry has no definition for it, so a segment
        // is never left without a text.
        const QString id = enumText(AgentSettingsProvider(v.toInt()));
        const std::optional<HarnessDefinition> harness = HarnessRegistry::shared().definition(id);
        return harness ? harness->name : id;
    };
    m_picker =
        new SettingsSegmentedPicker(m_theme, {int(AgentSettingsProvider::claude), int(AgentSettingsProvider::codex)},
                                    int(m_provider), providerName);
    m_picker->setObjectName(QStringLiteral("providerPicker"));
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { setSelectedProvider(AgentSettingsProvider(v.toInt())); });
    header->addWidget(m_picker);
    header->addStretch(1);
    header->addWidget(
        editorLabel(m_theme, QStringLiteral("Catalog ") + QLatin1String(catalogueDate), 12, QFont::Normal, secondary));
    m_docs = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Docs"), false, true);
    m_docs->setObjectName(QStringLiteral("docs"));
    m_docs->setLayoutDirection(Qt::RightToLeft); // the arrow after the word
    m_docs->setCursor(Qt::PointingHandCursor);
    // The arrow is a pixmap with the accent colour drawn in, so it is made again on each theme
    // change and not merely repainted.
    m_theme.follow(m_docs, [this] {
        m_docs->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.up.right"), 12, m_theme.accent(), 2)));
    });
    connect(m_docs, &QPushButton::clicked, this, [this] {
        // The provider is read at the time of the click, so one connection stays right after the
        // user switches between Claude and Codex.
        const QUrl url = documentationUrls().value(m_provider);
        if (url.isValid())
            QDesktopServices::openUrl(url);
    });
    header->addWidget(m_docs);
    m_column->addLayout(header);

    m_groups = new QWidget;
    m_groupsLayout = new QVBoxLayout(m_groups);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(20);
    m_column->addWidget(m_groups);
    m_column->addWidget(advancedOverrideCard());
    m_column->addWidget(launchPreviewCard());
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    // Taking the widget turned its background on; the editor shows whatever it is placed on.
    content->setAutoFillBackground(false);

    rebuildGroups();
    refresh();
}

// Replaces the rows with empty ones for the current provider. It doesn't fill them: callers must
// run refresh() afterwards, as build() and setSelectedProvider() do.
void AgentSettingsEditorView::rebuildGroups()
{
    while (QLayoutItem *item = m_groupsLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The entries point into the widgets just given up for deletion, so they have to go at the
    // same time; otherwise refresh() would later write through dangling pointers.
    m_rows.clear();
    m_rowDescriptors.clear();
    for (const auto &[group, descriptors] : AgentSettingDescriptor::descriptors(m_provider))
        m_groupsLayout->addWidget(groupSection(group, descriptors));
}

QWidget *AgentSettingsEditorView::groupSection(AgentSettingsGroup group,
                                               const QList<AgentSettingDescriptor> &descriptors)
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("group.") + enumText(group));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = editorLabel(m_theme, enumText(group), 12, QFont::DemiBold, secondary);
    title->setContentsMargins(2, 0, 0, 0);
    column->addWidget(title);
    const bool hasPermissionRows = std::any_of(descriptors.begin(), descriptors.end(), [](const auto &d) {
        return d.key == QLatin1String("permissionAllow") || d.key == QLatin1String("permissionDeny");
    });
    // The note goes only above rows it speaks of. Its text depends on the scope because the same
    // two lists are stored in different places: with the project's settings, or in Claude's own
    // file.
    if (group == AgentSettingsGroup::safety && m_provider == AgentSettingsProvider::claude && hasPermissionRows) {
        auto *note =
            editorLabel(m_theme,
                        m_scope == AgentSettingsScopeSource::project
                            ? QStringLiteral("Permission rules below apply to Claude sessions launched from this "
                                             "project.")
                            : QStringLiteral("Permission rules below edit Claude defaults in ~/.claude/settings.json."),
                        12, QFont::Normal, secondary, true);
        note->setObjectName(QStringLiteral("permissionNote"));
        note->setContentsMargins(2, 0, 2, 0);
        column->addWidget(note);
    }
    auto *card = new SettingsCard(m_theme);
    for (qsizetype i = 0; i < descriptors.size(); ++i) {
        // Dividers go between rows only, so three rows get two of them and a single row gets none.
        if (i > 0)
            card->contentLayout()->addWidget(new SettingsDivider(m_theme));
        card->contentLayout()->addWidget(settingRow(descriptors.at(i)));
    }
    column->addWidget(card);
    return section;
}

// Collects the pointers that refreshRow() needs in a Row and stores a copy of it at the end.
// Whatever a later refresh must reach has to be set in the Row before that insert; changes to the
// local one afterwards are lost.
QWidget *AgentSettingsEditorView::settingRow(const AgentSettingDescriptor &descriptor)
{
    Row row;
    auto *widget = new QWidget;
    widget->setObjectName(descriptor.id());
    row.widget = widget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);

    auto *titleBlock = new QWidget;
    titleBlock->setToolTip(descriptor.help);
    auto *titleLayout = new QVBoxLayout(titleBlock);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(2);
    titleLayout->addWidget(editorLabel(m_theme, descriptor.title, 13, QFont::Normal));
    auto *help = editorLabel(m_theme, descriptor.help, 12, QFont::Normal, secondary, true);
    // Limits the help to about two lines: a line spacing of 15 allows 32 pixels. Longer help can
    // still be read in full in the tooltip of the title block.
    help->setMaximumHeight(QFontMetrics(help->font()).lineSpacing() * 2 + 2);
    titleLayout->addWidget(help);

    QWidget *control = makeControl(descriptor, row);
    auto *holder = new DimmingHolder(control);
    // The Row keeps the holder, not the control: disabling the holder disables the control inside
    // it and dims it as well.
    row.control = holder;
    const Kind kind = descriptor.control.kind;
    // Text editors and lists need the full width, so they go below the title. Other controls share
    // its line.
    if (kind == Kind::multilineText || kind == Kind::stringList) {
        column->addWidget(titleBlock);
        column->addWidget(holder);
    } else {
        auto *line = new QHBoxLayout;
        line->setSpacing(16);
        line->addWidget(titleBlock, 1, Qt::AlignTop);
        line->addWidget(holder, 0, Qt::AlignTop);
        column->addLayout(line);
    }
    if (row.problem)
        column->addWidget(row.problem);

    // A row gets the source line in project scope or, for global permission lists, the status
    // line, but not both. refreshRow() tests the pointers to see which one it has.
    if (m_scope == AgentSettingsScopeSource::project) {
        auto *source = new QHBoxLayout;
        source->setSpacing(8);
        row.badge = new AgentSettingStatusBadge(m_theme, QStringLiteral("Inherited"));
        row.source = editorLabel(m_theme, QString(), 12, QFont::Normal, secondary);
        row.source->setObjectName(QStringLiteral("source"));
        row.button = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Customize"));
        row.button->setObjectName(QStringLiteral("customizeOrReset"));
        // The descriptor is captured by value because the list it comes from is gone once the
        // groups are built, while the button lives on.
        connect(row.button, &QPushButton::clicked, this, [this, descriptor] { customizeOrReset(descriptor); });
        source->addWidget(row.badge, 0, Qt::AlignVCenter);
        source->addWidget(row.source, 0, Qt::AlignVCenter);
        source->addStretch(1);
        source->addWidget(row.button, 0, Qt::AlignVCenter);
        column->addLayout(source);
    } else if (isClaudePermissionSetting(descriptor)) {
        row.status = editorLabel(
            m_theme, QString(), 12, QFont::Normal, [](const Theme &t) { return t.textTertiary(); }, true);
        row.status->setObjectName(QStringLiteral("permissionStatus"));
        column->addWidget(row.status);
    }
    m_rows.insert(descriptor.id(), row);
    m_rowDescriptors.append(descriptor);
    return widget;
}

// Creates the control without its value; refreshRow() supplies that. Filling a control can fire
// the same signals as typing, so the handlers check m_refreshing first. Without that check a
// refresh would store inherited values as if the user had set them.
QWidget *AgentSettingsEditorView::makeControl(const AgentSettingDescriptor &descriptor, Row &row)
{
    switch (descriptor.control.kind) {
    case Kind::toggle: {
        auto *toggle = new SettingsSwitch(m_theme);
        connect(toggle, &SettingsSwitch::clicked, this, [this, descriptor](bool on) {
            if (!m_refreshing)
                setExplicitValue(AgentSettingValue(on), descriptor);
        });
        return toggle;
    }
    case Kind::text: {
        // Path kinds get the field with choose and reveal buttons. Both variants store on each
        // text change, so there is no separate commit step.
        if (descriptor.inputKind == AgentSettingInputKind::plain) {
            auto *field = new SettingsTextField(m_theme, descriptor.title);
            field->setMinimumWidth(220);
            field->setMaximumWidth(320);
            connect(field, &SettingsTextField::textChanged, this, [this, descriptor](const QString &text) {
                if (!m_refreshing)
                    setExplicitValue(AgentSettingValue(text), descriptor);
            });
            return field;
        }
        auto *path = new AgentSettingPathField(m_theme, descriptor.inputKind);
        path->setMinimumWidth(300);
        path->setMaximumWidth(430);
        connect(path, &AgentSettingPathField::textChanged, this, [this, descriptor](const QString &text) {
            if (!m_refreshing)
                setExplicitValue(AgentSettingValue(text), descriptor);
        });
        return path;
    }
    case Kind::integer: {
        auto *field = new SettingsTextField(m_theme, descriptor.title);
        field->lineEdit()->setAlignment(Qt::AlignRight);
        field->setFixedWidth(92);
        row.problem = editorLabel(
            m_theme, QString(), 12, QFont::Normal, [](const Theme &t) { return t.fixed(FixedColor::removalRed); },
            true);
        row.problem->setObjectName(QStringLiteral("problem"));
        row.problem->hide();
        // The label can be destroyed before the field while the row is torn down. The QPointer
        // becomes null then, and the handler skips it.
        QPointer<ThemedLabel> problem = row.problem;
        connect(field, &SettingsTextField::textChanged, this, [this, descriptor, problem](const QString &text) {
            if (m_refreshing)
                return;
            const std::optional<qint64> value = parseSettingInteger(text);
            // Blank text is neither a number nor an error. Typing "12x" shows the message, and
            // clearing the field hides it again; neither changes the stored value, so an earlier
            // 12 remains.
            const bool refused = !value && !isBlank(text);
            // The message is settled before the value is stored, because storing leads back to
            // refreshRow(), which looks at whether the message is visible.
            if (problem) {
                problem->setText(refused ? QStringLiteral("“%1” isn't a whole number, so it isn't stored. Type digits, "
                                                          "with an optional + or - in front.")
                                               .arg(text.trimmed())
                                         : QString());
                problem->setVisible(refused);
            }
            if (value)
                setExplicitValue(AgentSettingValue(*value), descriptor);
        });
        return field;
    }
    case Kind::multilineText: {
        auto *editor = new SettingsTextEditor(m_theme, QString(), 96);
        connect(editor, &SettingsTextEditor::textChanged, this, [this, descriptor](const QString &text) {
            if (!m_refreshing)
                setExplicitValue(AgentSettingValue(text), descriptor);
        });
        return editor;
    }
    case Kind::stringList: {
        auto *list = new AgentSettingListEditor(m_theme, descriptor.inputKind);
        connect(list, &AgentSettingListEditor::valuesChanged, this, [this, descriptor](const QStringList &values) {
            if (m_refreshing)
                return;
            // The same list is saved in two ways. Global permission rules belong to Claude's file;
            // in project scope, and for other lists, the normalized values go into m_settings.
            if (m_scope == AgentSettingsScopeSource::global && isClaudePermissionSetting(descriptor))
                writeClaudePermissionRules(values, descriptor);
            else
                setExplicitValue(AgentSettingValue(normalizedStringList(values)), descriptor);
        });
        return list;
    }
    case Kind::singleChoice: {
        QList<QVariant> options;
        // A choice without a default gets an extra first entry, an invalid QVariant shown as "Use
        // agent default". Options "a" and "b" then give three entries; with a default there are
        // just the two.
        const bool optional = !descriptor.defaultValue;
        if (optional)
            options.append(QVariant());
        for (const QString &option : descriptor.control.options)
            options.append(option);
        auto *picker = new SettingsMenuPicker(m_theme, options, options.value(0), [](const QVariant &v) {
            return v.isValid() ? v.toString() : QStringLiteral("Use agent default");
        });
        connect(picker, &SettingsMenuPicker::selectionChanged, this, [this, descriptor, optional](const QVariant &v) {
            if (m_refreshing)
                return;
            // Choosing "Use agent default" removes the stored key. Storing an empty string instead
            // would pass an override on to the launch settings.
            if (optional && (!v.isValid() || isBlank(v.toString())))
                resetSetting(descriptor);
            else
                setExplicitValue(AgentSettingValue(v.toString()), descriptor);
        });
        return picker;
    }
    }
    // Reached only by a kind outside the enumerators. An empty widget still gives the holder
    // something to contain, and refreshRow() matches it to none of its control types.
    return new QWidget;
}

QWidget *AgentSettingsEditorView::advancedOverrideCard()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(editorLabel(m_theme, QStringLiteral("Advanced Override"), 13, QFont::Normal));
    m_advancedDetail = editorLabel(m_theme, QString(), 12, QFont::Normal, secondary, true);
    titles->addWidget(m_advancedDetail);
    header->addLayout(titles, 1);
    // The button and the source line below exist in project scope only, so refreshAdvanced() tests
    // each pointer before using it.
    if (m_scope == AgentSettingsScopeSource::project) {
        m_advancedButton = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Override"));
        m_advancedButton->setObjectName(QStringLiteral("advancedOverrideButton"));
        connect(m_advancedButton, &QPushButton::clicked, this, &AgentSettingsEditorView::overrideOrResetAdvanced);
        header->addWidget(m_advancedButton, 0, Qt::AlignTop);
    }
    column->addLayout(header);
    if (m_scope == AgentSettingsScopeSource::project) {
        m_advancedSource = editorLabel(m_theme, QString(), 12, QFont::Normal, secondary);
        m_advancedSource->setObjectName(QStringLiteral("advancedOverrideSource"));
        column->addWidget(m_advancedSource);
    }
    m_advancedEditor = new SettingsTextEditor(m_theme, QString(), 100);
    m_advancedEditor->setObjectName(QStringLiteral("advancedOverride"));
    connect(m_advancedEditor, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            setAdvancedOverride(text);
    });
    // The editor's parent must be this holder and nothing else: refreshAdvanced() enables and dims
    // the editor through parentWidget().
    column->addWidget(new DimmingHolder(m_advancedEditor));
    return paddedCard(m_theme, content);
}

// Leaves the block container empty. refreshPreview() fills it, and replaces its contents when the
// launch preview changes.
QWidget *AgentSettingsEditorView::launchPreviewCard()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(editorLabel(m_theme, QStringLiteral("Effective Launch Preview"), 13, QFont::Normal));
    m_previewBlocks = new QWidget;
    m_previewLayout = new QVBoxLayout(m_previewBlocks);
    m_previewLayout->setContentsMargins(0, 0, 0, 0);
    m_previewLayout->setSpacing(12);
    column->addWidget(m_previewBlocks);
    return paddedCard(m_theme, content);
}

// Brings the controls in line with the model without storing anything. Calls must not be nested,
// since the inner one would clear m_refreshing while the outer one is still filling controls; the
// handlers prevent that by returning early while the flag is set.
void AgentSettingsEditorView::refresh()
{
    m_refreshing = true;
    m_docs->setVisible(documentationUrls().value(m_provider).isValid());
    for (const AgentSettingDescriptor &descriptor : std::as_const(m_rowDescriptors)) {
        auto found = m_rows.find(descriptor.id());
        if (found != m_rows.end())
            refreshRow(descriptor, *found);
    }
    refreshAdvanced();
    refreshPreview();
    m_refreshing = false;
}

void AgentSettingsEditorView::refreshRow(const AgentSettingDescriptor &descriptor, Row &row)
{
    const bool overridden = isOverridden(descriptor);
    const bool disabled = isControlDisabled(descriptor, overridden);
    if (row.control)
        row.control->setEnabled(!disabled);
    const AgentSettingValue effective = effectiveValue(descriptor);
    // Item 0 of the holder's layout is the control that makeControl() returned. The casts below
    // find its type, so a new kind of control needs a branch here as well, or it will never show
    // its value.
    QWidget *control = row.control ? row.control->layout()->itemAt(0)->widget() : nullptr;
    const bool permissionGlobal = m_scope == AgentSettingsScopeSource::global && isClaudePermissionSetting(descriptor);
    if (auto *toggle = qobject_cast<SettingsSwitch *>(control)) {
        toggle->setOn(effective.asBool() ? *effective.asBool() : false);
    } else if (auto *path = qobject_cast<AgentSettingPathField *>(control)) {
        path->setText(effective.asString() ? *effective.asString() : QString());
    } else if (auto *field = qobject_cast<SettingsTextField *>(control)) {
        QString shown;
        if (descriptor.control.kind == Kind::integer) {
            shown = effective.asInt() ? QString::number(*effective.asInt()) : QString();
            // What the user is typing stays, even when it reads differently ("+7", " 7 ").
            const std::optional<qint64> typed = parseSettingInteger(field->text());
            // Suppose the setting is 7: an unfocused field with "+7" keeps its text because both
            // read as 7, while one with "12" and no message is set to "7". A focused field is left
            // alone whatever it holds.
            if (field->lineEdit()->hasFocus() || (typed && effective.asInt() && *typed == *effective.asInt()) ||
                (row.problem && row.problem->isVisible()))
                shown = field->text();
        } else {
            shown = effective.asString() ? *effective.asString() : QString();
        }
        // Typing leads back here on each stored change. Writing equal text again could move the
        // caret, so it is skipped.
        if (field->text() != shown)
            field->setText(shown);
    } else if (auto *editor = qobject_cast<SettingsTextEditor *>(control)) {
        const QString shown = effective.asString() ? *effective.asString() : QString();
        if (editor->text() != shown)
            editor->setText(shown);
    } else if (auto *list = qobject_cast<AgentSettingListEditor *>(control)) {
        QStringList shown;
        // In global scope these rules live in Claude's file, so the snapshot is shown and not the
        // resolved value. A list missing from the file appears empty.
        if (permissionGlobal) {
            const auto &rules = descriptor.key == QLatin1String("permissionAllow") ? m_snapshot.allow : m_snapshot.deny;
            shown = normalizedStringList(rules.value_or(QStringList()));
        } else if (effective.asStringList()) {
            shown = normalizedStringList(*effective.asStringList());
        }
        // The list editor compares this with its own draft, so blank rows the user is still
        // filling in survive the refresh.
        list->setValues(shown);
    } else if (auto *picker = qobject_cast<SettingsMenuPicker *>(control)) {
        // Left invalid, this selects "Use agent default".
        QVariant selection;
        if (descriptor.defaultValue) {
            selection = effective.asString() ? *effective.asString() : QString();
        } else if (!(m_pending.contains(descriptor.id()) && !explicitValue(descriptor))) {
            for (const ResolvedAgentSetting &resolved : resolvedSettings()) {
                if (resolved.descriptor.id() == descriptor.id() && resolved.value && resolved.value->asString())
                    selection = *resolved.value->asString();
            }
        }
        picker->setSelection(selection);
    }
    // settingRow() creates the source label, badge and button together, so testing the label is
    // enough for all three.
    if (row.source) {
        row.source->setText(sourceText(descriptor));
        row.badge->setVisible(!overridden);
        row.button->setText(overridden ? QStringLiteral("Reset") : QStringLiteral("Customize"));
    }
    if (row.status) {
        row.status->setText(claudePermissionStatusText());
        const bool failed = m_snapshot.errorDescription.has_value();
        // The role is a function of the theme and not a fixed colour, so the label can work out
        // its colour again when the theme changes.
        row.status->setColorRole(
            failed ? ThemedLabel::ColorRole([](const Theme &t) { return t.fixed(FixedColor::removalRed); })
                   : ThemedLabel::ColorRole([](const Theme &t) { return t.textTertiary(); }));
    }
}

void AgentSettingsEditorView::refreshAdvanced()
{
    m_advancedDetail->setText(QStringLiteral("Use this for provider keys that are not modeled yet. ") +
                              (m_provider == AgentSettingsProvider::codex
                                   ? QStringLiteral("Advanced override key=value lines")
                                   : QStringLiteral("Advanced override JSON object")) +
                              u'.');
    const QString own = providerSettings().advancedOverride;
    const bool project = m_scope == AgentSettingsScopeSource::project;
    // The global layer always owns its text, even an empty one. A project owns it only once it
    // isn't blank; until then the editor shows the global text, disabled.
    const bool hasOwn = !project || !isBlank(own);
    if (m_advancedButton)
        m_advancedButton->setText(hasOwn ? QStringLiteral("Reset") : QStringLiteral("Override"));
    if (m_advancedSource)
        m_advancedSource->setText(QStringLiteral("Source: ") +
                                  (hasOwn ? QStringLiteral("Project") : advancedOverrideSource()));
    const QString shown = project && isBlank(own) ? inheritedAdvancedOverride() : own;
    // Text under the user's cursor isn't replaced. A change from outside that arrives while the
    // editor has focus is shown by a later refresh.
    if (m_advancedEditor->text() != shown && !m_advancedEditor->isFocused())
        m_advancedEditor->setText(shown);
    m_advancedEditor->parentWidget()->setEnabled(hasOwn);
}

void AgentSettingsEditorView::refreshPreview()
{
    const AgentLaunchPreview preview = launchPreparation().preview;
    // The command block is always there, while the environment block is left out when it has no
    // lines. The list is therefore never empty, so the first call differs from the empty
    // m_previewShown and builds the widgets.
    QList<std::pair<QString, QString>> blocks{{QStringLiteral("Command"), preview.commandLine}};
    if (!preview.environmentLines.isEmpty())
        blocks.append({QStringLiteral("Environment"), preview.environmentLines.join(u'\n')});
    for (const GeneratedFile &file : preview.generatedFiles)
        blocks.append({file.relativePath, file.contents});
    // Refreshes run on each keystroke, but often the preview stays the same. Keeping the widgets
    // then also keeps a selection the user has made in order to copy text.
    if (blocks == m_previewShown)
        return;
    m_previewShown = blocks;
    while (QLayoutItem *item = m_previewLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() frees the old block only back in the event loop. Until then it would
            // still be drawn over the new ones if it weren't hidden.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const auto &[name, text] : blocks) {
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("previewBlock"));
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(editorLabel(m_theme, name, 12, QFont::DemiBold, secondary));
        column->addWidget(new PreviewValue(m_theme, text));
        m_previewLayout->addWidget(block);
    }
}

} // namespace bramblet

namespace bramblet {

// Ties the editor to the store in both directions. An edit goes to the store, whose change signal
// brings the same value back, and setSettings() stops there because nothing differs. A change made
// elsewhere takes the second connection alone and refreshes the view without being written again.
AgentSettingsEditorView *makeAgentDefaultsEditor(AppState &state, Theme &theme, QWidget *parent)
{
    AgentSettingsEditorView::Options options;
    options.title = QStringLiteral("Defaults");
    options.subtitle = QStringLiteral("How agent sessions start unless a project sets its own values.");
    SettingsStore &store = settingsStoreOf(state);
    options.settings = store.settings().agentLaunchDefaults;
    options.globalDefaults = options.settings;
    options.scope = AgentSettingsScopeSource::global;
    auto *editor = new AgentSettingsEditorView(theme, std::move(options), parent);
    // The store is the context object, so the connection ends when either side is destroyed and
    // the captured reference isn't used after that.
    QObject::connect(editor, &AgentSettingsEditorView::settingsChanged, &store,
                     [&store](const AgentLaunchSettings &value) {
                         // The settings are fetched afresh for each edit and only one member is
                         // replaced. A copy taken once at the start would undo changes made to
                         // other settings since then.
                         Configuration::Settings settings = store.settings();
                         settings.agentLaunchDefaults = value;
                         store.updateSettings(settings);
                     });
    QObject::connect(&store, &SettingsStore::settingsChanged, editor, [editor, &store] {
        // In global scope both layers are the same value, so they are updated together, as they
        // were set at construction.
        editor->setSettings(store.settings().agentLaunchDefaults);
        editor->setGlobalDefaults(store.settings().agentLaunchDefaults);
    });
    return editor;
}

} // namespace bramblet

namespace bramblet {

// Copies both layers into the editor and connects it to no store. Saving is left to onChange, and
// later changes to either layer show up only if the caller passes them to setSettings() or
// setGlobalDefaults().
AgentSettingsEditorView *makeProjectAgentSettingsEditor(Theme &theme, const AgentLaunchSettings &overrides,
                                                        const AgentLaunchSettings &globalDefaults,
                                                        std::function<void(const AgentLaunchSettings &)> onChange,
                                                        QWidget *parent)
{
    AgentSettingsEditorView::Options options;
    options.title = QStringLiteral("Agent Settings");
    options.subtitle = QStringLiteral("How agent sessions start from this service. Values set here take priority "
                                      "over the global settings.");
    options.settings = overrides;
    options.globalDefaults = globalDefaults;
    options.scope = AgentSettingsScopeSource::project;
    auto *editor = new AgentSettingsEditorView(theme, std::move(options), parent);
    // The editor is sender and context at once, so the callback lives exactly as long as the
    // editor. Whatever it captures by reference has to last that long. An empty callback is
    // accepted, and edits then stay in the editor.
    QObject::connect(editor, &AgentSettingsEditorView::settingsChanged, editor,
                     [onChange = std::move(onChange)](const AgentLaunchSettings &value) {
                         if (onChange)
                             onChange(value);
                     });
    return editor;
}

} // namespace bramblet
