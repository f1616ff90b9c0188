/*
 * Keeps a scrollable column of transcription rows in step with the manager's history. rebuild()
 * carries data to the screen: a history change, a new filter, typed search text and showMore() end
 * there, and it reads the history afresh, narrows it by search and then by filter, and makes new
 * row widgets up to m_displayed. A row holds a copy of its record and acts through the manager by
 * id, so its effects come back as a history change. Hover and expansion live in the row widget, so
 * a rebuild resets them. The static functions do the matching and the texts without a widget.
 */
#include "voice_views/VoiceTranscriptList.h"

#include "metrics/UsageStatistics.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/SettingsControlChrome.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "voice/VoiceInputManager.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

namespace {

// Used with join(), so it stands between parts only: a line with no cost does not end in a dot.
const QString kDetailSeparator = QStringLiteral("  \u00B7  ");

// The colour is passed as a function of the theme, not as a fixed colour. The label has no parent
// yet; the layout it is added to gives it one.
ThemedLabel *transcriptText(Theme &theme, const QString &text, int size, QFont::Weight weight,
                            ThemedLabel::ColorRole color)
{
    return new ThemedLabel(theme, text, systemFont(size, weight), std::move(color));
}

QColor pendingColor(const Theme &t)
{
    return t.fixed(FixedColor::warningAmber);
}

// Besides the badge, this colours the body of a record without success, a pending one included,
// since the body asks only about success.
QColor failedColor(const Theme &t)
{
    return t.fixed(FixedColor::removalRed);
}

// One transcription of the list (see the header); its hover buttons lie over the age text.
class TranscriptRowWidget : public QWidget {
public:
    // The record is copied, so the row stays valid while the history changes under it. The buttons
    // depend on what the record and the history hold now; a later change reaches the row only
    // through a rebuild, which replaces it.
    TranscriptRowWidget(Theme &theme, VoiceInputManager &manager, const TranscriptionRecord &record)
        : m_theme(theme)
        , m_manager(manager)
        , m_record(record)
    {
        setObjectName(QStringLiteral("row-") + record.id.toString(QUuid::WithoutBraces));
        // Without this attribute Qt sends no HoverEnter or HoverLeave, and event() would not learn
        // of the pointer. Moving onto a child such as a hover button does not count as leaving the
        // row.
        setAttribute(Qt::WA_Hover);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(5);

        m_header = new QWidget;
        m_header->setFixedHeight(18);
        auto *header = new QHBoxLayout(m_header);
        header->setContentsMargins(0, 0, 0, 0);
        header->setSpacing(8);
        header->addWidget(transcriptText(theme, record.projectName.value_or(QStringLiteral("No project")), 12,
                                         QFont::Medium, [](const Theme &t) { return t.textSecondary(); }));
        if (!record.success) {
            auto *badge = new QWidget;
            auto *badgeRow = new QHBoxLayout(badge);
            badgeRow->setContentsMargins(0, 0, 0, 0);
            badgeRow->setSpacing(4);
            // Looked at only when success is false, so a successful record gets no badge whatever
            // isPending says.
            const bool pending = record.isPending;
            const ThemedLabel::ColorRole color =
                pending ? ThemedLabel::ColorRole(&pendingColor) : ThemedLabel::ColorRole(&failedColor);
            badgeRow->addWidget(new SymbolView(
                theme, pending ? QStringLiteral("clock") : QStringLiteral("exclamationmark.triangle.fill"), 10, color));
            m_badge = transcriptText(theme, pending ? QStringLiteral("Pending") : QStringLiteral("Failed"), 11,
                                     QFont::Medium, color);
            badgeRow->addWidget(m_badge);
            header->addWidget(badge);
        }
        const auto tertiary = [](const Theme &t) { return t.textTertiary(); };
        auto *detail = new ThemedLabel(theme, VoiceTranscriptList::detailLine(record), systemFont(11), tertiary);
        header->addWidget(detail);
        // The stretch pushes the age to the right edge, the same edge placeButtons() aligns the
        // buttons to.
        header->addStretch(1);
        // Worked out once, against the time the row is built; the text does not tick on, and a
        // rebuild gives a fresh one.
        m_age = new ThemedLabel(theme, VoiceTranscriptList::ageText(record.timestamp, QDateTime::currentDateTimeUtc()),
                                systemFont(11), tertiary);
        header->addWidget(m_age);
        column->addWidget(m_header);

        // For a record without success the error takes the place of the transcript. The fallback
        // text stands in only for an absent message, not for an empty one.
        const QString body = record.success ? record.transcription
                                            : record.errorMessage.value_or(QStringLiteral("Transcription failed"));
        m_body = record.success
            ? transcriptText(theme, body, 13, QFont::Normal, [](const Theme &t) { return t.text(); })
            : transcriptText(theme, body, 12, QFont::Normal, &failedColor);
        m_body->setWrapping(true);
        // Mouse events over the text go to the label, so the row watches them through a filter to
        // make the text clickable.
        m_body->installEventFilter(this);
        column->addWidget(m_body);
        // Needs m_body, and gives the new row its collapsed height and its text flags.
        applyExpansion();

        // The hover buttons, over the age.
        m_buttons = new QWidget(this);
        // The buttons' parent is the row and not the header, so the header's fixed 18 pixels do
        // not clip them. They are in no layout, which is why placeButtons() positions them.
        auto *buttons = new QHBoxLayout(m_buttons);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(0);
        if (canCopy()) {
            auto *copy = new ChromeIconButton(theme, QStringLiteral("doc.on.doc"), QStringLiteral("Copy text"));
            copy->setObjectName(QStringLiteral("copy"));
            connect(copy, &QAbstractButton::clicked, this, [this] { copyText(); });
            buttons->addWidget(copy);
        }
        // Retrying needs the recorded sound, so a failed or pending record whose recording is gone
        // gets no button. The history is asked here once; the context menu asks again when it
        // opens.
        if (!record.success && manager.history().hasRecording(record)) {
            auto *retry = new ChromeIconButton(theme, QStringLiteral("arrow.clockwise"), QStringLiteral("Retry"));
            retry->setObjectName(QStringLiteral("retry"));
            connect(retry, &QAbstractButton::clicked, this, [this] { retryNow(); });
            buttons->addWidget(retry);
        }
        auto *remove = new ChromeIconButton(theme, QStringLiteral("trash"), QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("delete"));
        connect(remove, &QAbstractButton::clicked, this, [this] { deleteNow(); });
        buttons->addWidget(remove);
        // Shown by setHovered(), which places them first.
        m_buttons->hide();
        theme.repaintOnChange(this);
    }

