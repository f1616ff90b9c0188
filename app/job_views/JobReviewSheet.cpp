/*
 * Draws one job for review in a modal sheet and signs its definition when the person confirms.
 * redraw() reads the job from JobOperations, has jobReviewSheetModel() turn it into m_model, sets
 * the title and buttons from that, and replaces the whole scrolled body through buildBody() and
 * changeRow(). m_drawnHash ties drawing to signing: redraw() stores it and confirm() compares it
 * with the job's hash at that moment before calling approveJob(). Signals from outside reach
 * redraw() through m_burst, while the details toggle and the outcomes of confirm() call it
 * directly. m_signing covers the time between starting the approval and its answer.
 */
#include "job_views/JobReviewSheet.h"

#include "job_runner/JobOperations.h"
#include "job_views/JobPageKit.h"
#include "jobs/JobTexts.h"
#include "model/LineDiff.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/FileDiffLines.h"
#include "ui/HoverCursor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"

#include <QBoxLayout>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

// There is no default case, so a compiler can warn when a new kind is added. `changed` leaves the
// switch by its break and takes the last return, which also gives any value outside the enum a
// symbol.
QString reviewSummarySymbol(JobReviewSummaryLine::Kind kind)
{
    switch (kind) {
    case JobReviewSummaryLine::Kind::added:
        return QStringLiteral("plus");
    case JobReviewSummaryLine::Kind::removed:
        return QStringLiteral("minus");
    case JobReviewSummaryLine::Kind::changed:
        break;
    }
    return QStringLiteral("arrow.triangle.2.circlepath");
}

// The "Show details" toggle: a chevron and a text, clickable over its whole rectangle.
class DetailsToggle : public QWidget {
public:
    // `open` is fixed for the life of the widget: a click does not turn the chevron here. The
    // callback changes the sheet's state, and the redraw that follows builds a new toggle with the
    // other symbol and text.
    DetailsToggle(Theme &theme, bool open, std::function<void()> onToggle, QWidget *parent)
        : QWidget(parent)
        , m_onToggle(std::move(onToggle))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        const auto secondary = [](const Theme &t) { return t.textSecondary(); };
        row->addWidget(new SymbolView(theme, open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 9,
                                      secondary, this));
        row->addWidget(jobLabel(theme, open ? QStringLiteral("Hide details") : QStringLiteral("Show details"), 12,
                                QFont::Medium, secondary, false, this));
        row->addStretch(1);
        setHoverCursor(this);
        // A plain QWidget takes no keyboard focus by default; without this, Space would never
        // reach keyPressEvent().
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Each changed value before and now, and the prompt's changed lines"));
        // Keeps the widget at its size hint. Otherwise the column could stretch it, and with it
        // the clickable area, over the full width of the sheet.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onToggle();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The callback redraws the sheet, which schedules this toggle for deletion, so nothing is
        // touched after it. Other keys go to QWidget, which ignores them and so lets them travel
        // on to the parent.
        if (event->key() == Qt::Key_Space) {
            m_onToggle();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onToggle;
};

} // namespace

