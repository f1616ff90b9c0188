/*
 * Builds the small widgets in which a person reviews one result item of a job: draft text, a newer
 * filing, a question with its answer, snooze times, a check's outcome with its path and link, and
 * pictures. The draft, source, question and picture boxes hold a copy of the item and take a newer
 * one through setItem; the check and snooze boxes are filled once, in their constructors. Edits,
 * answers and new versions go to the runner, other actions to callbacks. Sending an answer and
 * reading pictures are coroutines that outlive the call that started them, so they look at the box
 * again through a QPointer after waiting.
 */
#include "job_views/JobItemReviewBoxes.h"

#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_views/JobDetailsDisclosure.h"
#include "job_views/JobItemReviewKit.h"
#include "jobs/JobItemFiling.h"
#include "jobs/JobSnooze.h"
#include "jobs/JobTexts.h"
#include "model/EnumText.h"
#include "model/SanitizedText.h"
#include "ui/FlowLayout.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/MarkdownText.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <cmath>

namespace bramblet {

namespace {

// The text often comes from an agent or a file, so the label is plain text: markup such as "<b>"
// shows as typed instead of being rendered. The colour is a function of the theme, not a fixed
// colour, so it can be worked out again for another theme.
ThemedLabel *reviewLabel(Theme &theme, const QString &text, int size, ThemedLabel::ColorRole color,
                         QFont::Weight weight = QFont::Normal)
{
    auto *label = new ThemedLabel(theme, text, systemFont(size, weight), std::move(color));
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    return label;
}

QColor secondaryText(const Theme &theme)
{
    return theme.textSecondary();
}

} // namespace

// ---- JobReviewTextEdit ----

JobReviewTextEdit::JobReviewTextEdit(Theme &theme, int pixelSize, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_theme(theme)
{
    setFont(systemFont(pixelSize));
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of entering a tab character, so the keyboard can
    // leave the editor.
    setTabChangesFocus(true);
    // JobQuestionBox adds this margin twice when it works out the height of its field, so the two
    // numbers have to change together.
    document()->setDocumentMargin(6);
    theme.follow(this, [this] {
        QPalette palette = m_theme.palette();
        palette.setColor(QPalette::Base, m_theme.control());
        palette.setColor(QPalette::Text, m_theme.text());
        palette.setColor(QPalette::PlaceholderText, m_theme.textTertiary());
        setPalette(palette);
        viewport()->update();
    });
}

// The text is drawn first and the frame over it, so the editor's background can't cover the frame.
// The painter is opened on the viewport because that is the widget a scroll area draws its content
// in; a painter on the editor itself would not work here.
void JobReviewTextEdit::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    QPainter p(viewport());
    paintRoundedFrame(p, QRectF(viewport()->rect()), 0, Qt::transparent,
                      hasFocus() ? m_theme.accent() : m_theme.hairline());
}

// Return and Enter go to onReturn first, with the modifiers held. When it is set and returns true
// the key ends here and no line break is entered; without it, or when it returns false, the editor
// handles the key as usual. JobDraftBox leaves it unset, so Return breaks the line there.
void JobReviewTextEdit::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onReturn && onReturn(event->modifiers())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void JobReviewTextEdit::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    // The frame's colour depends on the focus, so the whole viewport is repainted when the focus
    // comes or goes; the base class may repaint no more than the cursor.
    viewport()->update();
}

void JobReviewTextEdit::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}

// ---- JobDraftBox ----

qreal JobDraftBox::editorHeight(const QString &text)
{
    // Estimates the height from the text alone, at 80 characters a row, without asking the layout.
    // A line of 80 characters takes (80 + 79) / 80 = 1 row, one of 81 takes 2, and an empty line
    // still counts as 1. The sum is kept between 4 and 14 rows, beyond which the editor scrolls.
    // For example, one line of 400 characters gives 5 rows and 5 * 22.75 + 14 = 127.75, which the
    // callers round up to 128.
    int rows = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        rows += std::max(1, int((line.size() + 79) / 80));
    if (rows < 5)
        rows = 4;
    rows = std::min(rows, 14);
    return rows * 22.75 + 14;
}

QString JobDraftBox::editedNote()
{
    return QStringLiteral("Edited by you. The agent's text is kept on the item.");
}

// The order matters: textChanged is connected before loadText fills the editor, so the first text
// also sets the height, while m_loading keeps that fill from being stored as an edit by the
// person.
JobDraftBox::JobDraftBox(const JobItemReviewEnvironment &environment, const JobItem &item, bool isLocked,
                         QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_item(item)
    , m_editor(new JobReviewTextEdit(*environment.theme, 15))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_editor);
    m_note = reviewLabel(*environment.theme, editedNote(), 13, secondaryText);
    column->addWidget(m_note);
    // Each change by the person is passed to the runner at once, so there is no separate save
    // step. The height is fitted before the early return because a text filled in by loadText
    // needs it too.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editor->toPlainText();
        m_editor->setFixedHeight(qCeil(editorHeight(text)));
        if (m_loading || !m_env.runner)
            return;
        m_env.runner->setEditedText(text, m_item.jobId, m_item.id);
    });
    setLocked(isLocked);
    loadText();
    m_note->setVisible(m_item.editedText.has_value());
}