    bool isHovered() const { return m_hovered; }
    bool isExpanded() const { return m_expanded; }
    QWidget *buttons() const { return m_buttons; }
    ThemedLabel *age() const { return m_age; }
    ThemedLabel *body() const { return m_body; }

    // Swaps the age for the buttons and back. The early return makes a repeated enter or leave
    // cost nothing.
    void setHovered(bool hovered)
    {
        if (m_hovered == hovered)
            return;
        m_hovered = hovered;
        // The age keeps its room, drawn fully transparent, while the buttons lie over it.
        m_age->setColorRole(hovered ? ThemedLabel::ColorRole([](const Theme &) { return QColor(Qt::transparent); })
                                    : ThemedLabel::ColorRole([](const Theme &t) { return t.textTertiary(); }));
        // Placed before being shown, so the buttons do not appear at an old position first.
        placeButtons();
        m_buttons->setVisible(hovered);
        update();
    }

    void toggleExpanded()
    {
        m_expanded = !m_expanded;
        applyExpansion();
    }

protected:
    // Hover events are passed on to QWidget as well, so its own handling still takes place.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter)
            setHovered(true);
        else if (event->type() == QEvent::HoverLeave)
            setHovered(false);
        return QWidget::event(event);
    }
    // Acts on the release, not the press: a drag that selected text in an expanded body ends with
    // a selection and so does not collapse it. The event is passed on, so the label still handles
    // it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_body && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !m_body->hasSelectedText())
            toggleExpanded();
        return QWidget::eventFilter(watched, event);
    }
    // The layout has placed the header by the time this runs, so the buttons can be aligned to its
    // new geometry.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        placeButtons();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_hovered)
            return;
        QPainter p(this);
        p.fillRect(rect(), m_theme.hover());
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu(this);
        QAction *copy = menu.addAction(QStringLiteral("Copy Text"), this, [this] { copyText(); });
        // The menu keeps Copy Text in place but disabled, where the hover buttons leave it out.
        // Retry below is treated the same way for a record without success.
        copy->setEnabled(canCopy());
        menu.addSeparator();
        if (!m_record.success) {
            QAction *retry = menu.addAction(QStringLiteral("Retry"), this, [this] { retryNow(); });
            retry->setEnabled(m_manager.history().hasRecording(m_record));
            menu.addSeparator();
        }
        menu.addAction(QStringLiteral("Delete"), this, [this] { deleteNow(); });
        menu.exec(event->globalPos());
    }

