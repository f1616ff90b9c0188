/*
 * Builds the three parts that show an item's worktree: a summary row, a details column with files
 * and diff, and the row of buttons that act on the item. The summary and the details are laid out
 * once from the worktree they are given, and after that just the copied mark and the shown diff
 * change. The button row is the live part: it listens to the runner, takes in the stored item
 * again and derives its buttons' state from it in one place. Actions go out through the
 * environment's callbacks and the runner, and refusals come back as optional texts, where nullopt
 * means there is no problem.
 */
#include "job_views/JobDiffReviewViews.h"

#include "job_runner/JobRunner.h"
#include "job_runner/JobWorktreeChecks.h"
#include "job_views/JobDiffText.h"
#include "job_views/JobItemReviewKit.h"
#include "job_views/JobReviewedFiles.h"
#include "jobs/JobItemFiling.h"
#include "model/SanitizedText.h"
#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/MiddleElidedLabel.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// Makes the labels used throughout these views. Plain text format matters because paths and
// problem texts come from outside: with Qt's automatic detection, a file name that looks like
// markup would be rendered instead of shown. Pass false for `wraps` where the text has to stay on
// one line of a row.
ThemedLabel *diffLabel(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole color,
                       bool wraps = true)
{
    auto *label = new ThemedLabel(theme, text, font, std::move(color));
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(wraps);
    return label;
}

// A function of the theme rather than a fixed color, which is the form ThemedLabel::ColorRole
// takes.
QColor redOf(const Theme &t)
{
    return t.fixed(FixedColor::dangerRed);
}

QColor secondaryOf(const Theme &t)
{
    return t.textSecondary();
}

// The branch button: a symbol and the branch name; a click copies the name.
class BranchButton : public QAbstractButton {
public:
    BranchButton(Theme &theme, const QString &branch)
        : m_theme(theme)
        , m_branch(branch)
    {
        setFont(systemFont(13, QFont::Normal, true));
        setHoverCursor(this);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Copy the branch name"));
        theme.repaintOnChange(this);
    }
    // Works one way: nothing sets the mark back, so the checkmark stays for the life of the
    // button. The update call is needed because the symbol is painted by hand.
    void setCopied()
    {
        m_copied = true;
        setToolTip(QStringLiteral("Copied"));
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // The 20 has to cover the symbol and the gap of 4 that paintEvent puts before the text. A
        // name 100.3 wide gives 101 + 20 = 121. If the symbol's side grew past 16, the name would
        // be elided even at this full width.
        return {qCeil(metrics.horizontalAdvance(m_branch)) + 20, qCeil(metrics.height()) + 2};
    }
    // Lets a narrow row squeeze the button down to 40 wide; paintEvent then elides the name in the
    // middle, so both its start and its end stay readable.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = SymbolIcon::sideForPointSize(10);
        SymbolIcon::paint(p, QRectF(0, (height() - side) / 2, side, side),
                          m_copied ? QStringLiteral("checkmark") : QStringLiteral("arrow.triangle.branch"),
                          m_theme.textSecondary());
        p.setFont(font());
        p.setPen(m_theme.textSecondary());
        const QRectF text(side + 4, 0, width() - side - 4, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font()).elidedText(m_branch, Qt::ElideMiddle, text.width()));
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
    }

private:
    Theme &m_theme;
    QString m_branch;
    bool m_copied = false;
};