// Fills the editor only when the item's id or the agent's text differs from what was loaded last.
// An item that differs in editedText alone leaves the editor as it is, so typing that comes back
// through setItem doesn't reset the cursor or the undo history. The id is part of the key because
// two items can have the same text.
void JobDraftBox::loadText()
{
    const QString key = m_item.id.toString() + QLatin1Char(' ') + m_item.text.value_or(QString());
    if (key == m_loadedKey)
        return;
    m_loadedKey = key;
    // setPlainText emits textChanged like typing does. Without this flag the agent's text would be
    // stored as the person's edit as soon as it was shown.
    m_loading = true;
    // The person's edit wins over the agent's text, and an item with neither gives an empty
    // editor.
    m_editor->setPlainText(m_item.editedText.value_or(m_item.text.value_or(QString())));
    m_loading = false;
    m_editor->setFixedHeight(qCeil(editorHeight(m_editor->toPlainText())));
}

void JobDraftBox::setItem(const JobItem &item)
{
    m_item = item;
    loadText();
    m_note->setVisible(m_item.editedText.has_value());
}

void JobDraftBox::setLocked(bool locked)
{
    m_editor->setReadOnly(locked);
    m_editor->setEnabled(!locked);
    if (locked) {
        // The editor takes ownership of the effect and deletes the one it had, so locking twice
        // leaves a single effect, and setting nullptr below removes and deletes it.
        auto *effect = new QGraphicsOpacityEffect(m_editor);
        effect->setOpacity(0.75);
        m_editor->setGraphicsEffect(effect);
    } else {
        m_editor->setGraphicsEffect(nullptr);
    }
}

// ---- JobSourceChangedBox ----

QString JobSourceChangedBox::filedText(const JobItemUpdate &update, const QString &locale)
{
    // The wording follows the count: 1 gives "Filed again at" and the time, 3 gives "Filed 3 times
    // since, last at" and the time. In both cases the time is that of the update's filedAt.
    const QString time = localizedJobDateText(update.filedAt, QStringLiteral("jmm"), locale);
    if (update.count == 1)
        return QStringLiteral("Filed again at ") + time;
    return QStringLiteral("Filed %1 times since, last at ").arg(update.count) + time;
}

// The values must not change under work that already uses them, so the button is off while the
// item is running and while its closing call is still being made. A closing call in another state
// doesn't block it.
bool JobSourceChangedBox::canUseNewVersion(const JobItem &item)
{
    if (item.status == JobItemStatus::running)
        return false;
    return !(item.closingCall && item.closingCall->state == JobCallRecord::State::calling);
}

// onUsed runs after the newer values were taken over. onError gets a text when that failed and
// nullopt to clear an earlier message, so the caller can show errors outside this box.
JobSourceChangedBox::JobSourceChangedBox(const JobItemReviewEnvironment &environment, const JobItem &item,
                                         std::function<void()> onUsed,
                                         std::function<void(const std::optional<QString> &)> onError, QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_item(item)
    , m_onUsed(std::move(onUsed))
    , m_onError(std::move(onError))
{
    Theme &theme = *environment.theme;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(reviewLabel(theme, QStringLiteral("The source changed since this was prepared"), 13,
                               [](const Theme &t) { return t.fixed(FixedColor::warningOrange); }));
    m_changesButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Show Changes"));
    m_changesButton->setToolTip(QStringLiteral("Lists the values the newer filing would change"));
    connect(m_changesButton, &QPushButton::clicked, this, [this] { setShowsChanges(!m_showsChanges); });
    row->addWidget(m_changesButton);
    m_useButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Use New Version"));
    m_useButton->setToolTip(QStringLiteral("Replaces the values with the newer filing. Your edit of the text is "
                                           "removed and Approve shows the call again."));
    connect(m_useButton, &QPushButton::clicked, this, &JobSourceChangedBox::useNewVersion);
    row->addWidget(m_useButton);
    row->addStretch(1);
    m_column->addLayout(row);
    // Comes last because setItem sets the state of m_useButton, which has to exist by then.
    setItem(item);
}

void JobSourceChangedBox::setItem(const JobItem &item)
{
    m_item = item;
    m_useButton->setEnabled(canUseNewVersion(item));
}

void JobSourceChangedBox::setShowsChanges(bool shows)
{
    m_showsChanges = shows;
    m_changesButton->setText(shows ? QStringLiteral("Hide Changes") : QStringLiteral("Show Changes"));
    rebuildChanges();
}

// Takes the list of changes away and, when it is to be shown, builds it anew from m_item. The list
// is one frame in the column, so removing that single widget removes every line in it.
void JobSourceChangedBox::rebuildChanges()
{
    if (m_changes) {
        m_column->removeWidget(m_changes);
        discardWidgetLater(m_changes);
        m_changes = nullptr;
    }
    if (!m_showsChanges)
        return;
    Theme &theme = *m_env.theme;
    auto *box = new QFrame;
    box->setMaximumWidth(680);
    box->setAutoFillBackground(true);
    // The box is the context of the theme's callback and is also captured by it, which ties the
    // callback to the widget it paints. The theme is held by reference and has to outlive the box.
    theme.follow(box, [box, &theme] {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, theme.control());
        box->setPalette(palette);
    });
    auto *list = new QVBoxLayout(box);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(6);
    if (m_item.pendingUpdate)
        list->addWidget(reviewLabel(theme, filedText(*m_item.pendingUpdate), 13, secondaryText));
    const QList<JobItemChange> changes = m_item.changeRows();
    if (changes.isEmpty())
        list->addWidget(reviewLabel(theme, QStringLiteral("The newer filing has the same values."), 13, secondaryText));
    for (const JobItemChange &change : changes) {
        auto *block = new QVBoxLayout;
        block->setSpacing(2);
        block->addWidget(reviewLabel(theme, change.name, 13, secondaryText, QFont::Medium));
        // Adds one line with a label of fixed width, so that the values of "Now" and "New" start
        // at the same place. A missing value reads "None" and stays in the secondary colour even
        // on the "New" line; only a new value that exists gets the main text colour.
        const auto valueLine = [&](const QString &label, const std::optional<QString> &value, bool isNew) {
            auto *line = new QHBoxLayout;
            line->setSpacing(6);
            auto *name = reviewLabel(theme, label, 13, secondaryText);
            name->setWrapping(false);
            name->setFixedWidth(30);
            line->addWidget(name, 0, Qt::AlignTop);
            auto *text = reviewLabel(theme, value.value_or(QStringLiteral("None")), 13,
                                     [isNew, has = value.has_value()](const Theme &t) {
                                         return isNew && has ? t.text() : t.textSecondary();
                                     });
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(text, 1);
            block->addLayout(line);
        };
        valueLine(QStringLiteral("Now"), change.current, false);
        valueLine(QStringLiteral("New"), change.new_, true);
        list->addLayout(block);
    }
    m_changes = box;
    m_column->addWidget(box);
}