private:
    // A transcript of blanks alone counts as nothing to copy.
    bool canCopy() const { return !m_record.transcription.trimmed().isEmpty(); }

    // Asks the history by id instead of using the row's copy. If it has no text to give, the
    // clipboard keeps what it held.
    void copyText()
    {
        if (const std::optional<QString> text = m_manager.history().copyableText(m_record.id))
            QGuiApplication::clipboard()->setText(*text);
    }
    void retryNow() { m_manager.retryTranscription(m_record.id); }
    void deleteNow()
    {
        // The list rebuilds at once and takes this row away; the call goes after this turn.
        const QUuid id = m_record.id;
        // The queued call outlives this function and possibly the row, so it captures the id by
        // value and a guarded pointer, not `this`. With the manager as context object, Qt also
        // drops the call if the manager is destroyed first.
        QPointer<VoiceInputManager> manager(&m_manager);
        QMetaObject::invokeMethod(
            &m_manager,
            [manager, id] {
                if (manager)
                    manager->history().deleteTranscription(id);
            },
            Qt::QueuedConnection);
    }

    // Sets the height limit and the text flags together: a collapsed body takes no selection, so a
    // click on it toggles, while an expanded one can be selected with the mouse.
    void applyExpansion()
    {
        const int limit = m_record.success ? 4 : 3;
        if (m_expanded) {
            m_body->setMaximumHeight(QWIDGETSIZE_MAX);
            m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        } else {
            // The limit is a number of lines times the font's line spacing: at 16 pixels a line, a
            // transcript stops at 64 and an error at 48. Shorter text is not stretched, as this is
            // only a maximum.
            m_body->setMaximumHeight(QFontMetrics(m_body->font()).lineSpacing() * limit);
            m_body->setTextInteractionFlags(Qt::NoTextInteraction);
        }
    }

    void placeButtons()
    {
        const QSize size = m_buttons->sizeHint();
        const QRect header = m_header->geometry();
        // QRect::right() is x + width - 1, hence the + 1. With a header at x 14 and 300 wide,
        // right() is 313, so buttons 72 wide start at 242 and end at 314, flush with the header.
        m_buttons->setGeometry(header.right() + 1 - size.width(), header.center().y() - size.height() / 2, size.width(),
                               size.height());
        m_buttons->raise();
    }

    Theme &m_theme;
    VoiceInputManager &m_manager;
    // The row's own copy, taken when it was built.
    TranscriptionRecord m_record;
    QWidget *m_header;
    // Stays null for a successful record.
    ThemedLabel *m_badge = nullptr;
    ThemedLabel *m_age;
    ThemedLabel *m_body;
    QWidget *m_buttons;
    bool m_hovered = false;
    bool m_expanded = false;
};

// The 1-pixel hairline between rows.
QWidget *transcriptDivider(Theme &theme)
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(false);
    // The colour goes into the palette from a callback that follows the theme, and the fill is
    // switched on only once there is a colour to fill with.
    theme.follow(line, [line, &theme] {
        QPalette p = line->palette();
        p.setColor(QPalette::Window, theme.hairline());
        line->setPalette(p);
        line->setAutoFillBackground(true);
    });
    return line;
}

} // namespace

