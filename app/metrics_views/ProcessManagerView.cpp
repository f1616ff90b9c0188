/*
 * Builds the process window from stacked sections and keeps them in step with one set of state:
 * the controls, the snapshot made from them, the selection and the pids being ended. A changed
 * control, or an inspector signal with new entries, leads to rebuildSnapshot, which makes a new
 * snapshot and calls showState; a mere selection calls showState directly. showState copies the
 * whole state into labels, charts, table and details panel, so it needs the widgets the
 * constructor makes. Clicks in the table come back through callbacks, and a termination runs as a
 * coroutine whose result arrives later as a status message.
 */
#include "metrics_views/ProcessManagerView.h"

#include "metrics_views/ProcessHistoryChart.h"
#include "metrics_views/ProcessTableView.h"
#include "model/ConfirmationRequest.h"
#include "processes/ProcessInspector.h"
#include "ui/ChromeIconButton.h"
#include "ui/ConfirmationPanel.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsCard.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsTextField.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <utility>

namespace bramblet {

namespace {

// Takes six hex digits without a leading '#'. The colour does not follow the theme, so a caller
// that needs two shades picks the text by Theme::isLight().
QColor fixedHex(const char *text)
{
    return Theme::toColor(HexColor::fromHex(QString::fromLatin1(text)));
}

// Wraps a Theme getter in a function that takes the theme as its argument, so the label holds a
// way to ask for the colour and not one fixed colour.
ThemedLabel::ColorRole roleOf(QColor (Theme::*slot)() const)
{
    return [slot](const Theme &theme) { return (theme.*slot)(); };
}

// A 1-pixel line in the theme's hairline colour.
QWidget *hairlineRow(Theme &theme)
{
    // Created without a parent; the layout it is added to gives it one and with that its owner.
    auto *line = new ThemeFill(theme, [](const Theme &t) { return t.hairline(); });
    line->setFixedHeight(1);
    return line;
}

// The rounded card of the list and the summary tiles.
class ProcessCard : public QWidget {
public:
    explicit ProcessCard(Theme &theme, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_theme(theme)
    {
        // qOverload<> picks the update() without arguments out of QWidget's overloads. With the
        // card as context object, the connection ends when the card is destroyed.
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colours are read from the theme at each paint, which is why a theme change needs no
        // more than a repaint.
        QColor fill = m_theme.control();
        fill.setAlphaF(float(SettingsCard::fillOpacity));
        paintRoundedFrame(painter, QRectF(rect()), SettingsCard::cornerRadius, fill, m_theme.hairline());
    }

private:
    // Held by reference: the theme must outlive the card.
    Theme &m_theme;
};

// Lists the enum's cases as plain ints inside QVariant. The pickers' current values and the values
// their signals deliver use the same int form, so the three can be compared and cast back.
template<typename E>
QList<QVariant> enumOptions()
{
    QList<QVariant> options;
    for (E value : enumCases<E>())
        options << QVariant::fromValue(int(value));
    return options;
}

// The reverse of enumOptions: casts the int back to E and looks up its text. The option must come
// from enumOptions<E>(), since the int alone does not tell which enum it belongs to.
template<typename E>
QString enumTitle(const QVariant &option)
{
    return enumText(E(option.toInt()));
}

} // namespace

ProcessManagerView::ProcessManagerView(ProcessInspector &inspector, Theme &theme, Services services, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_inspector(inspector)
    , m_theme(theme)
    , m_services(std::move(services))
{
    // The order of the calls below is the order of the sections from top to bottom. Each make
    // function also fills the member pointers that showState writes through, so all of them must
    // run before the first showState.
    setMinimumSize(1040, 560);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeHeader());
    root->addWidget(hairlineRow(theme));
    root->addWidget(makeChartsRow());
    root->addWidget(hairlineRow(theme));
    root->addWidget(makeFilterBar());
    root->addWidget(hairlineRow(theme));
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(1, 0, 1, 0);
    listLayout->addWidget(makeListCard());
    // Stretch 1 here and none on the other sections: spare height goes to the list.
    root->addWidget(list, 1);
    auto *details = new QWidget;
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(1, 8, 1, 12);
    detailsLayout->addWidget(makeDetails());
    root->addWidget(details);
    m_error = new ThemedLabel(theme, QString(), systemFont(12),
                              [](const Theme &t) { return fixedHex(t.isLight() ? "B91C1C" : "F87171"); });
    m_error->setContentsMargins(16, 0, 16, 8);
    root->addWidget(m_error);
    // The inspector also signals when the entries are the same, for instance with a new sample
    // time or error. Comparing with the last list saves rebuilding the snapshot then, while
    // showState still brings the texts and charts up to date.
    connect(&inspector, &ProcessInspector::changed, this, [this] {
        if (m_inspector.entries() != m_lastEntries)
            handleEntriesChange();
        showState();
    });
    // Remembers the entries without making a snapshot from them; handleAppear does that when the
    // view is first shown.
    m_lastEntries = inspector.entries();
    showState();
}

// A view destroyed while still shown puts the sampling interval back itself, because hideEvent of
// this class can no longer be reached once its destructor has finished. The inspector must
// therefore outlive the view.
ProcessManagerView::~ProcessManagerView()
{
    if (m_onScreen)
        handleDisappear();
}

// Falls back to the system clock when no clock was supplied, so callers need not test the
// callback.
QDateTime ProcessManagerView::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

// ---- Sections

QWidget *ProcessManagerView::makeHeader()
{
    auto *header = new ThemeFill(m_theme, [](const Theme &t) { return t.paneHeader(); });
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 28, 16, 8);
    row->setSpacing(14);
    auto *title = new QVBoxLayout;
    title->setSpacing(3);
    title->addWidget(new ThemedLabel(m_theme, QStringLiteral("Process Manager"), systemFont(13, QFont::DemiBold),
                                     roleOf(&Theme::textStrong)));
    m_counts = new ThemedLabel(m_theme, QString(), systemFont(12), roleOf(&Theme::textTertiary));
    title->addWidget(m_counts);
    row->addLayout(title);
    row->addStretch(1);
    row->addSpacing(12);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // This order must match tiles(): showState pairs the labels and the values by index, so
    // swapping names here alone would put the memory figure under CPU.
    for (const char *name : {"CPU", "Memory", "Orphans"}) {
        auto *tile = new ProcessCard(m_theme);
        auto *tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(10, 6, 10, 6);
        tileLayout->setSpacing(2);
        auto *tileTitle = new ThemedLabel(m_theme, QString::fromLatin1(name), systemFont(10, QFont::Medium),
                                          roleOf(&Theme::textTertiary));
        auto *value = new ThemedLabel(m_theme, QString(), systemFont(12, QFont::DemiBold), roleOf(&Theme::textStrong));
        tileLayout->addWidget(tileTitle);
        tileLayout->addWidget(value);
        // Keeps both labels of the tile; showState writes to the second one, and the title stays
        // as set here.
        m_tileLabels.append(std::pair{tileTitle, value});
        tiles->addWidget(tile);
    }
    row->addLayout(tiles);
    auto *refresh = new QHBoxLayout;
    refresh->setSpacing(8);
    m_updated = new ThemedLabel(m_theme, QString(), systemFont(12), roleOf(&Theme::textTertiary));
    refresh->addWidget(m_updated);
    QPushButton *button = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Refresh"));
    button->setIcon(
        QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.clockwise"), 14, m_theme.text(), devicePixelRatioF())));
    connect(button, &QPushButton::clicked, this, &ProcessManagerView::refreshNow);
    refresh->addWidget(button);
    row->addLayout(refresh);
    auto *close = new ChromeIconButton(m_theme, QStringLiteral("xmark"), QStringLiteral("Close"));
    connect(close, &ChromeIconButton::clicked, this, &ProcessManagerView::closeRequested);
    row->addWidget(close);
    return header;
}

QWidget *ProcessManagerView::makeChartsRow()
{
    auto *charts = new QWidget;
    auto *row = new QHBoxLayout(charts);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(12);
    for (ProcessHistoryChart::Series series : {ProcessHistoryChart::Series::cpu, ProcessHistoryChart::Series::memory,
                                               ProcessHistoryChart::Series::orphans}) {
        auto *chart = new ProcessHistoryChart(m_theme, series);
        // Kept so that showState can hand the inspector's history to each chart.
        m_charts << chart;
        row->addWidget(chart, 1);
    }
    // 150 pixels for the charts plus the row's 4 pixel margins at top and bottom, 158 in all. A
    // change of those margins has to be carried over here.
    charts->setFixedHeight(150 + 8);
    return charts;
}

QWidget *ProcessManagerView::makeFilterBar()
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    // The picker starts from m_controls and reports to setDisplayMode, which writes the choice
    // back into the picker. The equality test at the top of the setter stops that round trip.
    // Scope, kind and search work the same way.
    auto *view = m_viewPicker =
        new SettingsSegmentedPicker(m_theme, enumOptions<ProcessManagerDisplayMode>(), int(m_controls.displayMode),
                                    enumTitle<ProcessManagerDisplayMode>);
    view->setToolTip(QStringLiteral("View"));
    connect(view, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { setDisplayMode(ProcessManagerDisplayMode(v.toInt())); });
    auto *scope = m_scopePicker =
        new SettingsSegmentedPicker(m_theme, enumOptions<ProcessOwnershipFilter>(), int(m_controls.ownershipFilter),
                                    enumTitle<ProcessOwnershipFilter>);
    scope->setToolTip(QStringLiteral("Scope"));
    connect(scope, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { setOwnershipFilter(ProcessOwnershipFilter(v.toInt())); });
    auto *kind = m_kindPicker = new SettingsMenuPicker(
        m_theme, enumOptions<ProcessKindFilter>(), int(m_controls.kindFilter),
        [](const QVariant &v) { return QStringLiteral("Kind: ") + enumTitle<ProcessKindFilter>(v); });
    connect(kind, &SettingsMenuPicker::selectionChanged, this,
            [this](const QVariant &v) { setKindFilter(ProcessKindFilter(v.toInt())); });
    auto *search = m_search = new SettingsTextField(m_theme, QStringLiteral("Search PID, project, command, defunct..."),
                                                    m_controls.searchQuery);
    search->setMinimumWidth(300);
    search->setMaximumWidth(460);
    search->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(search, &SettingsTextField::textChanged, this, &ProcessManagerView::setSearchQuery);
    row->addWidget(view);
    row->addWidget(scope);
    row->addWidget(kind);
    row->addWidget(search, 1);
    row->addStretch(1);
    m_status = new ThemedLabel(m_theme, QString(), systemFont(12), roleOf(&Theme::textSecondary));
    // Ignored keeps the width of a long message out of the layout's sums, so a termination result
    // cannot widen the window.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->hide();
    row->addWidget(m_status, 1);
    return bar;
}

QWidget *ProcessManagerView::makeListCard()
{
    auto *card = new ProcessCard(m_theme);
    card->setMinimumHeight(260);
    auto *column = new QVBoxLayout(card);
    // Leaves one pixel on each side, so the header and the rows do not cover the frame that the
    // card paints along its edge.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    m_header = new ProcessTableHeader(m_theme);
    m_header->setFixedHeight(m_header->sizeHint().height());
    // The header keeps its own copy of column and direction for the arrow. It has to be told here
    // and again in selectSortColumn.
    m_header->setSort(m_controls.sortColumn, m_controls.sortDirection);
    connect(m_header, &ProcessTableHeader::sortColumnChosen, this, &ProcessManagerView::selectSortColumn);
    column->addWidget(m_header);
    column->addWidget(hairlineRow(m_theme));
    // The table changes no state by itself: a click calls one of these, the view updates its
    // members, and showState sends the result back through setState.
    ProcessTableView::Actions actions;
    actions.selectProcess = [this](const ProcessInspectorEntry &e) { selectProcess(e); };
    actions.selectGroup = [this](const ProcessGroup &g) { selectGroup(g); };
    actions.toggleGroup = [this](const ProcessGroup &g) { toggleGroupExpansion(g); };
    actions.act = [this](const ProcessInspectorEntry &e) { actOn(e); };
    actions.keepRunning = [this](const ProcessInspectorEntry &e) { keepDeviceRunning(e); };
    m_table = new ProcessTableView(m_theme, std::move(actions));
    // When the table's scroll bar takes room from the rows, the header gives up the same width;
    // otherwise the titles would no longer stand over their columns.
    connect(m_table, &ProcessTableView::scrollBarWidthChanged, m_header, &ProcessTableHeader::setTrailingInset);
    column->addWidget(m_table, 1);
    return card;
}

QWidget *ProcessManagerView::makeDetails()
{
    auto *card = new ProcessCard(m_theme);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    m_detailsHeader =
        new ThemedLabel(m_theme, QString(), systemFont(10, QFont::DemiBold, true), roleOf(&Theme::textTertiary));
    // showDetails puts coloured spans into this label, so text from a process or project has to be
    // escaped before it goes in.
    m_detailsHeader->setTextFormat(Qt::RichText);
    m_detailsLine =
        new ThemedLabel(m_theme, QString(), systemFont(11, QFont::Normal, true), roleOf(&Theme::textSecondary));
    m_detailsCommand = new ThemedLabel(m_theme, QString(), systemFont(11, QFont::Normal, true), roleOf(&Theme::text));
    m_detailsCommand->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A command line may contain angle brackets. Plain text shows them as they are, where the
    // label's automatic detection could take them for markup.
    m_detailsCommand->setTextFormat(Qt::PlainText);
    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setWidget(m_detailsCommand);
    // The card shows through: the scroll area would fill both with the window colour.
    m_detailsCommand->setAutoFillBackground(false);
    scroller->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    // One line of text plus 2 pixels: a long command does not make the panel taller. Both scroll
    // bars are off, so none covers that line.
    scroller->setFixedHeight(QFontMetrics(m_detailsCommand->font()).height() + 2);
    column->addWidget(m_detailsHeader);
    column->addWidget(m_detailsLine);
    column->addWidget(scroller);
    m_details = card;
    // Starts hidden, as nothing is selected yet; showDetails shows and hides it from then on.
    card->hide();
    return card;
}

// ---- State

void ProcessManagerView::rebuildSnapshot()
{
    // Fetched first because the snapshot is built with it. The member is kept since showState
    // passes the same table on, so rows and labels rest on one set of services.
    m_serviceTable = m_services.services ? m_services.services() : ProcessListServices();
    m_snapshot = ProcessListModel::makeContentSnapshot(m_inspector.entries(), m_controls, m_serviceTable);
    showState();
}

// Drops a selection whose process or group has gone. The two checks stand on either side of the
// rebuild because the pid is looked up in the raw entries, while groups exist only in the new
// snapshot.
void ProcessManagerView::handleEntriesChange()
{
    m_lastEntries = m_inspector.entries();
    // Looks through all entries and not just the visible rows: a selected process that the filter
    // hides stays selected, but when pid 4312 has left the list the selection is cleared.
    if (m_selectedPid &&
        std::none_of(m_lastEntries.cbegin(), m_lastEntries.cend(),
                     [&](const ProcessInspectorEntry &e) { return e.pid == *m_selectedPid; }))
        m_selectedPid.reset();
    rebuildSnapshot();
    if (m_selectedGroupId &&
        std::none_of(m_snapshot.groups.cbegin(), m_snapshot.groups.cend(),
                     [&](const ProcessGroup &g) { return g.id == *m_selectedGroupId; }))
        m_selectedGroupId.reset();
    // rebuildSnapshot has already shown the state, but with the old group selection; this call
    // shows it after the check above.
    showState();
}

void ProcessManagerView::setDisplayMode(ProcessManagerDisplayMode mode)
{
    // Setting the current mode again does nothing, which also ends the echo when setSelection
    // below makes the picker report the same value.
    if (m_controls.displayMode == mode)
        return;
    m_controls.displayMode = mode;
    m_viewPicker->setSelection(int(mode));
    rebuildSnapshot();
}

void ProcessManagerView::setOwnershipFilter(ProcessOwnershipFilter filter)
{
    if (m_controls.ownershipFilter == filter)
        return;
    m_controls.ownershipFilter = filter;
    m_scopePicker->setSelection(int(filter));
    rebuildSnapshot();
}

void ProcessManagerView::setKindFilter(ProcessKindFilter filter)
{
    if (m_controls.kindFilter == filter)
        return;
    m_controls.kindFilter = filter;
    m_kindPicker->setSelection(int(filter));
    rebuildSnapshot();
}

void ProcessManagerView::setSearchQuery(const QString &query)
{
    if (m_controls.searchQuery == query)
        return;
    // Stored before the field is written, so a textChanged caused by setText finds an equal query
    // and returns at once.
    m_controls.searchQuery = query;
    // While the user types, the field already holds the query and is left alone. It differs when
    // the query was set from code.
    if (m_search->text() != query)
        m_search->setText(query);
    rebuildSnapshot();
}

void ProcessManagerView::selectSortColumn(ProcessSortColumn column)
{
    // The model decides which column and direction follow from the click and writes them into
    // m_controls; the header is then given the outcome, not the clicked column.
    ProcessListModel::selectSortColumn(m_controls, column);
    m_header->setSort(m_controls.sortColumn, m_controls.sortDirection);
    rebuildSnapshot();
}

void ProcessManagerView::selectProcess(const ProcessInspectorEntry &entry)
{
    // At most one of the two selections is set. Each select function clears the other first, and
    // showDetails relies on that to describe the right thing.
    m_selectedGroupId.reset();
    m_selectedPid = entry.pid;
    showState();
}

void ProcessManagerView::selectGroup(const ProcessGroup &group)
{
    m_selectedPid.reset();
    m_selectedGroupId = group.id;
    showState();
}

void ProcessManagerView::toggleGroupExpansion(const ProcessGroup &group)
{
    // QSet::remove returns true when the id was present, so one call both tests for an expanded
    // group and collapses it.
    if (m_controls.expandedGroupIds.remove(group.id)) {
        // A selected worker that is now hidden hands the selection to its group.
        if (m_selectedPid &&
            std::any_of(group.childEntries.cbegin(), group.childEntries.cend(),
                        [&](const ProcessInspectorEntry &c) { return c.pid == *m_selectedPid; })) {
            m_selectedPid.reset();
            m_selectedGroupId = group.id;
        }
    } else {
        // The id was not in the set, so the group was collapsed and now opens. The selection can
        // stay, as no row disappears.
        m_controls.expandedGroupIds.insert(group.id);
    }
    rebuildSnapshot();
}

void ProcessManagerView::actOn(const ProcessInspectorEntry &entry)
{
    // The table tests the same two conditions before it calls, but this method is public and tests
    // them again, so a second request for a pid already being ended is dropped.
    if (!entry.isKillAllowed || m_terminatingPids.contains(entry.pid))
        return;
    // Both conditions must hold for a question: a suspected orphan of another kind, such as an MCP
    // process, is ended straight away, and so is an agent that the program started.
    if (entry.ownership != ProcessOwnership::suspectedOrphan || entry.kind != ProcessKind::agentCli) {
        terminateEntry(entry);
        return;
    }
    // Set before the question is put, since ask may answer before it returns and the answer takes
    // the entry from here.
    m_orphanConfirmEntry = entry;
    auto answer = [this](std::optional<int> index) {
        // Taking the entry out empties the member first, so a second answer to the same question
        // finds nothing to end.
        const std::optional<ProcessInspectorEntry> pending = std::exchange(m_orphanConfirmEntry, std::nullopt);
        // 1 is the position of Terminate in the request's buttons. Cancel gives 0 and a closed
        // question gives no index; neither equals 1, so both leave the process running.
        if (index == 1 && pending)
            terminateEntry(*pending);
    };
    const ConfirmationRequest request = orphanConfirmRequest(entry);
    if (m_services.ask) {
        m_services.ask(request, answer);
        return;
    }
    auto *panel = new ConfirmationPanel(request, m_theme);
    // The sheet may be answered after the view has gone. answer holds a bare this, so the QPointer
    // is checked before it is called.
    panel->beginSheet(window(), [self = QPointer<ProcessManagerView>(this), answer](std::optional<int> index, bool) {
        if (self)
            answer(index);
    });
}

ConfirmationRequest ProcessManagerView::orphanConfirmRequest(const ProcessInspectorEntry &entry)
{
    ConfirmationRequest request;
    request.title = QStringLiteral("Terminate agent?");
    request.message = QStringLiteral("This agent is running in ") +
        entry.workingDirectory.value_or(QStringLiteral("an unknown directory")) +
        QStringLiteral(" but was not started by Bramblet.");
    // The order matters: actOn takes index 1 as the consent to terminate.
    request.buttons = {{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
                       {QStringLiteral("Terminate"), ConfirmationButton::Role::destructive, {}}};
    return request;
}

void ProcessManagerView::terminateEntry(const ProcessInspectorEntry &entry)
{
    // Copied because the callback below runs later, when the caller's entry may no longer exist.
    const std::int32_t pid = entry.pid;
    // Marked before showState, so the row shows its spinner and refuses further clicks while the
    // termination is under way.
    m_terminatingPids.insert(pid);
    showState();
    // With this as context, QCoro drops the callback if the view is destroyed first. On completion
    // the pid is unmarked whatever the outcome, and the message reads like "PID 4312: ..." with
    // the inspector's text.
    QCoro::connect(m_inspector.terminate(entry), this, [this, pid](const std::pair<TerminateOutcome, QString> &result) {
        m_terminatingPids.remove(pid);
        m_statusMessage = QStringLiteral("PID %1: %2").arg(pid).arg(result.second);
        showState();
    });
}

void ProcessManagerView::keepDeviceRunning(const ProcessInspectorEntry &entry)
{
    // Rows without a device have no lifetime to release, so the call ends before any sampling.
    if (!entry.device)
        return;
    if (m_services.keepDeviceRunning)
        m_services.keepDeviceRunning(entry);
    // The next sample lists the device as no longer ours: no Keep Running, no shut-down notice.
    refreshNow();
}

void ProcessManagerView::refreshNow()
{
    // The empty callback is deliberate: the window learns about new data from
    // ProcessInspector::changed, not from the end of this task.
    QCoro::connect(m_inspector.refresh(), this, [] {});
}

void ProcessManagerView::handleAppear()
{
    // Set first, so that a show event arriving later does not count the use a second time.
    m_onScreen = true;
    if (m_services.featureUsed)
        m_services.featureUsed();
    m_inspector.setSamplingInterval(std::chrono::seconds(2));
    // Shows what the inspector already has, so the table is filled while the refresh requested
    // next is still running.
    rebuildSnapshot();
    refreshNow();
}

void ProcessManagerView::handleDisappear()
{
    m_onScreen = false;
    m_inspector.setSamplingInterval(std::chrono::seconds(10));
}

void ProcessManagerView::showEvent(QShowEvent *event)
{
    ThemeFill::showEvent(event);
    // The flag pairs each appearance with one disappearance, also when handleAppear was called
    // directly before the event came.
    if (!m_onScreen)
        handleAppear();
}

void ProcessManagerView::hideEvent(QHideEvent *event)
{
    ThemeFill::hideEvent(event);
    if (m_onScreen)
        handleDisappear();
}

// ---- Texts

QString ProcessManagerView::countsText() const
{
    return QStringLiteral("%1 visible \u2022 %2 orphan candidates")
        .arg(m_snapshot.visibleCount)
        .arg(m_snapshot.orphanCountVisible);
}

QString ProcessManagerView::updatedText() const
{
    // The time is empty until the inspector has sampled once. Otherwise it is converted to local
    // time and written in the user's locale.
    const std::optional<QDateTime> sampled = m_inspector.sampledAt();
    if (!sampled)
        return QStringLiteral("No samples yet");
    return QStringLiteral("Updated ") + QLocale().toString(sampled->toLocalTime().time(), QLocale::LongFormat);
}

QList<std::pair<QString, QString>> ProcessManagerView::tiles() const
{
    // asprintf writes a decimal point whatever the locale: 12.34 becomes "12.3". The orphan figure
    // is the one countsText uses, so tile and header line agree.
    return {{QStringLiteral("CPU"), QString::asprintf("%.1f", m_snapshot.totalCPU)},
            {QStringLiteral("Memory"), ProcessListModel::memoryText(m_snapshot.totalRSS)},
            {QStringLiteral("Orphans"), QString::number(m_snapshot.orphanCountVisible)}};
}

std::optional<ProcessGroup> ProcessManagerView::selectedGroup() const
{
    // The group id is not cleared when the display mode changes, so it is ignored here outside
    // grouped mode and counts again after switching back.
    if (m_controls.displayMode != ProcessManagerDisplayMode::grouped || !m_selectedGroupId)
        return std::nullopt;
    for (const ProcessGroup &group : m_snapshot.groups)
        if (group.id == *m_selectedGroupId)
            return group;
    return std::nullopt;
}

std::optional<ProcessInspectorEntry> ProcessManagerView::selectedEntry() const
{
    if (!m_selectedPid)
        return std::nullopt;
    // Searches the inspector's entries and not the visible rows, so the details of a selected
    // process stay open while a filter hides its row.
    for (const ProcessInspectorEntry &entry : m_inspector.entries())
        if (entry.pid == *m_selectedPid)
            return entry;
    return std::nullopt;
}

// Words the reason by kind; kinds without a text of their own get the general one after the
// switch.
QString ProcessManagerView::orphanExplanation(const ProcessInspectorEntry &entry)
{
    switch (entry.kind) {
    case ProcessKind::cefHelper:
        return QStringLiteral("Chromium helper is detached from the current app process tree. Verify browser session "
                              "teardown and helper cleanup paths.");
    case ProcessKind::mcp:
        return QStringLiteral("MCP process is detached from the current app process tree. This usually indicates "
                              "stale child processes from an earlier run.");
    case ProcessKind::agentCli:
        return QStringLiteral("Agent CLI is detached from the current app process tree but still matches Bramblet "
                              "agent heuristics (resume flag and/or MCP descendant).");
    default:
        break;
    }
    return QStringLiteral("Process is marked orphan because it is outside the current app process tree but matches "
                          "Bramblet-owned process signatures.");
}

void ProcessManagerView::showState()
{
    m_counts->setText(countsText());
    const QList<std::pair<QString, QString>> values = tiles();
    // Stops at the shorter of the two lists, so a value without a tile is left out and not written
    // past the end.
    for (qsizetype i = 0; i < values.size() && i < m_tileLabels.size(); ++i)
        m_tileLabels[i].second->setText(values[i].second);
    m_updated->setText(updatedText());
    for (ProcessHistoryChart *chart : std::as_const(m_charts))
        chart->setHistory(m_inspector.history());
    // The message is set when a termination finishes and is not cleared afterwards, so it stays
    // until the next one replaces it.
    if (m_statusMessage) {
        // Cut at 600 pixels with an ellipsis; the tooltip carries the full text.
        m_status->setText(QFontMetrics(m_status->font()).elidedText(*m_statusMessage, Qt::ElideRight, 600));
        m_status->setToolTip(*m_statusMessage);
        m_status->show();
    } else {
        m_status->hide();
    }
    // The table gets a complete copy of what it paints, never parts of it, so rows, selection and
    // spinners belong to the same moment.
    ProcessTableState state;
    state.snapshot = m_snapshot;
    state.services = m_serviceTable;
    state.selectedPid = m_selectedPid;
    state.selectedGroupId = m_selectedGroupId;
    state.expandedGroupIds = m_controls.expandedGroupIds;
    state.terminatingPids = m_terminatingPids;
    // Read anew on each call, because the shut-down notices in the rows are worked out from this
    // time.
    state.now = now();
    m_table->setState(std::move(state));
    showDetails();
    const std::optional<QString> error = m_inspector.lastError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

void ProcessManagerView::showDetails()
{
    // Escapes the text for the rich-text label. Both values go into one arg() call, which fills
    // them in a single pass, so a "%1" inside the text is not taken for a placeholder.
    const auto badge = [](const QString &text, const char *hex) {
        return QStringLiteral(
                   "<span style=\"color:#%1; font-family:sans-serif; font-weight:700;\">&nbsp;%2&nbsp;</span>")
            .arg(QString::fromLatin1(hex), text.toHtmlEscaped());
    };
    // The group is tried first, then the process; with neither, the panel hides. A process hidden
    // by a collapsed group has already handed its selection to that group.
    if (const std::optional<ProcessGroup> group = selectedGroup()) {
        m_detailsHeader->setText(QStringLiteral("Project root PID %1 &nbsp;").arg(group->rootEntry.pid) +
                                 badge(QStringLiteral("%1 workers").arg(group->childEntries.size()), "60A5FA") +
                                 QStringLiteral("&nbsp; ") + group->projectName.toHtmlEscaped());
        m_detailsLine->setText(QStringLiteral("CPU %1 \u2022 Memory %2 \u2022 Elapsed %3")
                                   .arg(QString::asprintf("%.1f", group->aggregateCPU),
                                        ProcessListModel::memoryText(group->aggregateRSS), group->elapsed));
        // Needed because the branch for a single process hides this line.
        m_detailsLine->show();
        m_detailsCommand->setText(group->commandSummary);
        m_details->show();
        return;
    }
    if (const std::optional<ProcessInspectorEntry> entry = selectedEntry()) {
        QString header = QStringLiteral("PID %1 &nbsp;").arg(entry->pid);
        if (entry->isDefunct)
            header += badge(QStringLiteral("Defunct"), "F59E0B") + QStringLiteral("&nbsp; ");
        if (entry->ownership == ProcessOwnership::suspectedOrphan)
            header += QStringLiteral("<span style=\"color:#FBBF24;\">") +
                (QStringLiteral("Orphan \u2014 ") + orphanExplanation(*entry)).toHtmlEscaped() +
                QStringLiteral("</span>");
        m_detailsHeader->setText(header);
        m_detailsLine->hide();
        m_detailsCommand->setText(entry->command);
        m_details->show();
        return;
    }
    m_details->hide();
}

} // namespace bramblet