void JobSourceChangedBox::useNewVersion()
{
    // An earlier error is cleared before the new attempt, so a message left from the last click
    // can't be taken for the result of this one.
    if (m_onError)
        m_onError(std::nullopt);
    if (!m_env.runner)
        return;
    try {
        m_env.runner->applyPendingUpdate(m_item.jobId, m_item.id, m_env.now());
    } catch (const Error &error) {
        // After a failure the list of changes stays as it was and onUsed isn't called, so the
        // person can read the error and try again.
        if (m_onError)
            m_onError(error.description());
        return;
    }
    setShowsChanges(false);
    if (m_onUsed)
        m_onUsed();
}

// ---- JobQuestionBox ----

QString JobQuestionBox::worktreeText(const JobItemWorktree &worktree)
{
    // Puts the sentence together from the parts the item has, for example "The answer runs in the
    // worktree on topic, started from main" followed by the change summary in brackets and a full
    // stop. The base branch and the summary are left out when there is none. Branch names are
    // reduced to a single line because they come from outside the app.
    QString text = QStringLiteral("The answer runs in the worktree on ") + sanitizedSingleLine(worktree.branch);
    if (worktree.baseBranch)
        text += QStringLiteral(", started from ") + sanitizedSingleLine(*worktree.baseBranch);
    if (!worktree.files.isEmpty())
        text += QStringLiteral(" (") + worktree.changeSummaryText() + QLatin1Char(')');
    return text + QLatin1Char('.');
}

// True only for a question whose worktree has nothing to look at: no changed files, nothing that
// needs attention, and no ignored paths that were skipped, whether that list is missing or empty.
// rebuild then moves the worktree line into a closed disclosure at the end instead of showing it
// above the field.
bool JobQuestionBox::questionWorktreeIsUnchanged(const JobItem &item)
{
    return item.type == JobItemType::question && item.worktree && item.worktree->files.isEmpty() &&
        !item.worktree->needsAttention() &&
        (!item.worktree->skippedIgnoredPaths || item.worktree->skippedIgnoredPaths->isEmpty());
}

bool JobQuestionBox::isOverLength(const QString &text)
{
    // The limit is in UTF-8 bytes, not characters: 5,000 letters "é" take 10,000 bytes, so a text
    // can be over it with far fewer characters than the limit suggests.
    return text.toUtf8().size() > maximumAnswerBytes;
}

bool JobQuestionBox::canSubmit(const QString &text, bool isSending)
{
    // Trimming is only for the test, so a text of spaces and line breaks alone can't be sent,
    // while an answer that passes goes out with its outer spaces as typed.
    return !text.trimmed().isEmpty() && !isOverLength(text) && !isSending;
}

// Avoids showing the question twice: when the item's text equals the row's title apart from outer
// spaces, the title already says it. An item without text shows nothing either.
bool JobQuestionBox::showsQuestionFor(const JobItem &item, const QString &rowTitle)
{
    return item.text && item.text->trimmed() != rowTitle.trimmed();
}

JobQuestionBox::JobQuestionBox(const JobItemReviewEnvironment &environment, const JobItem &item, const Job &job,
                               bool showsQuestion, std::function<void(const std::optional<QString> &)> onError,
                               QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_item(item)
    , m_job(job)
    , m_showsQuestion(showsQuestion)
    , m_onError(std::move(onError))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    // The refusal has to be known before rebuild, which shows either its text or the field.
    checkRefusal();
    rebuild();
}

// Every new item rebuilds the whole box, so the typed answer and the focus are read from the old
// field first and put into the new one. If the new item shows no field, there is nowhere to put
// them and they are dropped. Setting the text also runs the new field's textChanged handler, which
// restores its height and the length warning.
void JobQuestionBox::setItem(const JobItem &item)
{
    const QString typed = m_field ? m_field->toPlainText() : QString();
    const bool hadFocus = m_field && m_field->hasFocus();
    m_item = item;
    checkRefusal();
    rebuild();
    if (m_field) {
        m_field->setPlainText(typed);
        if (hadFocus)
            m_field->setFocus();
    }
}

