/*
 * Lists the allow rules found in the settings files that apply to a folder, for reading only.
 * setFolder starts a read that load runs off the GUI thread; once it ends, load stores the files
 * and redraw builds the rows from them. Each read gets its own generation number, and a result
 * counts only while its number is the current one, so a slow read of an earlier folder can't
 * replace a later folder's rules.
 */
#include "job_views/JobFolderRulesField.h"

#include "job_views/JobFormParts.h"
#include "ui/SheetField.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDir>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace bramblet {

namespace jobfolderrules {

// Missing allowRules mark a file that couldn't be parsed; it stays in the list so that redraw can
// say so. Only a file that was read and has no rules is left out.
QList<JobFolderRuleFile> listed(const QList<JobFolderRuleFile> &files)
{
    QList<JobFolderRuleFile> shown;
    for (const JobFolderRuleFile &file : files) {
        if (!file.allowRules || !file.allowRules->isEmpty())
            shown.append(file);
    }
    return shown;
}

QString help(bool hasWorktreeActions)
{
    QString text = QStringLiteral("Claude reads these rules from the folder's .claude/settings.json and "
                                  ".claude/settings.local.json. \"Yes, and don't ask again\" in an agent pane in "
                                  "this repository adds a rule to settings.local.json.");
    if (hasWorktreeActions)
        text += QStringLiteral(" Worktree action runs don't get these rules.");
    return text;
}

// With the home "/home/sam", "/home/sam/work" becomes "~/work", while "/home/samuel" stays,
// because the slash is part of the comparison. An empty home has to be ruled out first, or each
// path starting with a slash would match.
QString shownPath(const QString &path, const QString &home)
{
    if (!home.isEmpty() && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace jobfolderrules

JobFolderRulesField::JobFolderRulesField(Theme &theme, QString folder, bool hasWorktreeActions, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_rows(new QVBoxLayout)
{
    setObjectName(QStringLiteral("jobFolderRules"));
    auto *control = new QWidget;
    control->setLayout(m_rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SheetField(theme, QStringLiteral("Folder rules that apply to this job"),
                                     QStringLiteral("Claude also allows these tools in this job's runs."),
                                     jobfolderrules::help(hasWorktreeActions), control));
    // Draws once before a read has finished, so the field shows its note about no rules until load
    // brings a result.
    redraw();
    setFolder(folder);
}

void JobFolderRulesField::setFolder(const QString &folder)
{
    // The same folder is skipped while its read is running or once it has given files. If it gave
    // none, it is read again, so settings files created since then are found.
    if (folder == m_folder && (m_loading || !m_files.isEmpty()))
        return;
    m_folder = folder;
    m_loading = true;
    // The counter goes up before the call, so this read carries the newest number and earlier ones
    // become stale. The callback is empty because load stores the result itself.
    QCoro::connect(load(QPointer(this), folder, ++m_generation), this, [] {});
}

// The parameters are values because the coroutine goes on after setFolder has returned. The
// QPointer turns null if the field is deleted meanwhile, so after the wait members are reached
// only through self.
QCoro::Task<> JobFolderRulesField::load(QPointer<JobFolderRulesField> self, QString folder, quint64 generation)
{
    // The walk for the checkout's root and the two reads stay off the GUI thread. The future is
    // named: g++ 12 destroys a temporary in a co_await expression twice.
    QFuture<QList<JobFolderRuleFile>> reading = QtConcurrent::run([folder] { return JobFolderRuleFile::load(folder); });
    const QList<JobFolderRuleFile> files = co_await reading;
    // If folder A started as 1 and B as 2, A's result finds 2 and is dropped; m_loading stays true
    // until B's own read ends.
    if (!self || self->m_generation != generation)
        co_return;
    self->m_files = files;
    self->m_loading = false;
    self->redraw();
}

void JobFolderRulesField::redraw()
{
    // takeAt hands over the layout item but not its widget, so both are disposed of. The widget is
    // hidden at once because deleteLater leaves it alive until the event loop runs, where it could
    // show among the new rows.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<JobFolderRuleFile> shown = jobfolderrules::listed(m_files);
    if (shown.isEmpty()) {
        ThemedLabel *none = jobNoteLabel(
            m_theme, QStringLiteral("No allow rules in .claude/settings.json or .claude/settings.local.json."), false);
        none->setObjectName(QStringLiteral("jobFolderRulesNone"));
        m_rows->addWidget(none);
        return;
    }
    const QString home = QDir::homePath();
    for (const JobFolderRuleFile &file : shown) {
        auto *column = new QWidget;
        column->setObjectName(QStringLiteral("jobFolderRuleFile"));
        auto *lines = new QVBoxLayout(column);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        ThemedLabel *path = jobNoteLabel(m_theme, jobfolderrules::shownPath(file.path, home));
        path->setToolTip(file.path);
        lines->addWidget(path);
        if (!file.allowRules) {
            ThemedLabel *broken =
                jobNoteLabel(m_theme, QStringLiteral("Bramblet couldn't read this file: it isn't valid JSON."));
            broken->setColorRole([](const Theme &t) { return t.fixed(FixedColor::errorRed); });
            lines->addWidget(broken);
        } else {
            for (const QString &rule : *file.allowRules) {
                auto *line = new ThemedLabel(m_theme, QString(), systemFont(12, QFont::Normal, true),
                                             [](const Theme &t) { return t.text(); });
                // The label starts empty and gets the plain format before the rule, so a rule
                // containing angle brackets is shown as written and not read as markup.
                line->setTextFormat(Qt::PlainText);
                line->setText(rule);
                line->setTextInteractionFlags(Qt::TextSelectableByMouse);
                lines->addWidget(line);
            }
        }
        m_rows->addWidget(column);
    }
}

} // namespace bramblet