// One line for a changed file: status, path, then a symlink note and line counts where they apply.
// A file that runs code gets a red status and its whole path, wrapped over several lines if
// needed, while the path of another file is shortened in the middle to fit.
QWidget *fileRow(Theme &theme, const JobWorktreeFile &file)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const bool code = file.runsCode;
    auto *status = diffLabel(theme, file.status, systemFont(13, QFont::DemiBold, true),
                             code ? ThemedLabel::ColorRole(redOf) : ThemedLabel::ColorRole(secondaryOf), false);
    // The same width in each row, so the paths line up below each other whatever the status text
    // is.
    status->setFixedWidth(14);
    // Keeps the status beside the first line when a long path wraps.
    layout->addWidget(status, 0, Qt::AlignTop);
    const QString path = sanitizedSingleLine(file.path);
    if (code) {
        auto *label =
            diffLabel(theme, path, systemFont(13, QFont::Normal, true), [](const Theme &t) { return t.text(); });
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        layout->addWidget(label, 1);
    } else {
        auto *label = new MiddleElidedLabel(theme, path, systemFont(13, QFont::Normal, true),
                                            [](const Theme &t) { return t.text(); });
        // Without a small minimum the label could hold the row at a greater width; this lets it
        // shrink and elide.
        label->setMinimumWidth(24);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label, 1);
    }
    if (file.isNewSymlink)
        layout->addWidget(diffLabel(theme, QStringLiteral("new symlink"), systemFont(13), redOf, false));
    if (const std::optional<QString> counts = JobDiffDetails::lineCounts(file))
        layout->addWidget(diffLabel(theme, *counts, systemFont(13, QFont::Normal, true), secondaryOf, false));
    return row;
}

} // namespace

// ---- JobDiffSummary ----

JobTestsLook JobDiffSummary::testsLook(const JobItemWorktree &worktree)
{
    JobTestsLook look;
    look.text = jobWorktreeTestsStatusText(worktree.tests);
    // There is no default case, so a compiler can warn when a new state is added without a look.
    // States that set no tint here keep the one JobTestsLook starts with.
    switch (worktree.tests) {
    case JobWorktreeTests::notRun:
    case JobWorktreeTests::runDidNotFinish:
    case JobWorktreeTests::worktreeProblem:
        look.symbol = QStringLiteral("minus.circle");
        break;
    case JobWorktreeTests::waitingForReview:
        look.symbol = QStringLiteral("pause.circle");
        break;
    case JobWorktreeTests::running:
        look.symbol = QStringLiteral("play.circle");
        look.tint = JobTestsLook::Tint::accent;
        break;
    case JobWorktreeTests::passed:
        look.symbol = QStringLiteral("checkmark.circle.fill");
        look.tint = JobTestsLook::Tint::green;
        break;
    case JobWorktreeTests::failed:
    case JobWorktreeTests::timedOut:
    case JobWorktreeTests::noSandbox:
    case JobWorktreeTests::couldNotRun:
        look.symbol = QStringLiteral("xmark.circle.fill");
        look.tint = JobTestsLook::Tint::red;
        break;
    }
    // With a stored exit code of 2 the tooltip reads "The test command exited with code 2".
    // Without one, for example when no test run has ended, it repeats the status text.
    look.tooltip = worktree.testExitCode
        ? QStringLiteral("The test command exited with code ") + QString::number(*worktree.testExitCode)
        : look.text;
    return look;
}

JobDiffSummary::JobDiffSummary(Theme &theme, const JobItemWorktree &worktree, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *branch = new BranchButton(theme, worktree.branch);
    m_branch = branch;
    // The name is captured by value because `worktree` is a reference that need not outlive the
    // constructor. It is the full name, so a click copies all of it even while the button shows a
    // shortened one.
    connect(branch, &QAbstractButton::clicked, this, [this, branch, name = worktree.branch] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(name);
        m_copied = true;
        branch->setCopied();
    });
    row->addWidget(branch, 0);
    if (worktree.baseBranch) {
        const QString base = sanitizedSingleLine(*worktree.baseBranch);
        auto *from = new MiddleElidedLabel(theme, QStringLiteral("from ") + base, systemFont(13, QFont::Normal, true),
                                           secondaryOf);
        from->setMinimumWidth(24);
        from->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        from->setToolTip(QStringLiteral("Bramblet started this worktree from ") + base);
        row->addWidget(from, 0);
    }
    // An empty git directory is what JobDiffButtons::openingProblem reports as a worktree that is
    // gone. The row then ends after the branch names, with no change summary and no tests state.
    if (!worktree.gitDirectory.isEmpty()) {
        row->addWidget(diffLabel(theme, worktree.changeSummaryText(), systemFont(13), secondaryOf, false));
        const JobTestsLook look = testsLook(worktree);
        const JobTestsLook::Tint tint = look.tint;
        // One role colors both the symbol and the text, so they can't differ. It holds its own
        // copy of the tint, since `look` ends with this block while the role lives on in the
        // widgets.
        const ThemedLabel::ColorRole color = [tint](const Theme &t) {
            switch (tint) {
            case JobTestsLook::Tint::accent:
                return t.accent();
            case JobTestsLook::Tint::green:
                return t.fixed(FixedColor::successGreen);
            case JobTestsLook::Tint::red:
                return t.fixed(FixedColor::dangerRed);
            case JobTestsLook::Tint::secondary:
                break;
            }
            return t.textSecondary();
        };
        // A widget of its own around symbol and text, so that the tooltip shows over both of them
        // and the gap between.
        auto *tests = new QWidget;
        auto *testsRow = new QHBoxLayout(tests);
        testsRow->setContentsMargins(0, 0, 0, 0);
        testsRow->setSpacing(3);
        testsRow->addWidget(new SymbolView(theme, look.symbol, 10, color));
        testsRow->addWidget(diffLabel(theme, look.text, systemFont(13), color, false));
        tests->setToolTip(look.tooltip);
        row->addWidget(tests);
    }
    row->addStretch(1);
}