// Asks the runner whether this question can still be answered and keeps the reason if it can't.
// The runner is asked again only when the status, the second of updatedAt or the job's id differs
// from the last time; otherwise the earlier result stands, which spares the lookup on repeated
// updates. Without a runner there is no refusal, so the field shows.
void JobQuestionBox::checkRefusal()
{
    const QString key = QStringLiteral("%1 %2 %3")
                            .arg(enumText(m_item.status))
                            .arg(m_item.updatedAt.toSecsSinceEpoch())
                            .arg(m_job.id.toString());
    if (key == m_refusalKey)
        return;
    m_refusalKey = key;
    m_refusalText.reset();
    if (!m_env.runner)
        return;
    const auto [target, refusal] = m_env.runner->answerTarget(m_item, m_job);
    Q_UNUSED(target);
    // An unconfirmed job keeps the field: sending asks for the review first.
    if (refusal && refusal->kind() != JobRunner::AnswerError::Kind::notApproved)
        m_refusalText = refusal->description();
}

void JobQuestionBox::rebuild()
{
    // Empties the column before it is filled again. Return reaches submitAnswer from inside the
    // field's own key handler, so the widgets are handed over for later removal: deleting the
    // field at once would destroy it while that handler still runs.
    while (QLayoutItem *child = m_column->takeAt(0)) {
        if (QWidget *widget = child->widget())
            discardWidgetLater(widget);
        delete child;
    }
    // These point into the widgets just discarded. They have to be null until a part is built
    // again, since setItem, submitAnswer and sendAnswerTask take a null m_field to mean that no
    // answer can be typed.
    m_field = nullptr;
    m_refusal = nullptr;
    m_answer = nullptr;
    m_overLength = nullptr;
    m_fieldBox = nullptr;
    Theme &theme = *m_env.theme;
    const Job job = m_job;
    if (m_showsQuestion && m_item.text && !m_item.text->isEmpty()) {
        // The link callbacks can run long after this method returned, so they capture copies of
        // the environment and the job, not references to locals.
        const JobItemReviewEnvironment env = m_env;
        m_column->addWidget(new MarkdownText(
            theme, *m_item.text, 15, QFont::Normal, std::nullopt,
            [job](const QUrl &url) { return JobItemReviewEnvironment::linkOpens(url, job); },
            [env](const QUrl &url) {
                if (env.openJobLink)
                    env.openJobLink(url.toString(QUrl::FullyEncoded));
            }));
    }
    const bool unchangedWorktree = questionWorktreeIsUnchanged(m_item);
    if (m_item.worktree && !unchangedWorktree) {
        auto *line = reviewLabel(theme, worktreeText(*m_item.worktree), 13, secondaryText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_column->addWidget(line);
    }
    if (m_item.answer) {
        m_answer = reviewLabel(theme, QStringLiteral("Your answer: ") + m_item.answer->text, 13, secondaryText);
        m_answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_column->addWidget(m_answer);
    }
    // An answer can be typed only while the item is new or waiting. In those states either the
    // refusal or the field shows, not both; in the others the column ends with the recorded
    // answer, if there is one, and the worktree.
    if (m_item.status == JobItemStatus::new_ || m_item.status == JobItemStatus::waiting) {
        if (m_refusalText) {
            m_refusal = reviewLabel(theme, *m_refusalText, 13, secondaryText);
            m_column->addWidget(m_refusal);
        } else {
            // The field and its length warning share one widget because the loop that empties the
            // column discards widgets, not the contents of nested layouts. Added as a bare layout,
            // they would stay behind after a rebuild.
            m_fieldBox = new QWidget;
            auto *stack = new QVBoxLayout(m_fieldBox);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(4);
            m_field = new JobReviewTextEdit(theme, 15);
            m_field->setPlaceholderText(QStringLiteral("Type an answer and press Return"));
            m_field->setToolTip(
                QStringLiteral("Return sends the answer to the conversation of the run that asked, with the same "
                               "settings"));
            // A rebuild can happen while an answer is on its way. The new field then starts
            // disabled, and sendAnswerTask enables it when it ends.
            m_field->setEnabled(!m_isSending);
            // Shift or Alt with Return breaks the line, and any other Return submits. Both cases
            // return true, so the editor never adds a line break of its own, not even when
            // submitAnswer declines an empty answer.
            m_field->onReturn = [this](Qt::KeyboardModifiers modifiers) {
                if (modifiers & (Qt::ShiftModifier | Qt::AltModifier)) {
                    m_field->insertPlainText(QStringLiteral("\n"));
                    return true;
                }
                submitAnswer();
                return true;
            };
            // Grows the field with its text from 1 to 8 lines and lets it scroll after that. The
            // additions are the document margin of 6 above and below and 5 more on each side, 22
            // in all: with a line spacing of 18, one line gives 40 and eight or more give 166. The
            // lambda captures the field itself because m_field may point to another one after a
            // rebuild.
            const auto fit = [field = m_field] {
                const int lines = std::clamp(field->document()->lineCount(), 1, 8);
                const QFontMetrics metrics(field->font());
                field->setFixedHeight(lines * metrics.lineSpacing() + 2 * 6 + 2 * 5);
            };
            fit();
            stack->addWidget(m_field);
            m_overLength = reviewLabel(theme, QStringLiteral("Longer than %1 KB").arg(8), 13,
                                       [](const Theme &t) { return t.fixed(FixedColor::dangerRed); });
            m_overLength->hide();
            stack->addWidget(m_overLength);
            connect(m_field, &QPlainTextEdit::textChanged, this, [this, fit] {
                fit();
                if (m_overLength)
                    m_overLength->setVisible(isOverLength(m_field->toPlainText()));
            });
            m_column->addWidget(m_fieldBox);
        }
    }
    if (m_item.worktree && unchangedWorktree) {
        auto *line = reviewLabel(theme, worktreeText(*m_item.worktree), 13, secondaryText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *content = new QWidget;
        auto *inside = new QVBoxLayout(content);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(line);
        m_column->addWidget(new JobDetailsDisclosure(theme, QStringLiteral("Worktree"), content));
    }
}

// Checks the text, clears the last error, then sends at once for an approved job. Otherwise it
// opens the review of the job and sends from the callback given to it; without a review to open,
// nothing is sent and the typed text stays.
void JobQuestionBox::submitAnswer()
{
    if (!m_field)
        return;
    const QString answer = m_field->toPlainText();
    if (!canSubmit(answer, m_isSending))
        return;
    if (m_onError)
        m_onError(std::nullopt);
    if (m_env.approved(m_job)) {
        sendAnswer(answer);
        return;
    }
    if (!m_env.openReview)
        return;
    // The review can stay open while the page goes away, so the callback holds the box through a
    // QPointer and does nothing once it is gone. The answer is captured as it was when Return was
    // pressed, so that text is sent even if the field changed in between.
    const QPointer<JobQuestionBox> self(this);
    m_env.openReview(m_job.id, JobReviewFollowUp(JobReviewFollowUp::Kind::answer), [self, answer] {
        if (self)
            self->sendAnswer(answer);
    });
}

void JobQuestionBox::sendAnswer(const QString &answer)
{
    if (!m_env.runner)
        return;
    // The job is looked up again because the review may have changed it since this box was given
    // its copy.
    const Job job = m_env.currentJob(m_job);
    m_isSending = true;
    if (m_field)
        m_field->setEnabled(false);
    // The returned task isn't kept. The coroutine runs on by itself and owns copies of all its
    // arguments, so none of them depends on this box while it waits.
    sendAnswerTask(QPointer<JobQuestionBox>(this), m_env.runner, m_item, answer, job);
}

// Waits for the runner to take the answer, then updates the box if it still exists. A failure goes
// to onError and leaves the typed text in the field for another try; a success clears it. Either
// way m_isSending is reset and the field enabled.
QCoro::Task<> JobQuestionBox::sendAnswerTask(QPointer<JobQuestionBox> self, QPointer<JobRunner> runner, JobItem item,
                                             QString answer, Job job)
{
    std::optional<QString> error;
    try {
        QCoro::Task<JobRun> answering = runner->answerQuestion(item, answer, job);
        co_await std::move(answering);
    } catch (const Error &failure) {
        error = failure.description();
    }
    // The box may have been destroyed during the wait, so no member may be touched before this
    // test. m_field is tested separately below because a rebuild may have replaced or removed it.
    if (!self)
        co_return;
    if (error) {
        if (self->m_onError)
            self->m_onError(error);
    } else if (self->m_field) {
        self->m_field->clear();
    }
    self->m_isSending = false;
    if (self->m_field)
        self->m_field->setEnabled(true);
}

// ---- JobSnoozeBox ----

QList<JobSnoozeBox::Choice> JobSnoozeBox::choices(const QDateTime &now, const std::optional<QDateTime> &nextRun,
                                                  const QTimeZone &zone, const QString &locale)
{
    const auto dateText = [&](const QDateTime &date) {
        return locale.isEmpty() ? relativeJobDateText(date, now) : relativeJobDateText(date, now, locale, zone.id());
    };
    QList<Choice> list;
    // The order here is the order of the buttons. With a next run the list has four choices: In 1
    // Hour, Until the Next Run, Tomorrow, Next Week; without one it has three. The next run keeps
    // its place after the first even when it is later than tomorrow.
    const struct {
        JobSnoozeChoice choice;
        const char *word;
    } quick[] = {{JobSnoozeChoice::inOneHour, "In 1 Hour"},
                 {JobSnoozeChoice::tomorrow, "Tomorrow"},
                 {JobSnoozeChoice::nextWeek, "Next Week"}};
    for (const auto &q : quick) {
        const QDateTime date = jobsnooze::untilDate(q.choice, now, zone);
        list.append({QString::fromLatin1(q.word) + QStringLiteral(", ") + dateText(date), date, {}});
        if (q.choice == JobSnoozeChoice::inOneHour && nextRun)
            list.append({QStringLiteral("Until the Next Run, ") + dateText(*nextRun), *nextRun,
                         QStringLiteral("Brings the item back when the job's schedule runs it next")});
    }
    return list;
}

QDateTime JobSnoozeBox::pickedDate(const QDate &day, const QTimeZone &zone)
{
    // Noon lies well inside the chosen day, whereas midnight can be missing on a day when the
    // clocks go forward. morningOfDay then turns it into the morning time of that day in the zone.
    return jobsnooze::morningOfDay(QDateTime(day, QTime(12, 0), zone), zone);
}

JobSnoozeBox::JobSnoozeBox(Theme &theme, std::optional<QDateTime> nextRun,
                           std::function<void(const QDateTime &)> onSnooze, std::function<void()> onCancel,
                           std::function<QDateTime()> clock, QWidget *parent)
    : QWidget(parent)
{
    // The time is read once and used for the choices and the date field alike, so they agree on
    // what today is. A clock passed in replaces the system's.
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    auto *flow = new FlowLayout(this, 6);
    flow->addWidget(reviewLabel(theme, QStringLiteral("Snooze until"), 13, secondaryText));
    for (const Choice &choice : choices(now, nextRun)) {
        QPushButton *button = SettingsButtonStyle::makeButton(theme, choice.title);
        if (!choice.tooltip.isEmpty())
            button->setToolTip(choice.tooltip);
        // The date is captured with the button, so a click snoozes until the very time in its
        // title, however long the box has been open.
        connect(button, &QPushButton::clicked, this, [onSnooze, date = choice.date] {
            if (onSnooze)
                onSnooze(date);
        });
        m_choiceButtons.append(button);
        flow->addWidget(button);
    }
    m_date = new QDateEdit;
    m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    const QDate today = now.toLocalTime().date();
    // The earliest day to pick is tomorrow, and the day after it is preset. On the 10th the field
    // starts at the 12th and goes back no further than the 11th.
    m_date->setMinimumDate(today.addDays(1));
    m_date->setDate(today.addDays(2));
    m_date->setCalendarPopup(true);
    m_date->setFont(systemFont(13));
    theme.follow(m_date, [date = m_date, &theme] { date->setPalette(theme.palette()); });
    flow->addWidget(m_date);
    m_snooze = SettingsButtonStyle::makeButton(theme, QStringLiteral("Snooze"));
    m_snooze->setToolTip(QStringLiteral("Brings the item back at 09:00 on the chosen day"));
    connect(m_snooze, &QPushButton::clicked, this, [this, onSnooze] {
        if (onSnooze)
            onSnooze(pickedDate(m_date->date()));
    });
    flow->addWidget(m_snooze);
    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    flow->addWidget(m_cancel);
}

// ---- Link rule ----

bool JobItemReviewEnvironment::linkOpens(const QUrl &url, const Job &job)
{
    // The link rule for rendered question text. It uses the same linkURL test and the job's link
    // hosts as openableLink, but passes true for the check result, since a link inside a text has
    // no recorded check of its own.
    return url.isValid() && JobItemFiling::linkURL(url.toString(), true, true, job.linkHosts).has_value();
}

} // namespace bramblet

namespace bramblet {

// ---- JobCheckBox ----

namespace {

// A one-line monospaced link-styled button, shortened in the middle.
class EvidenceButton : public QAbstractButton {
public:
    EvidenceButton(Theme &theme, const QString &text)
        : m_theme(theme)
    {
        setText(text);
        setFont(systemFont(13, QFont::Normal, true));
        setHoverCursor(this);
        setFocusPolicy(Qt::TabFocus);
        theme.repaintOnChange(this);
    }
    // The button asks for the width of its whole text but can shrink to 40, so a long path doesn't
    // force the page wider. paintEvent fits the text to whatever width it gets.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
    }
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_theme.accent());
        // Shortened in the middle because both ends tell most: the start of a path or link says
        // where it is, the end names the file.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
    }

private:
    Theme &m_theme;
};