// The three outcomes do not overlap and leave no gap: success wins over isPending, and a record
// without success is either pending or failed. So the counts of the other filters add up to that
// of All.
bool VoiceTranscriptList::includes(Filter filter, const TranscriptionRecord &record)
{
    switch (filter) {
    case Filter::all:
        return true;
    case Filter::successful:
        return record.success;
    case Filter::failed:
        return !record.success && !record.isPending;
    case Filter::pending:
        return !record.success && record.isPending;
    }
    return false;
}

QString VoiceTranscriptList::filterName(Filter filter)
{
    switch (filter) {
    case Filter::all:
        return QStringLiteral("All");
    case Filter::successful:
        return QStringLiteral("Successful");
    case Filter::failed:
        return QStringLiteral("Failed");
    case Filter::pending:
        return QStringLiteral("Pending");
    }
    return {};
}

// A blank search returns the whole history. Otherwise the trimmed text must occur as one piece in
// a single field: "red fox" does not match a text with "red" and "fox" apart. The order of the
// history is kept.
QList<TranscriptionRecord> VoiceTranscriptList::searched(const QList<TranscriptionRecord> &history,
                                                         const QString &search)
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return history;
    QList<TranscriptionRecord> found;
    for (const TranscriptionRecord &record : history) {
        if (record.transcription.toLower().contains(needle) ||
            (record.projectName && record.projectName->toLower().contains(needle)) ||
            (record.errorMessage && record.errorMessage->toLower().contains(needle)))
            found.append(record);
    }
    return found;
}

// Rounds down and does not go below zero: 75.9 gives "1:15" and -3 gives "0:00". Minutes do not
// roll over into hours, so 3661 gives "61:01".
QString VoiceTranscriptList::durationText(double seconds)
{
    const qint64 t = std::max<qint64>(0, qint64(std::floor(seconds)));
    return QStringLiteral("%1:%2").arg(t / 60).arg(t % 60, 2, 10, QLatin1Char('0'));
}

// The length is there for every record, the words only for a successful one, and the cost only
// when known and above zero, with four decimals: 0.00756 becomes "$0.0076".
QString VoiceTranscriptList::detailLine(const TranscriptionRecord &record)
{
    QStringList parts{durationText(record.recordingDuration)};
    if (record.success)
        parts.append(formatUsageCount(qint64(record.wordCount)) + QStringLiteral(" words"));
    if (record.estimatedCost && *record.estimatedCost > 0)
        parts.append(QStringLiteral("$") + QString::number(*record.estimatedCost, 'f', 4));
    return parts.join(kDetailSeparator);
}