// `onClose` is used twice: ModalSheet gets a copy first, because base classes are initialized
// before members, and only then is it moved into m_onClose. Moving it in the base call would leave
// m_onClose empty, and Cancel, Revert and Confirm would no longer close the sheet.
JobReviewSheet::JobReviewSheet(JobOperations &operations, Theme &theme, JobReviewRequest request,
                               std::function<void()> onClose, QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Review Job"), std::nullopt, 640, onClose, true, parent)
    , m_operations(operations)
    , m_theme(theme)
    , m_request(std::move(request))
    , m_onClose(std::move(onClose))
{
    m_scroll = jobScrollArea(this);
    m_scroll->setMinimumHeight(260);
    m_scroll->setMaximumHeight(600);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to come before the stretch factor is set: QBoxLayout::setStretchFactor() finds a widget
    // only when the layout already holds it.
    addContent(m_scroll);
    // The rows take the sheet's height (up to the cap) rather than the space below them: the
    // content's own size hint is narrower than its width and would cut the last rows off.
    if (auto *column = qobject_cast<QBoxLayout *>(m_scroll->parentWidget()->layout()))
        column->setStretchFactor(m_scroll, 100);

    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &JobReviewSheet::cancel);
    m_revert = SettingsButtonStyle::makeButton(theme, QStringLiteral("Revert"));
    m_revert->setToolTip(QStringLiteral("Put back the values you confirmed last time"));
    connect(m_revert, &QPushButton::clicked, this, &JobReviewSheet::revert);
    m_confirm = SettingsButtonStyle::makeButton(theme, QStringLiteral("Confirm"), true);
    connect(m_confirm, &QPushButton::clicked, this, &JobReviewSheet::confirm);
    addFooter(m_cancel);
    addFooter(m_revert);
    addFooter(m_confirm);

    // Changes are drawn on the next turn, all of a burst at once; a click that comes first is
    // checked against what was drawn.
    const auto follow = [this] { scheduleRedraw(); };
    connect(&operations, &JobOperations::changed, this, follow);
    connect(&operations, &JobOperations::jobLogVersionChanged, this, follow);
    connect(&workspaceStoreOf(operations.state()), &WorkspaceStore::workspacesChanged, this, follow);
    // The first draw is direct, so the sheet has its content before it is shown. It stays last
    // because redraw() uses m_scroll, m_revert and m_confirm, which are null until created above.
    redraw();
}

QWidget *JobReviewSheet::body() const
{
    // The widget changes with every redraw(), and the previous one is deleted soon after. Ask
    // again instead of keeping the pointer.
    return m_scroll->widget();
}

// Redraws at once rather than through m_burst, so body() already shows the new state when this
// returns. An unchanged value costs no rebuild.
void JobReviewSheet::setShowsDetails(bool shows)
{
    if (m_showsDetails == shows)
        return;
    m_showsDetails = shows;
    redraw();
}

void JobReviewSheet::scheduleRedraw()
{
    // Until the scheduled redraw runs, m_drawnHash still describes what is on the screen.
    // confirm() relies on that to notice a change that has arrived but is not drawn yet.
    m_burst.schedule();
}