ThemedLabel *evidenceText(Theme &theme, const QString &text, const QString &tooltip)
{
    auto *label = new ThemedLabel(theme, text, systemFont(13, QFont::Normal, true),
                                  [](const Theme &t) { return t.textSecondary(); });
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setToolTip(tooltip);
    return label;
}

} // namespace

// Gives the resolved path only if the filing's check found it inside and the run that last filed
// the item still exists, because that run's folders are what the path is resolved against. Each
// missing piece gives nullopt, and the path then shows as plain text.
std::optional<QString> JobCheckBox::openablePath(const JobItem &item, JobRunner *runner)
{
    if (!item.checks.pathIsInside || !item.path || !runner)
        return std::nullopt;
    const std::optional<JobRun> run = runner->runWithId(item.lastRunId);
    if (!run)
        return std::nullopt;
    return JobItemFiling::resolvePath(item.path, runner->runFolders(*run));
}

std::optional<QString> JobCheckBox::openableLink(const JobItem &item, const Job &job)
{
    // The item's own urlIsLink result goes into the test together with the job's current link
    // hosts, so a change to the hosts shows the next time the box is built.
    return JobItemFiling::linkURL(item.url, true, item.checks.urlIsLink, job.linkHosts);
}

QString JobCheckBox::linkRefusal(const Job &job)
{
    return job.linkHosts.isEmpty()
        ? QStringLiteral("Only http and https links open")
        : QStringLiteral("This link isn't on one of the job's link hosts, so it doesn't open");
}

