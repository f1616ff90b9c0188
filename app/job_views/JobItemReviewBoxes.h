#pragma once

// The boxes an open result item row shows for its item: the editable text of a draft, the warning
// that a later run filed the item again with other values, the question with its answer field, and
// the snooze choices. Each decides what it shows with plain functions (tested as tables) and
// reaches the runner and the application only through JobItemReviewEnvironment; work that finishes
// later holds the runner and the box through QPointer.

#include "job_views/JobItemReviewEnvironment.h"
#include "jobs/JobItem.h"
#include "jobs/JobItemImages.h"
#include "model/Job.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QDateEdit;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class MarkdownText;
class Theme;

// A plain-text editor on the control fill with a 1-pixel border: the accent while it has the
// keyboard, the hairline otherwise. Return handling is the owner's (onReturn gets the modifiers;
// true: handled).
class JobReviewTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    JobReviewTextEdit(Theme &theme, int pixelSize, QWidget *parent = nullptr);
    std::function<bool(Qt::KeyboardModifiers)> onReturn;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Theme &m_theme;
};

class JobDraftBox : public QWidget {
    Q_OBJECT

public:
    JobDraftBox(const JobItemReviewEnvironment &environment, const JobItem &item, bool isLocked,
                QWidget *parent = nullptr);

    // 4 to 14 rows of 22.75 points and 14 of padding: a line counts ceil(characters / 80), at least 1.
    static qreal editorHeight(const QString &text);
    static QString editedNote();

    // The item as the runner holds it now; the editor reloads only for another item or a newer
    // agent text.
    void setItem(const JobItem &item);
    void setLocked(bool locked);
    JobReviewTextEdit *editor() const { return m_editor; }
    QLabel *note() const { return m_note; }

private:
    void loadText();

    JobItemReviewEnvironment m_env;
    JobItem m_item;
    QString m_loadedKey;
    bool m_loading = false;
    JobReviewTextEdit *m_editor;
    QLabel *m_note;
};

class JobSourceChangedBox : public QWidget {
    Q_OBJECT

public:
    JobSourceChangedBox(const JobItemReviewEnvironment &environment, const JobItem &item, std::function<void()> onUsed,
                        std::function<void(const std::optional<QString> &)> onError, QWidget *parent = nullptr);

    // "Filed again at 09:05" or "Filed 3 times since, last at 09:05".
    static QString filedText(const JobItemUpdate &update, const QString &locale = {});
    static bool canUseNewVersion(const JobItem &item);

    void setItem(const JobItem &item);
    bool showsChanges() const { return m_showsChanges; }
    void setShowsChanges(bool shows);
    QPushButton *changesButton() const { return m_changesButton; }
    QPushButton *useButton() const { return m_useButton; }
    QWidget *changesList() const { return m_changes; }
    void useNewVersion();

private:
    void rebuildChanges();

    JobItemReviewEnvironment m_env;
    JobItem m_item;
    std::function<void()> m_onUsed;
    std::function<void(const std::optional<QString> &)> m_onError;
    bool m_showsChanges = false;
    QPushButton *m_changesButton;
    QPushButton *m_useButton;
    QWidget *m_changes = nullptr;
    QVBoxLayout *m_column;
};

class JobQuestionBox : public QWidget {
    Q_OBJECT

public:
    JobQuestionBox(const JobItemReviewEnvironment &environment, const JobItem &item, const Job &job, bool showsQuestion,
                   std::function<void(const std::optional<QString> &)> onError, QWidget *parent = nullptr);

    static constexpr int maximumAnswerBytes = 8192;
    // "The answer runs in the worktree on job/x, started from main (3 files, +4 −1)."
    static QString worktreeText(const JobItemWorktree &worktree);
    // A question asked in a worktree that holds nothing to look at.
    static bool questionWorktreeIsUnchanged(const JobItem &item);
    static bool isOverLength(const QString &text);
    // Whether Return sends: a text with more than blanks, within 8 KB, no send under way.
    static bool canSubmit(const QString &text, bool isSending);
    // Whether the row's title already says the question.
    static bool showsQuestionFor(const JobItem &item, const QString &rowTitle);

    void setItem(const JobItem &item);
    JobReviewTextEdit *field() const { return m_field; }
    QLabel *refusalLabel() const { return m_refusal; }
    QLabel *answerLabel() const { return m_answer; }
    QLabel *overLengthLabel() const { return m_overLength; }
    bool isSending() const { return m_isSending; }
    // Return in the field: sends when confirmed, else opens the review with the answer waiting.
    void submitAnswer();

private:
    // Deferred work: it reaches the view only through `self`.
    static QCoro::Task<> sendAnswerTask(QPointer<JobQuestionBox> self, QPointer<JobRunner> runner, JobItem item,
                                        QString answer, Job job);
    void rebuild();
    void checkRefusal();
    void sendAnswer(const QString &answer);