void JobReviewSheet::redraw()
{
    m_burst.begin();
    const std::optional<Job> job = m_operations.jobWithId(m_request.jobId);
    JobReviewSheetInput input;
    input.job = job;
    input.followUp = m_request.followUp;
    if (job) {
        // An empty m_drawnHash means that no definition has been drawn yet, so the first draw
        // never counts as a change. If the first draw has hash A and the next one B, the flag is
        // set; going back to A does not clear it, as nothing in this class resets it.
        const QString hash = m_operations.definitionOf(*job).hash();
        // A definition other than the one drawn before: the person must look again.
        if (!m_drawnHash.isEmpty() && hash != m_drawnHash)
            m_changedWhileOpen = true;
        m_drawnHash = hash;
        input.status = m_operations.approvalStatus(*job);
        input.changes = m_operations.jobReviewEntries(*job);
        input.summary = m_operations.jobChangesSinceApproval(*job);
        input.source = m_operations.jobLogEntriesForReview(job->id);
        // Without a source entry the text keeps its default.
        if (input.source)
            input.sourceDateText = localizedJobDateText(input.source->date, QStringLiteral("yMMMdjmm"));
    } else {
        // Forgets the definition of a job that is gone. If the job comes back, drawing it counts
        // as a first draw and does not by itself set m_changedWhileOpen.
        m_drawnHash.clear();
    }
    input.changedWhileOpen = m_changedWhileOpen;
    m_model = jobReviewSheetModel(input);
    setTitle(m_model.title);
    m_revert->setVisible(m_model.showsRevert);
    // A change to the job can cause a redraw while an approval is still running. Without the
    // m_signing test that redraw would enable the button again in the middle of signing.
    m_confirm->setEnabled(m_model.confirmEnabled && !m_signing);

    // Read before the old body is taken out, because the scroll bar loses its range along with the
    // content. It is put back at the end so that a redraw does not throw the reader to the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    QWidget *old = m_scroll->takeWidget();
    // Deletion has to wait for the event loop: when the details toggle caused this redraw, the
    // toggle belongs to the old body and its event handler is still running.
    if (old)
        old->deleteLater();
    QWidget *body = buildBody();
    setJobScrollContent(m_scroll, body);
    // The sheet grows with what it shows (the details, a note) up to its cap, rather than
    // scrolling a strip of a few lines; before it is shown the viewport's width is not known yet.
    const int viewportWidth = m_scroll->isVisible() ? m_scroll->viewport()->width() : 600;
    // Wrapped labels need more height the narrower they are, so the plain size hint is used only
    // when the body's height does not depend on its width.
    const int wanted = body->hasHeightForWidth() ? body->heightForWidth(viewportWidth) : body->sizeHint().height();
    // The wanted height becomes the minimum height within the limits of the scroll area: 180 gives
    // 260, 420 stays 420, and 900 gives 600, with the rest reached by scrolling.
    m_scroll->setMinimumHeight(std::clamp(wanted, 260, 600));
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Builds the body from m_model, m_confirmFailure and m_showsDetails alone and does not ask
// JobOperations, so what it shows matches the hash that redraw() stored just before.
QWidget *JobReviewSheet::buildBody()
{
    // Made without a parent; redraw() puts it into the scroll area. The labels and symbols below
    // name it as their parent and are deleted with it.
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(16);
    const auto tertiary = [](const Theme &t) { return t.textTertiary(); };
    const auto secondary = [](const Theme &t) { return t.textSecondary(); };

    // The model must supply a message whenever the job is missing, since the optional is read
    // unchecked here. Nothing else is drawn in this case, not even an earlier confirm failure.
    if (m_model.jobMissing) {
        column->addWidget(new SheetMessage(m_theme, *m_model.message, true, body));
        column->addStretch(1);
        return body;
    }
    // Set by a failed attempt and kept, so redraws caused by later job changes still show the
    // reason. Another failure replaces it.
    if (m_confirmFailure) {
        auto *failure = new SheetMessage(m_theme, QStringLiteral("Not confirmed: ") + *m_confirmFailure, true, body);
        failure->setObjectName(QStringLiteral("jobReviewConfirmFailure"));
        column->addWidget(failure);
    }
    if (!m_model.notes.isEmpty()) {
        auto *notes = new QVBoxLayout;
        notes->setSpacing(6);
        for (const QString &note : m_model.notes)
            notes->addWidget(jobLabel(m_theme, note, 13, QFont::Normal, secondary, true, body));
        column->addLayout(notes);
    }
    // A message takes the place of the summary together with the toggle and the details, so
    // m_showsDetails has no effect while there is one.
    if (m_model.message) {
        column->addWidget(new SheetMessage(m_theme, *m_model.message, m_model.messageIsError, body));
    } else {
        auto *summary = new QVBoxLayout;
        summary->setSpacing(8);
        summary->addWidget(jobLabel(m_theme, m_model.heading.toUpper(), 12, QFont::DemiBold, tertiary, false, body));
        auto *list = new QVBoxLayout;
        list->setSpacing(0);
        // One rule goes above the list and one below each line, so three lines are framed by four
        // rules. The rules are made without a parent and get the body as theirs once `list` is
        // part of its layout.
        list->addWidget(jobRule(m_theme));
        for (const JobReviewSummaryLine &line : m_model.summary) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 7, 0, 7);
            row->setSpacing(8);
            const bool removed = line.kind == JobReviewSummaryLine::Kind::removed;
            // The two lambdas have different types; wrapping each in ColorRole gives the
            // conditional a single type. Removed lines get the weaker colour for both symbol and
            // text.
            auto *symbol =
                new SymbolView(m_theme, reviewSummarySymbol(line.kind), 12,
                               removed ? ThemedLabel::ColorRole(tertiary) : ThemedLabel::ColorRole(secondary), body);
            symbol->setFixedWidth(14);
            row->addWidget(symbol, 0, Qt::AlignTop);
            auto *text = jobLabel(m_theme, line.text, 13, QFont::Normal,
                                  removed ? ThemedLabel::ColorRole(secondary)
                                          : ThemedLabel::ColorRole([](const Theme &t) { return t.textStrong(); }),
                                  true, body);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(text, 1);
            list->addLayout(row);
            list->addWidget(jobRule(m_theme));
        }
        summary->addLayout(list);
        summary->addWidget(new DetailsToggle(
            m_theme, m_showsDetails, [this] { setShowsDetails(!m_showsDetails); }, body));
        column->addLayout(summary);
        if (m_showsDetails) {
            // Returns before adding anything when there are no changes, so a heading never stands
            // without rows. It is called only while this method runs, which is why it may capture
            // the locals by reference.
            const auto section = [&](const QString &title, const QList<JobDefinitionChange> &changes) {
                if (changes.isEmpty())
                    return;
                auto *box = new QVBoxLayout;
                box->setSpacing(12);
                box->addWidget(jobLabel(m_theme, title.toUpper(), 12, QFont::DemiBold, tertiary, false, body));
                for (const JobDefinitionChange &change : changes)
                    box->addWidget(changeRow(change));
                column->addLayout(box);
            };
            section(QStringLiteral("What the run may do"), m_model.capabilityChanges);
            section(QStringLiteral("Prompt and results"), m_model.otherChanges);
        }
    }
    // Takes up spare height, so that a short review keeps its rows together at the top instead of
    // spreading them over the minimum height.
    column->addStretch(1);
    return body;
}