JobCheckBox::JobCheckBox(const JobItemReviewEnvironment &environment, const JobItem &item, const Job &job,
                         bool showsEvidence, QWidget *parent)
    : QWidget(parent)
{
    Theme &theme = *environment.theme;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    // The outcome shows whenever the item has one, also when the evidence is hidden. Anything but
    // failed is shown as passed, with the icon and the word in the same colour.
    if (item.checkResult) {
        const bool failed = *item.checkResult == JobCheckResult::failed;
        const ThemedLabel::ColorRole color = [failed](const Theme &t) {
            return t.fixed(failed ? FixedColor::dangerRed : FixedColor::successGreen);
        };
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(new SymbolView(
            theme, failed ? QStringLiteral("xmark.circle.fill") : QStringLiteral("checkmark.circle.fill"), 13, color));
        auto *word =
            reviewLabel(theme, failed ? QStringLiteral("Failed") : QStringLiteral("Passed"), 13, color, QFont::Medium);
        word->setWrapping(false);
        m_result = word;
        row->addWidget(word);
        row->addStretch(1);
        column->addLayout(row);
    }
    if (!showsEvidence)
        return;
    if (item.path && !item.path->isEmpty()) {
        const QString shown = sanitizedSingleLine(*item.path);
        if (openablePath(item, environment.runner)) {
            auto *button = new EvidenceButton(theme, shown);
            button->setToolTip(QStringLiteral("Open in the sidebar"));
            // The click handler outlives this constructor, so it takes copies of the environment
            // and the item instead of the references passed in.
            const JobItemReviewEnvironment env = environment;
            connect(button, &QAbstractButton::clicked, this, [env, item] {
                // Checked again at the click: the run or its folders may have gone meanwhile.
                if (!env.runner || !openablePath(item, env.runner) || !env.openJobPath)
                    return;
                env.openJobPath(*item.path, item.lastRunId);
            });
            m_pathButton = button;
            column->addWidget(button);
        } else {
            m_pathLabel = evidenceText(
                theme, shown,
                QStringLiteral("This path is outside the job's folder and the run's folder, so it doesn't open"));
            column->addWidget(m_pathLabel);
        }
    }
    if (item.url && !item.url->isEmpty()) {
        // The button shows and opens the address that linkURL returned, so what is read is what
        // opens. The refused case below shows the item's own text, with the reason as its tooltip.
        if (const std::optional<QString> link = openableLink(item, job)) {
            auto *button = new EvidenceButton(theme, sanitizedSingleLine(*link));
            button->setToolTip(QStringLiteral("Open the link"));
            const JobItemReviewEnvironment env = environment;
            connect(button, &QAbstractButton::clicked, this, [env, link = *link] {
                if (env.openJobLink)
                    env.openJobLink(link);
            });
            m_linkButton = button;
            column->addWidget(button);
        } else {
            m_linkLabel = evidenceText(theme, sanitizedSingleLine(*item.url), linkRefusal(job));
            column->addWidget(m_linkLabel);
        }
    }
}