    JobItemReviewEnvironment m_env;
    JobItem m_item;
    Job m_job;
    bool m_showsQuestion;
    std::function<void(const std::optional<QString> &)> m_onError;
    bool m_isSending = false;
    std::optional<QString> m_refusalText;
    QString m_refusalKey;
    QVBoxLayout *m_column;
    JobReviewTextEdit *m_field = nullptr;
    QLabel *m_refusal = nullptr;
    QLabel *m_answer = nullptr;
    QLabel *m_overLength = nullptr;
    QWidget *m_fieldBox = nullptr;
};

// A check item's result and, with the evidence, its path (opened in the sidebar when it lies in
// the run's folders) and its link (opened when the job's link rule allows it).
class JobCheckBox : public QWidget {
    Q_OBJECT

public:
    JobCheckBox(const JobItemReviewEnvironment &environment, const JobItem &item, const Job &job, bool showsEvidence,
                QWidget *parent = nullptr);

    // The path inside the run's folders, or none: it doesn't open.
    static std::optional<QString> openablePath(const JobItem &item, JobRunner *runner);
    static std::optional<QString> openableLink(const JobItem &item, const Job &job);
    static QString linkRefusal(const Job &job);

    QAbstractButton *pathButton() const { return m_pathButton; }
    QLabel *pathLabel() const { return m_pathLabel; }
    QAbstractButton *linkButton() const { return m_linkButton; }
    QLabel *linkLabel() const { return m_linkLabel; }
    QLabel *resultLabel() const { return m_result; }

private:
    QLabel *m_result = nullptr;
    QAbstractButton *m_pathButton = nullptr;
    QLabel *m_pathLabel = nullptr;
    QAbstractButton *m_linkButton = nullptr;
    QLabel *m_linkLabel = nullptr;
};

// The pictures an images item filed: up to 20 thumbnails in rows of six, how many more were left
// out, and the paths that are not shown. Files are read off the GUI thread.
class JobImagesBox : public QWidget {
    Q_OBJECT

public:
    JobImagesBox(const JobItemReviewEnvironment &environment, const JobItem &item, QWidget *parent = nullptr);

    static QString overflowText(int notShown);
    static QString refusedText();
    static int gridWidth(int shown);

    void setItem(const JobItem &item);
    bool isLoaded() const { return m_loaded; }
    QList<QAbstractButton *> thumbnails() const { return m_thumbnails; }
    QPushButton *openButton() const { return m_open; }
    QLabel *overflowLabel() const { return m_overflow; }
    QLabel *refusedLabel() const { return m_refused; }

signals:
    void loaded();

private:
    // Deferred work: it reaches the view only through `self`.
    static QCoro::Task<> loadTask(QPointer<JobImagesBox> self, QStringList paths, QStringList outside,
                                  QStringList folders);
    void load();
    void present(const JobItemImages &images, const QHash<QString, QImage> &thumbs);

    JobItemReviewEnvironment m_env;
    JobItem m_item;
    bool m_loaded = false;
    QVBoxLayout *m_column;
    QList<QAbstractButton *> m_thumbnails;
    QPushButton *m_open = nullptr;
    QLabel *m_overflow = nullptr;
    QLabel *m_refused = nullptr;
};

class JobSnoozeBox : public QWidget {
    Q_OBJECT

public:
    struct Choice {
        QString title;
        QDateTime date;
        QString tooltip;
        bool operator==(const Choice &) const = default;
    };
    // The quick choices at `now`, with "Until the Next Run" after "In 1 Hour" when there is one.
    static QList<Choice> choices(const QDateTime &now, const std::optional<QDateTime> &nextRun,
                                 const QTimeZone &zone = QTimeZone::systemTimeZone(), const QString &locale = {});
    // 09:00 of the picked day.
    static QDateTime pickedDate(const QDate &day, const QTimeZone &zone = QTimeZone::systemTimeZone());

    JobSnoozeBox(Theme &theme, std::optional<QDateTime> nextRun, std::function<void(const QDateTime &)> onSnooze,
                 std::function<void()> onCancel, std::function<QDateTime()> clock = {}, QWidget *parent = nullptr);

    QList<QPushButton *> choiceButtons() const { return m_choiceButtons; }
    QDateEdit *dateEdit() const { return m_date; }
    QPushButton *snoozeButton() const { return m_snooze; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QList<QPushButton *> m_choiceButtons;
    QDateEdit *m_date;
    QPushButton *m_snooze;
    QPushButton *m_cancel;
};

} // namespace bramblet