// ---- JobDiffDetails ----

QList<JobWorktreeFile> JobDiffDetails::codeFiles(const JobItemWorktree &worktree)
{
    // Keeps the order of worktree.files. The constructor lists the files with runsCode unset in a
    // second pass, so each file shows up in exactly one of the two lists.
    QList<JobWorktreeFile> files;
    for (const JobWorktreeFile &file : worktree.files)
        if (file.runsCode)
            files.append(file);
    return files;
}

QString JobDiffDetails::codeFilesSentence(bool waitsForCodeFileReview)
{
    // The first text quotes the title of the button made in JobDiffButtons. Change the two
    // together, or the sentence will name a button that can't be found.
    return waitsForCodeFileReview
        ? QStringLiteral("These files run code when git, a package manager or the tests run. The tests and the "
                         "item's actions wait until you read them and press I've Reviewed These Files.")
        : QStringLiteral("These files run code when git, a package manager or the tests run. You reviewed them.");
}

std::optional<QString> JobDiffDetails::lineCounts(const JobWorktreeFile &file)
{
    if (!file.addedLines || !file.removedLines)
        return std::nullopt;
    return QStringLiteral("+%1 \u2212%2").arg(*file.addedLines).arg(*file.removedLines);
}

std::optional<QString> JobDiffDetails::testOutputPath(const JobItemWorktree &worktree)
{
    // Without a stored tests path there is no Show Test Output button. Otherwise the path is
    // resolved against the item's run folder.
    if (!worktree.testsPath)
        return std::nullopt;
    return JobItemFiling::resolvePath(worktree.testsPath, {worktree.runFolder});
}