// ---- JobImagesBox ----

namespace {

constexpr int kThumbSide = 72;

// A square thumbnail with a hairline inside its edge; every thumbnail opens the whole set.
class ThumbnailButton : public QAbstractButton {
public:
    ThumbnailButton(Theme &theme, const QImage &image)
        : m_theme(theme)
        , m_image(image)
    {
        setFixedSize(kThumbSide, kThumbSide);
        setHoverCursor(this);
        setFocusPolicy(Qt::TabFocus);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), m_theme.control());
        if (!m_image.isNull()) {
            // Filled and clipped to the square, as a photo crop.
            const QSizeF size =
                QSizeF(m_image.size()).scaled(QSizeF(kThumbSide, kThumbSide), Qt::KeepAspectRatioByExpanding);
            const QRectF target((kThumbSide - size.width()) / 2, (kThumbSide - size.height()) / 2, size.width(),
                                size.height());
            p.setClipRect(rect());
            p.drawImage(target, m_image);
        }
        paintRoundedFrame(p, QRectF(rect()), 0, Qt::transparent, m_theme.hairline());
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
    }

private:
    Theme &m_theme;
    QImage m_image;
};

} // namespace

QString JobImagesBox::overflowText(int notShown)
{
    return QStringLiteral("%1 more not shown. At most %2 pictures are shown.")
        .arg(notShown)
        .arg(JobItemImages::maximumShown);
}

QString JobImagesBox::refusedText()
{
    // The limit is taken from the same constant that the selection of pictures uses. The division
    // is in whole numbers, so a limit of 2.5 MB would read as 2 MB.
    return QStringLiteral(
               "Not shown: outside the job's folder and the run's folder, missing, not a picture, or over ") +
        QString::number(JobItemImages::maximumBytes / (1024 * 1024)) + QStringLiteral(" MB");
}

int JobImagesBox::gridWidth(int shown)
{
    // The width of a grid with up to 6 columns and gaps of 6: 3 pictures give 3 * 72 + 2 * 6 =
    // 228, and 6 or more give 6 * 72 + 5 * 6 = 462. No pictures give 0, not the negative gap the
    // formula would yield. The columns and the gap must match those in present.
    const int columns = std::min(shown, 6);
    return columns <= 0 ? 0 : columns * kThumbSide + (columns - 1) * 6;
}

JobImagesBox::JobImagesBox(const JobItemReviewEnvironment &environment, const JobItem &item, QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_item(item)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    load();
}

void JobImagesBox::setItem(const JobItem &item)
{
    // Compared before m_item is replaced. The pictures are read again only when the list of paths
    // changed, so other updates to the item don't cost another round of file reading.
    const bool reload = item.paths != m_item.paths;
    m_item = item;
    if (reload)
        load();
}