// Picks the largest unit that fits and cuts off the rest: 119 seconds is "1 min. ago", 7199 is "1
// hr. ago". A month counts as 30 days and a year as 365, so 29 days is "4 wk. ago" and 364 days
// "12 mo. ago". A timestamp later than `now` reads "in 5 min.".
QString VoiceTranscriptList::ageText(const QDateTime &timestamp, const QDateTime &now)
{
    const qint64 seconds = timestamp.secsTo(now);
    const bool future = seconds < 0;
    const qint64 s = std::abs(seconds);
    QString amount;
    // Returns from here because "now" takes neither "in" nor "ago". A future time is at least one
    // second off, so it cannot read "in 0 sec.".
    if (s < 60)
        return future ? QStringLiteral("in %1 sec.").arg(s)
                      : (s < 1 ? QStringLiteral("now") : QStringLiteral("%1 sec. ago").arg(s));
    if (s < 3600)
        amount = QStringLiteral("%1 min.").arg(s / 60);
    else if (s < 86400)
        amount = QStringLiteral("%1 hr.").arg(s / 3600);
    else if (s < 7 * 86400)
        amount = s / 86400 == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(s / 86400);
    else if (s < 30 * 86400)
        amount = QStringLiteral("%1 wk.").arg(s / (7 * 86400));
    else if (s < 365 * 86400)
        amount = QStringLiteral("%1 mo.").arg(s / (30 * 86400));
    else
        amount = QStringLiteral("%1 yr.").arg(s / (365 * 86400));
    return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

// The order matters. The picker comes before the search field, and searchText() allows for that.
// rebuild() touches the scroll area, the column and the empty state, so it runs last, once they
// exist.
VoiceTranscriptList::VoiceTranscriptList(Theme &theme, VoiceInputManager &manager, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("VoiceTranscriptList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget;
    bar->setFixedHeight(44);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 0, 14, 0);
    barRow->setSpacing(10);
    QList<QVariant> options;
    // The picker deals in QVariant, so the filters travel as integers and are cast back in both
    // callbacks.
    for (Filter f : {Filter::all, Filter::successful, Filter::failed, Filter::pending})
        options.append(int(f));
    m_picker = new SettingsSegmentedPicker(theme, options, int(Filter::all),
                                           [this](const QVariant &v) { return filterLabel(Filter(v.toInt())); });
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { setFilter(Filter(v.toInt())); });
    barRow->addWidget(m_picker);

    auto *searchChrome = new SettingsControlChrome(theme);
    searchChrome->contentLayout()->setSpacing(6);
    searchChrome->contentLayout()->addWidget(
        new SymbolView(theme, QStringLiteral("magnifyingglass"), 11, [](const Theme &t) { return t.textTertiary(); }));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setFont(systemFont(12));
    theme.follow(m_search, [this, &theme] {
        QPalette p = theme.palette();
        // Lets the fill of the surrounding control show through the field.
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, theme.text());
        p.setColor(QPalette::PlaceholderText, theme.textFaint());
        m_search->setPalette(p);
    });
    searchChrome->contentLayout()->addWidget(m_search, 1);
    auto *clear = new ChromeIconButton(theme, QStringLiteral("xmark"), QStringLiteral("Clear search"));
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setFixedSize(16, 16);
    clear->hide();
    searchChrome->contentLayout()->addWidget(clear);
    // Clearing goes by way of the field's text, so the handler below does the reset and the
    // rebuild.
    connect(clear, &QAbstractButton::clicked, this, [this] { setSearchText(QString()); });
    // textChanged fires for typing and for setText() alike, so the page count goes back to 50 here
    // for both.
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        m_displayed = pageSize;
        rebuild();
    });
    searchChrome->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    barRow->addWidget(searchChrome, 1);
    column->addWidget(bar);
    column->addWidget(transcriptDivider(theme));

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows sit on the view's own fill, whatever the application's palette is.
    theme.follow(m_scroll, [this, &theme] {
        QPalette p = theme.palette();
        p.setColor(QPalette::Window, theme.pane());
        p.setColor(QPalette::Base, theme.pane());
        m_scroll->setPalette(p);
    });
    // The column takes the viewport's width, so long texts wrap there; with the horizontal bar off
    // they could not be scrolled to.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    m_scroll->setWidget(m_column);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    // Reaching the end of the built rows builds the next page.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The second test stops the paging once everything is built. With 120 matches the count
        // goes 50, 100, 150, and at 150 the end of the list no longer triggers a rebuild.
        if (value >= m_scroll->verticalScrollBar()->maximum() && m_displayed < visibleRecords().size())
            showMore();
    });

    m_empty = new QWidget;
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(6);
    empty->addStretch(1);
    m_emptyTitle =
        transcriptText(theme, QString(), 13, QFont::Medium, [](const Theme &t) { return t.textSecondary(); });
    m_emptyHint = transcriptText(theme, QStringLiteral("Try a different search."), 12, QFont::Normal,
                                 [](const Theme &t) { return t.textTertiary(); });
    empty->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    empty->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    column->addWidget(m_empty, 1);

    // Connected after the widgets exist, as the slot uses them. Copying aside, what a row does
    // shows up through this signal.
    connect(&m_manager.history(), &VoiceHistoryStore::changed, this, &VoiceTranscriptList::rebuild);
    rebuild();
}

QString VoiceTranscriptList::searchText() const
{
    // The filter's labels are asked for while the bar is being built, before the field exists.
    return m_search ? m_search->text() : QString();
}

// Setting the text the field already holds emits no textChanged, and so causes no rebuild.
void VoiceTranscriptList::setSearchText(const QString &text)
{
    m_search->setText(text);
}