// Chooses one of three forms: a line diff for long text with an old value, a Before and Now pair
// for other values with an old one, and the current value alone when there is no old one. Long
// text without an old value also takes the last form.
QWidget *JobReviewSheet::changeRow(const JobDefinitionChange &change)
{
    auto *row = new QWidget;
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto secondary = [](const Theme &t) { return t.textSecondary(); };
    const auto tertiary = [](const Theme &t) { return t.textTertiary(); };
    const auto text = [](const Theme &t) { return t.text(); };
    column->addWidget(jobLabel(m_theme, change.title, 12, QFont::DemiBold, secondary, false, row));
    if (change.isLongText && change.old) {
        LineDiff diff;
        // With an empty old text each line of the new one is listed as added, without calling
        // LineDiff::make(). For example, "a\nb" gives two added lines and an addedCount of 2; a
        // line break at the end adds one more, empty line.
        if (change.old->isEmpty()) {
            for (const QString &line : change.new_.split(u'\n'))
                diff.lines.append({LineDiff::Kind::added, line});
            diff.addedCount = int(diff.lines.size());
        } else {
            diff = LineDiff::make(*change.old, change.new_);
        }
        // The diff on a faint band, 6 px above and below its rows, no folds opened.
        auto *band = new ThemeFill(
            m_theme,
            [](const Theme &t) {
                QColor faint = t.control();
                // Scales the theme's own transparency instead of replacing it: an alpha of 0.2
                // becomes 0.1.
                faint.setAlphaF(faint.alphaF() * 0.5);
                return faint;
            },
            false, row);
        auto *lines = new QVBoxLayout(band);
        lines->setContentsMargins(0, 6, 0, 6);
        lines->setSpacing(0);
        auto *shown = new FileDiffLines(m_theme, band);
        shown->setDiff(diff);
        lines->addWidget(shown);
        column->addWidget(band);
        return row;
    }
    const auto value = [&](const QString &shown, ThemedLabel::ColorRole color) {
        auto *label = new ThemedLabel(m_theme, QString(), systemFont(12, QFont::Normal, true), std::move(color), row);
        // Set while the label is still empty, so that a value that looks like HTML is shown as it
        // was typed and not rendered.
        label->setTextFormat(Qt::PlainText);
        label->setText(shown.isEmpty() ? QStringLiteral("Not set") : shown);
        label->setWrapping(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    // A missing old value and an empty one differ. With an old value of "" and a new one of "5"
    // the rows read "Before: Not set" and "Now: 5"; without an old value only "5" appears.
    if (change.old) {
        for (const auto &[title, shown, color] :
             {std::tuple{QStringLiteral("Before"), *change.old, ThemedLabel::ColorRole(secondary)},
              std::tuple{QStringLiteral("Now"), change.new_, ThemedLabel::ColorRole(text)}}) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *label = jobLabel(m_theme, title, 12, QFont::Normal, tertiary, false, row);
            // A fixed width lines up the values of both rows, though "Before" is longer than
            // "Now".
            label->setFixedWidth(46);
            line->addWidget(label, 0, Qt::AlignTop);
            line->addWidget(value(shown, color), 1);
            column->addLayout(line);
        }
        return row;
    }
    column->addWidget(value(change.new_, text));
    return row;
}

// Reads the job again instead of trusting m_model, which may be older than the last change. The
// approval runs asynchronously, so this returns before the result is known; callers learn it from
// confirmFinished().
void JobReviewSheet::confirm()
{
    // The button is disabled during signing, but this method is public and can also be called by
    // key, so it refuses a second approval itself.
    if (m_signing)
        return;
    const std::optional<Job> job = m_operations.jobWithId(m_request.jobId);
    if (!job)
        return;
    // Sign only the definition the person saw; a change that landed since is drawn first.
    if (m_operations.definitionOf(*job).hash() != m_drawnHash) {
        m_changedWhileOpen = true;
        redraw();
        emit confirmFinished(false);
        return;
    }
    // Set before approveJob() is called, so that a redraw during the approval already finds it and
    // leaves the button disabled.
    m_signing = true;
    m_confirm->setEnabled(false);
    // `this` is the context object: if the sheet is destroyed before the approval ends, QCoro does
    // not call the lambda, and its uses of the members stay valid.
    QCoro::connect(
        m_operations.approveJob(job->id, JobActor::user, JobLogEvent::confirmed), this, [this](bool confirmed) {
            // Cleared before the redraw() below, which reads it when it decides whether the button
            // is enabled.
            m_signing = false;
            if (!confirmed) {
                // Said in the sheet: a confirmation that did not happen must not look like a
                // button that does nothing.
                m_confirmFailure =
                    m_operations.lastApprovalFailure().value_or(QStringLiteral("Bramblet couldn't confirm the job."));
                redraw();
                m_confirm->setEnabled(m_model.confirmEnabled);
                emit confirmFinished(false);
                return;
            }
            // Both run after the sheet closed; keep copies, the host may delete us.
            const std::function<void()> onClose = m_onClose;
            const std::function<void()> afterConfirm = m_request.afterConfirm;
            emit confirmFinished(true);
            if (onClose)
                onClose();
            if (afterConfirm)
                afterConfirm();
        });
}

void JobReviewSheet::revert()
{
    // The sheet closes right after the call and does not draw the restored values. The request's
    // afterConfirm does not run, as only a successful confirm() calls it.
    m_operations.revertJobToConfirmed(m_request.jobId);
    if (m_onClose)
        m_onClose();
}

void JobReviewSheet::cancel()
{
    if (m_onClose)
        m_onClose();
}

ModalSheet::KeyAction JobReviewSheet::defaultAction()
{
    return {[this] { confirm(); }, !m_model.jobMissing && !m_signing};
}

ModalSheet::KeyAction JobReviewSheet::cancelAction()
{
    // Stays available when the job is missing and while an approval runs, the two states that
    // switch defaultAction() off.
    return {[this] { cancel(); }, true};
}

// The sheet is returned without a parent, so the caller has to place it in a window or delete it.
// `done` becomes onClose and runs after Cancel, Revert and a successful Confirm, not after a
// failed one.
QWidget *makeJobReviewSheet(JobOperations &operations, Theme &theme, const JobReviewRequest &request,
                            std::function<void()> done)
{
    return new JobReviewSheet(operations, theme, request, std::move(done));
}

} // namespace bramblet