void JobImagesBox::load()
{
    // The folders are looked up here, on the thread of the widgets, since the worker must not call
    // the runner. Without the runner or the run the list stays empty and is passed on that way.
    QStringList folders;
    if (m_env.runner)
        if (const std::optional<JobRun> run = m_env.runner->runWithId(m_item.lastRunId))
            folders = m_env.runner->runFolders(*run);
    const QStringList paths = m_item.paths;
    const QStringList outside = m_item.checks.outsidePaths;
    loadTask(QPointer<JobImagesBox>(this), paths, outside, folders);
}

// Sorts the paths and reads the pictures on a worker thread, so slow files don't block the window,
// then resumes to show them. The worker gets copies and makes QImage objects, which may be used
// outside the main thread, unlike QPixmap and widgets.
QCoro::Task<> JobImagesBox::loadTask(QPointer<JobImagesBox> self, QStringList paths, QStringList outside,
                                     QStringList folders)
{
    using Loaded = std::pair<JobItemImages, QHash<QString, QImage>>;
    // The future is named: a temporary in a co_await expression is destroyed twice by some compilers.
    QFuture<Loaded> reading = QtConcurrent::run([paths, outside, folders] {
        Loaded loaded;
        loaded.first = JobItemImages::sorted(paths, outside, folders);
        for (const QString &path : loaded.first.shown) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            // The size is read from the file's header, so the picture can be scaled while it is
            // decoded instead of being held in full. The target is three times the thumbnail: 864
            // by 432 is read as 432 by 216. As the target is square, a picture that
            // setAutoTransform turns on its side fits it just as well. If the format gives no
            // size, the picture is read whole.
            const QSize size = reader.size();
            if (size.isValid())
                reader.setScaledSize(
                    size.scaled(QSize(kThumbSide * 3, kThumbSide * 3), Qt::KeepAspectRatioByExpanding));
            loaded.second.insert(path, reader.read());
        }
        return loaded;
    });
    const Loaded result = co_await reading;
    // While the files were read the box may have gone, or setItem may have brought other paths and
    // started a newer load. A late result for old paths is dropped here, so it can't replace the
    // newer one.
    if (!self || self->m_item.paths != paths)
        co_return;
    self->present(result.first, result.second);
}

void JobImagesBox::present(const JobItemImages &images, const QHash<QString, QImage> &thumbs)
{
    while (QLayoutItem *child = m_column->takeAt(0)) {
        if (QWidget *widget = child->widget())
            discardWidgetLater(widget);
        delete child;
    }
    m_thumbnails.clear();
    m_open = nullptr;
    m_overflow = nullptr;
    m_refused = nullptr;
    Theme &theme = *m_env.theme;
    const JobItemReviewEnvironment env = m_env;
    const QUuid jobId = m_item.jobId, itemId = m_item.id;
    // Every thumbnail and the Open button share this action, which shows all of the item's
    // pictures. It captures the two ids and not the item, so what is shown is looked up when it is
    // clicked.
    const auto showAll = [env, jobId, itemId] {
        if (env.showItemImages)
            env.showItemImages(jobId, itemId);
    };
    if (!images.shown.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *grid = new QWidget;
        auto *cells = new QGridLayout(grid);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(6);
        for (int i = 0; i < images.shown.size(); ++i) {
            const QString &path = images.shown.at(i);
            // A path whose picture couldn't be read has a null image, so it still gets a cell, and
            // the positions and the count stay in step with images.shown.
            auto *cell = new ThumbnailButton(theme, thumbs.value(path));
            cell->setToolTip(sanitizedSingleLine(QFileInfo(path).fileName()));
            connect(cell, &QAbstractButton::clicked, this, showAll);
            // Six cells to a row, the same number gridWidth uses: the eighth picture, i = 7, goes
            // to row 1, column 1.
            cells->addWidget(cell, i / 6, i % 6);
            m_thumbnails.append(cell);
        }
        grid->setFixedWidth(gridWidth(int(images.shown.size())));
        row->addWidget(grid, 0, Qt::AlignBottom);
        m_open = SettingsButtonStyle::makeButton(theme, QStringLiteral("Open"));
        m_open->setToolTip(QStringLiteral("Shows the pictures in the sidebar"));
        connect(m_open, &QPushButton::clicked, this, showAll);
        row->addWidget(m_open, 0, Qt::AlignBottom);
        row->addStretch(1);
        m_column->addLayout(row);
    }
    if (images.notShown >= 1) {
        m_overflow = reviewLabel(theme, overflowText(images.notShown), 13, secondaryText);
        m_column->addWidget(m_overflow);
    }
    if (!images.refused.isEmpty()) {
        m_refused = reviewLabel(theme, refusedText(), 13, secondaryText);
        m_column->addWidget(m_refused);
        QStringList lines;
        // Each path is reduced to one line before joining, so a line break inside a file name
        // can't make one path look like two.
        for (const QString &path : images.refused)
            lines << sanitizedSingleLine(path);
        m_column->addWidget(new JobLongText(theme, lines.join(u'\n'), 6, std::nullopt));
    }
    // Set after the widgets are built and before the signal, so a slot connected to loaded finds
    // the flag set and the content in place. This also holds when there is nothing to show.
    m_loaded = true;
    emit loaded();
}

} // namespace bramblet