void VoiceTranscriptList::setFilter(Filter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    // m_filter is already set, so if the picker reports this selection back, the check at the top
    // ends the round.
    m_picker->setSelection(int(filter));
    m_displayed = pageSize;
    rebuild();
}

// m_displayed may go past the number of matches; rebuild() caps it.
void VoiceTranscriptList::showMore()
{
    m_displayed += pageSize;
    rebuild();
}

// Reads the history again at each call and ignores paging, so its size is the number of matches,
// not of built rows.
QList<TranscriptionRecord> VoiceTranscriptList::visibleRecords() const
{
    QList<TranscriptionRecord> shown;
    for (const TranscriptionRecord &record : searched(m_manager.history().history(), searchText())) {
        if (includes(m_filter, record))
            shown.append(record);
    }
    return shown;
}

// Counts under the current search but for the given filter, whichever one is chosen, giving a text
// such as "Failed 3".
QString VoiceTranscriptList::filterLabel(Filter filter) const
{
    qsizetype count = 0;
    for (const TranscriptionRecord &record : searched(m_manager.history().history(), searchText()))
        count += includes(filter, record) ? 1 : 0;
    return filterName(filter) + QLatin1Char(' ') + formatUsageCount(qint64(count));
}

// isVisibleTo() asks whether the widget would show along with the list, so the answer holds before
// the window is on screen.
QStringList VoiceTranscriptList::emptyTexts() const
{
    if (!m_empty->isVisibleTo(this))
        return {};
    QStringList texts{m_emptyTitle->text()};
    if (m_emptyHint->isVisibleTo(this))
        texts.append(m_emptyHint->text());
    return texts;
}

// Throws away the built rows and makes them anew from the history, then chooses between the list
// and the empty state and has the picker draw its new counts.
void VoiceTranscriptList::rebuild()
{
    const QList<TranscriptionRecord> visible = visibleRecords();
    const int scrolled = m_scroll->verticalScrollBar()->value();
    while (QLayoutItem *item = m_columnLayout->takeAt(0)) {
        // takeAt() hands the item to the caller, so it is deleted here. The widget goes later,
        // because a rebuild may have been set off by a click in that very row. The closing stretch
        // is an item without a widget.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_rows.clear();
    const qsizetype built = std::min<qsizetype>(visible.size(), m_displayed);
    for (qsizetype i = 0; i < built; ++i) {
        QWidget *row = makeRow(visible[i]);
        m_rows.append(row);
        m_columnLayout->addWidget(row);
        m_columnLayout->addWidget(transcriptDivider(m_theme));
    }
    // Keeps a few rows at the top instead of spreading them over the height.
    m_columnLayout->addStretch(1);
    // Puts back the position read before the rows were removed, so that adding a page does not
    // throw the reader to the top.
    m_scroll->verticalScrollBar()->setValue(scrolled);

    // Trimmed as in searched(), so a field of blanks is not called a search. A real search decides
    // the message ahead of the filter.
    const bool searching = !searchText().trimmed().isEmpty();
    QString message;
    if (searching)
        message = QStringLiteral("No transcriptions match your search");
    else if (m_filter == Filter::all)
        message = QStringLiteral("No transcriptions yet");
    else if (m_filter == Filter::successful)
        message = QStringLiteral("No successful transcriptions yet");
    else if (m_filter == Filter::failed)
        message = QStringLiteral("No failed transcriptions");
    else
        message = QStringLiteral("No pending transcriptions");
    m_emptyTitle->setText(message);
    m_emptyHint->setVisible(searching);
    // The list and the empty state share the same room, and exactly one of them is shown.
    m_empty->setVisible(visible.isEmpty());
    m_scroll->setVisible(!visible.isEmpty());
    // The counts are part of the labels, so their width can change, as from "All 9" to "All 10".
    m_picker->updateGeometry();
    m_picker->update();
}

QWidget *VoiceTranscriptList::makeRow(const TranscriptionRecord &record)
{
    return new TranscriptRowWidget(m_theme, m_manager, record);
}

} // namespace bramblet
