#pragma once

// The review of a change an action made in a job worktree: a summary line (the branch, which a click
// copies, the base branch, the change summary and the tests' state), the details a person should
// know before deciding (the worktree's problem, ignored paths copied or refused, the changed files
// that run code, the other files, the saved diff and the test output), and the decisions: Review
// Changes, I've Reviewed These Files, Mark Reviewed and Reject.

#include "job_views/JobItemReviewEnvironment.h"
#include "jobs/JobItem.h"
#include "jobs/JobItemWorktree.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class JobDiffText;

struct JobTestsLook {
    QString symbol;
    enum class Tint { secondary, accent, green, red } tint = Tint::secondary;
    QString text;
    QString tooltip;
    bool operator==(const JobTestsLook &) const = default;
};

class JobDiffSummary : public QWidget {
    Q_OBJECT

public:
    JobDiffSummary(Theme &theme, const JobItemWorktree &worktree, QWidget *parent = nullptr);

    static JobTestsLook testsLook(const JobItemWorktree &worktree);
    QAbstractButton *branchButton() const { return m_branch; }
    bool isCopied() const { return m_copied; }

private:
    QAbstractButton *m_branch;
    bool m_copied = false;
};

class JobDiffDetails : public QWidget {
    Q_OBJECT

public:
    JobDiffDetails(const JobItemReviewEnvironment &environment, const JobItemWorktree &worktree,
                   bool waitsForCodeFileReview, QWidget *parent = nullptr);

    static QList<JobWorktreeFile> codeFiles(const JobItemWorktree &worktree);
    static QString codeFilesSentence(bool waitsForCodeFileReview);
    // "+12 −4"; none for a binary file.
    static std::optional<QString> lineCounts(const JobWorktreeFile &file);
    // The test output inside the run's folder; none elsewhere.
    static std::optional<QString> testOutputPath(const JobItemWorktree &worktree);

    QPushButton *diffButton() const { return m_diffButton; }
    QPushButton *testOutputButton() const { return m_testOutput; }
    bool showsDiff() const { return m_diff != nullptr; }
    void setShowsDiff(bool shows);

private:
    JobItemReviewEnvironment m_env;
    JobItemWorktree m_worktree;
    QVBoxLayout *m_column;
    QPushButton *m_diffButton = nullptr;
    QPushButton *m_testOutput = nullptr;
    JobDiffText *m_diff = nullptr;
};

class JobDiffButtons : public QWidget {
    Q_OBJECT

public:
    JobDiffButtons(const JobItemReviewEnvironment &environment, const JobItem &item, const Job &job,
                   std::function<void()> onReject, std::function<void(const std::optional<QString> &)> onError,
                   QWidget *parent = nullptr);

    // "The worktree is gone", or why the worktree may not be opened now; none when it may.
    static std::optional<QString> openingProblem(const JobItemWorktree &worktree);

    void setItem(const JobItem &item);
    // Puts a widget at the end of the buttons, 8 px after the last one.
    void addTrailing(QWidget *widget);
    QPushButton *reviewChangesButton() const { return m_reviewChanges; }
    QPushButton *reviewedFilesButton() const { return m_reviewedFiles; }
    QPushButton *rejectButton() const { return m_reject; }
    bool isMarking() const { return m_isMarking; }

    std::optional<QString> reviewChanges();
    void markFilesReviewed();
    void markReviewed();

private:
    // Deferred work: it reaches the view only through `self`.
    static QCoro::Task<> markReviewedTask(QPointer<JobDiffButtons> self, QPointer<JobRunner> runner, QUuid jobId,
                                          QUuid itemId, QDateTime date);
    void apply();

    JobItemReviewEnvironment m_env;
    JobItem m_item;
    Job m_job;
    std::function<void()> m_onReject;
    std::function<void(const std::optional<QString> &)> m_onError;
    bool m_isMarking = false;
    QPushButton *m_reviewChanges;
    QPushButton *m_reviewedFiles;
    QPushButton *m_markReviewed;
    QPushButton *m_reject;
    QHBoxLayout *m_row;
};

} // namespace bramblet