// Adds the sections from top to bottom: problem, copied paths, skipped paths, files that run code,
// other files, buttons. A section without content is left out or stays empty. The button line
// comes last on purpose of layout: setShowsDiff appends to the same column, which puts the diff
// right below the buttons.
JobDiffDetails::JobDiffDetails(const JobItemReviewEnvironment &environment, const JobItemWorktree &worktree,
                               bool waitsForCodeFileReview, QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_worktree(worktree)
    , m_column(new QVBoxLayout(this))
{
    Theme &theme = *environment.theme;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    if (worktree.problem) {
        auto *label = diffLabel(theme, *worktree.problem, systemFont(13), redOf);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_column->addWidget(label);
    }
    // A missing list and an empty one are treated alike: no line is shown.
    if (worktree.copiedIgnoredPaths && !worktree.copiedIgnoredPaths->isEmpty()) {
        QStringList paths;
        for (const QString &path : *worktree.copiedIgnoredPaths)
            paths.append(sanitizedSingleLine(path));
        auto *label = diffLabel(theme,
                                QStringLiteral("Bramblet copied these ignored paths into the worktree: ") +
                                    paths.join(QStringLiteral(", ")),
                                systemFont(13), secondaryOf);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_column->addWidget(label);
    }
    if (worktree.skippedIgnoredPaths && !worktree.skippedIgnoredPaths->isEmpty()) {
        auto *stack = new QVBoxLayout;
        stack->setSpacing(2);
        stack->addWidget(diffLabel(theme, QStringLiteral("Bramblet didn't copy these ignored paths into the worktree:"),
                                   systemFont(13), redOf));
        for (const QString &path : *worktree.skippedIgnoredPaths) {
            auto *label = diffLabel(theme, path, systemFont(13), redOf);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            stack->addWidget(label);
        }
        m_column->addLayout(stack);
    }
    const QList<JobWorktreeFile> code = codeFiles(worktree);
    if (!code.isEmpty()) {
        auto *stack = new QVBoxLayout;
        stack->setSpacing(2);
        // The sentence and its color follow the same flag: red while the files still wait to be
        // read, the quieter secondary color once they are reviewed.
        stack->addWidget(
            diffLabel(theme, codeFilesSentence(waitsForCodeFileReview), systemFont(13),
                      waitsForCodeFileReview ? ThemedLabel::ColorRole(redOf) : ThemedLabel::ColorRole(secondaryOf)));
        for (const JobWorktreeFile &file : code)
            stack->addWidget(fileRow(theme, file));
        m_column->addLayout(stack);
    }
    auto *others = new QVBoxLayout;
    others->setSpacing(1);
    for (const JobWorktreeFile &file : worktree.files)
        if (!file.runsCode)
            others->addWidget(fileRow(theme, file));
    m_column->addLayout(others);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // m_diffButton is made just when there is a diff path. setShowsDiff relies on this and returns
    // early without a path, before it touches the button.
    if (worktree.diffPath) {
        m_diffButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Show Diff"));
        m_diffButton->setToolTip(
            QStringLiteral("The diff from the base commit to Bramblet's commit, as it was when the run ended"));
        connect(m_diffButton, &QPushButton::clicked, this, [this] { setShowsDiff(!showsDiff()); });
        buttons->addWidget(m_diffButton);
    }
    if (const std::optional<QString> output = testOutputPath(worktree)) {
        m_testOutput = SettingsButtonStyle::makeButton(theme, QStringLiteral("Show Test Output"));
        m_testOutput->setToolTip(QStringLiteral("Opens tests.txt in the sidebar"));
        // The resolved path is copied into the handler, because `output` ends with this block. The
        // callback is optional, and without it a click does nothing.
        connect(m_testOutput, &QPushButton::clicked, this, [this, path = *output] {
            if (m_env.openFile)
                m_env.openFile(path);
        });
        buttons->addWidget(m_testOutput);
    }
    buttons->addStretch(1);
    m_column->addLayout(buttons);
}

void JobDiffDetails::setShowsDiff(bool shows)
{
    // Asking for the state already shown does nothing, so a second call can't add a second diff
    // widget.
    if (shows == showsDiff() || !m_worktree.diffPath)
        return;
    m_diffButton->setText(shows ? QStringLiteral("Hide Diff") : QStringLiteral("Show Diff"));
    if (shows) {
        // Hidden and shown again, the file is read again.
        JobDiffText::forget(*m_worktree.diffPath);
        // Made when first shown rather than in the constructor, so a details view whose diff stays
        // closed makes no diff widget. It has to come after the forget call above, or it could
        // show text read earlier.
        m_diff = new JobDiffText(*m_env.theme, *m_worktree.diffPath);
        m_column->addWidget(m_diff);
    } else {
        m_column->removeWidget(m_diff);
        discardWidgetLater(m_diff);
        // Cleared at once, so that nothing here reaches the discarded widget and the next showing
        // makes a new one.
        m_diff = nullptr;
    }
}

// ---- JobDiffButtons ----

std::optional<QString> JobDiffButtons::openingProblem(const JobItemWorktree &worktree)
{
    // Checked first so that a removed worktree gets its own plain message; JobWorktree decides the
    // rest. The text serves twice: apply uses it to disable Review Changes and as its tooltip, and
    // reviewChanges returns it as the refusal.
    if (worktree.gitDirectory.isEmpty())
        return QStringLiteral("The worktree is gone");
    return JobWorktree::openingProblem(worktree);
}

// Wires the buttons and ends with apply, which sets their first state. Reject is handed to
// `onReject` and nothing is closed here, whereas the other buttons act through the environment or
// the runner. `onError` is also called with nullopt, to say that there is no problem to show.
JobDiffButtons::JobDiffButtons(const JobItemReviewEnvironment &environment, const JobItem &item, const Job &job,
                               std::function<void()> onReject,
                               std::function<void(const std::optional<QString> &)> onError, QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_item(item)
    , m_job(job)
    , m_onReject(std::move(onReject))
    , m_onError(std::move(onError))
{
    Theme &theme = *environment.theme;
    auto *row = new QHBoxLayout(this);
    m_row = row;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_reviewChanges = SettingsButtonStyle::makeButton(theme, QStringLiteral("Review Changes"));
    connect(m_reviewChanges, &QPushButton::clicked, this, [this] {
        // The result is passed on even when it is nullopt, so a successful try replaces a message
        // left by an earlier one.
        const std::optional<QString> refusal = reviewChanges();
        if (m_onError)
            m_onError(refusal);
    });
    m_reviewedFiles = SettingsButtonStyle::makeButton(theme, QStringLiteral("I've Reviewed These Files"));
    m_reviewedFiles->setToolTip(
        QStringLiteral("Runs the tests, if the action has a test command, and lets the item's actions run again"));
    connect(m_reviewedFiles, &QPushButton::clicked, this, &JobDiffButtons::markFilesReviewed);
    m_markReviewed = SettingsButtonStyle::makeButton(theme, QStringLiteral("Mark Reviewed"), true);
    connect(m_markReviewed, &QPushButton::clicked, this, &JobDiffButtons::markReviewed);
    m_reject = SettingsButtonStyle::makeButton(theme, QStringLiteral("Reject"));
    m_reject->setToolTip(
        QStringLiteral("Marks the item dismissed and removes the worktree, if git lists it where this item left it"));
    connect(m_reject, &QPushButton::clicked, this, [this] {
        if (m_onReject)
            m_onReject();
    });
    for (QPushButton *button : {m_reviewChanges, m_reviewedFiles, m_markReviewed, m_reject})
        row->addWidget(button);
    row->addWidget(new JobHelpButton(theme, jobItemClosingExplanation(JobItemType::diff, JobItemClosing::reject),
                                     QStringLiteral("Reject")));
    row->addStretch(1);
    if (m_env.runner) {
        // The tests' state decides Mark Reviewed; it changes when the runner stores the item.
        connect(m_env.runner, &JobRunner::itemsChanged, this, [this](const QUuid &jobId) {
            // The signal names a job, not an item. Changes of other jobs are skipped, and the item
            // is then looked up again by its id; if the runner no longer has it, the row keeps the
            // last state it knew.
            if (jobId != m_item.jobId || !m_env.runner)
                return;
            if (const std::optional<JobItem> current = m_env.runner->itemWithId(m_item.jobId, m_item.id))
                setItem(*current);
        });
    }
    apply();
}

void JobDiffButtons::addTrailing(QWidget *widget)
{
    // Before the closing stretch.
    const int at = m_row->count() - 1;
    // The layout adds its own spacing of 6 between widgets, so a spacer of 8 - 6 = 2 makes the gap
    // 8. With four buttons, the help button and the stretch the count is 6: the spacer goes in at
    // 5, the widget at 6, and the stretch moves to 7. A further call lands after this widget in
    // the same way.
    m_row->insertSpacing(at, 8 - m_row->spacing());
    m_row->insertWidget(at + 1, widget, 0, Qt::AlignVCenter);
}

void JobDiffButtons::setItem(const JobItem &item)
{
    // The single way in for a changed item; replacing the item without apply would leave the
    // buttons showing the old state.
    m_item = item;
    apply();
}

// Sets the buttons from m_item, m_isMarking and the runner's test state, and changes none of
// these, so it can be called again at any time. Call it after a change to one of them.
void JobDiffButtons::apply()
{
    // An item without a worktree is read as a default one, so the checks below need no separate
    // case.
    const JobItemWorktree worktree = m_item.worktree.value_or(JobItemWorktree());
    const std::optional<QString> problem = openingProblem(worktree);
    m_reviewChanges->setEnabled(!problem);
    m_reviewChanges->setToolTip(problem.value_or(QStringLiteral("Opens the worktree's Changes tab")));
    m_reviewedFiles->setVisible(m_item.hasUnreviewedCodeFiles());
    const bool testsRunning = m_env.runner && m_env.runner->itemTestsAreRunning(m_item.id);
    // Held back while a marking is under way, so that a second click can't start another, and
    // while the tests run in the worktree.
    m_markReviewed->setEnabled(!m_isMarking && !testsRunning);
    m_markReviewed->setToolTip(
        testsRunning ? QStringLiteral("The tests are running in the worktree. Mark Reviewed and Review Changes wait "
                                      "until they end.")
                     : QStringLiteral("Marks the item done and keeps the worktree and its branch, for you to merge"));
}

// Opens the worktree's changes, or returns the reason why not. The check made in apply is repeated
// because the worktree may have changed since the button was last updated, and the folder itself
// is checked just before opening. Without an openChanges callback nothing opens and no problem is
// reported.
std::optional<QString> JobDiffButtons::reviewChanges()
{
    const JobItemWorktree worktree = m_item.worktree.value_or(JobItemWorktree());
    if (const std::optional<QString> problem = openingProblem(worktree))
        return problem;
    if (const std::optional<QString> problem = JobWorktree::folderOpenProblem(worktree.path))
        return problem;
    if (!m_env.openChanges)
        return std::nullopt;
    return m_env.openChanges(m_item.title, worktree.path);
}

void JobDiffButtons::markFilesReviewed()
{
    // Clears the message of an earlier try before anything else, so an old error doesn't stand
    // beside a new result.
    if (m_onError)
        m_onError(std::nullopt);
    if (!m_env.runner)
        return;
    // The environment is asked for the current job because m_job dates from the constructor and
    // setItem doesn't renew it. The button isn't hidden here: that happens when the runner reports
    // the stored item and setItem runs apply.
    const JobReviewedFiles::Outcome outcome = JobReviewedFiles::markFilesReviewed(
        *m_env.runner, m_env.currentJob(m_job), m_item.id, m_env.now(), m_env.openReview);
    if (outcome.error && m_onError)
        m_onError(outcome.error);
}

void JobDiffButtons::markReviewed()
{
    if (m_onError)
        m_onError(std::nullopt);
    if (!m_env.runner)
        return;
    // Must be set before the task starts. A QCoro task runs at once up to its first suspension, so
    // it might finish inside the call below and reset the flag; setting it afterwards would then
    // leave Mark Reviewed disabled.
    m_isMarking = true;
    apply();
    markReviewedTask(QPointer<JobDiffButtons>(this), m_env.runner, m_item.jobId, m_item.id, m_env.now());
}

// Takes its arguments by value, since the coroutine goes on after markReviewed has returned and
// references could dangle by then. It works through `self`, a QPointer that turns null if the row
// is deleted during the wait. `runner` is used just before the wait, directly after markReviewed
// has checked it.
QCoro::Task<> JobDiffButtons::markReviewedTask(QPointer<JobDiffButtons> self, QPointer<JobRunner> runner, QUuid jobId,
                                               QUuid itemId, QDateTime date)
{
    std::optional<QString> error;
    try {
        QCoro::Task<std::optional<QString>> marking = runner->markWorktreeReviewed(jobId, itemId, date);
        co_await std::move(marking);
    } catch (const Error &failure) {
        // Kept as text until the row is known to be still there, instead of being reported from
        // the handler.
        error = failure.description();
    }
    // The row may be gone after the wait. The marking itself has ended by then, so there is just
    // nothing left to update.
    if (!self)
        co_return;
    if (error && self->m_onError)
        self->m_onError(error);
    // Reached after success and after a caught error alike, so a failed marking can be tried
    // again. apply then decides afresh, and the button stays disabled if tests are running.
    self->m_isMarking = false;
    self->apply();
}

} // namespace bramblet
