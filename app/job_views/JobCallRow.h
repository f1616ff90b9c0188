#pragma once

// The box on an open item that shows exactly what an action's closing call would run with the
// item's values filled in, makes it once on Make Call, shows the outcome of the last attempt with
// its output, and asks before repeating a call whose outcome is unknown. Every check, the record of
// the attempt and the call itself are the closing calls' own; the row shows, asks and hands over.

#include "job_runner/JobClosingCalls.h"
#include "job_views/JobItemReviewEnvironment.h"
#include "jobs/JobCallRecord.h"
#include "jobs/JobItem.h"
#include "model/Job.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

// What the row shows, worked out from the item, the action and the preview.
struct JobCallRowModel {
    struct Outcome {
        QString symbol;
        enum class Tint { green, red, orange, accent } tint = Tint::green;
        QString text;
        bool operator==(const Outcome &) const = default;
    };
    std::optional<Outcome> outcome;
    QStringList outputs; // the record's output and error output, trimmed of line breaks
    QString heading;
    // The lines of the call (the first unindented), or why it can't be made.
    std::variant<QStringList, QString> lines;
    int argumentLineLimit = 4; // 0: no limit
    QString notes;
    bool isWaiting = false;
    QString waitingText;
    bool showsCancel = false;
    QString mainTitle;
    bool mainEnabled = true;
    QString mainHelp;

    using Preview = std::function<std::variant<QStringList, QString>()>;
    static JobCallRowModel make(const JobItem &item, const JobAction &action, bool isStarting, bool hasCancel,
                                const Preview &preview);
    // The action's record on the item; a record of another action counts as none.
    static std::optional<JobCallRecord> recordOf(const JobItem &item, const JobAction &action);
    // "  --flag" and every line break inside followed by four blanks.
    static QString indented(const QString &line);
    static ConfirmationRequest retryRequest(const JobCallRecord &record, std::function<void()> tryAgain);
};

class JobCallRow : public QWidget {
    Q_OBJECT

public:
    JobCallRow(const JobItemReviewEnvironment &environment, const JobItem &item, const Job &job,
               const JobAction &action, std::function<void()> onCancel, std::function<void()> onSucceeded,
               QWidget *parent = nullptr);

    // The text that goes into the call: the pictures' paths for an images item, else the edited
    // text or the agent's; none when the call takes no text.
    static std::optional<QString> callText(const JobItem &item, const JobAction &action, JobRunner *runner);

    void setItem(const JobItem &item);
    const JobCallRowModel &model() const { return m_model; }
    QPushButton *mainButton() const { return m_main; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }
    bool isStarting() const { return m_isStarting; }
    void startCall(bool confirmed);

private:
    // Deferred work: it reaches the view only through `self`.
    static QCoro::Task<> callTask(QPointer<JobCallRow> self, QPointer<JobClosingCalls> calls,
                                  JobClosingCalls::CallRequest request);
    void rebuild();
    void beginCall(const std::optional<QString> &text, bool confirmed);

    JobItemReviewEnvironment m_env;
    JobItem m_item;
    Job m_job;
    JobAction m_action;
    std::function<void()> m_onCancel;
    std::function<void()> m_onSucceeded;
    bool m_isStarting = false;
    std::optional<QString> m_errorText;
    JobCallRowModel m_model;
    QVBoxLayout *m_column;
    QPushButton *m_main = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace bramblet
