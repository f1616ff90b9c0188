#pragma once

// "Folder rules that apply to this job": the allow rules a Claude job's folder keeps in its own
// .claude/settings.json and settings.local.json, file by file, because the runs obey them beside the
// job's own allowed tools. Only shows; the files are read off the GUI thread each time the field is
// shown or its folder changes, and a newer folder's read wins.

#include "jobs/JobFolderRuleFile.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace bramblet {

class Theme;

namespace jobfolderrules {

// The files the field lists: unreadable ones and those with rules, in their order.
QList<JobFolderRuleFile> listed(const QList<JobFolderRuleFile> &files);
QString help(bool hasWorktreeActions);
// The path with the home folder written "~".
QString shownPath(const QString &path, const QString &home);

} // namespace jobfolderrules

class JobFolderRulesField : public QWidget {
    Q_OBJECT

public:
    JobFolderRulesField(Theme &theme, QString folder, bool hasWorktreeActions, QWidget *parent = nullptr);

    void setFolder(const QString &folder);
    const QList<JobFolderRuleFile> &files() const { return m_files; }
    bool isLoading() const { return m_loading; }

private:
    static QCoro::Task<> load(QPointer<JobFolderRulesField> self, QString folder, quint64 generation);
    void redraw();

    Theme &m_theme;
    QString m_folder;
    QList<JobFolderRuleFile> m_files;
    quint64 m_generation = 0;
    bool m_loading = false;
    QVBoxLayout *m_rows;
};

} // namespace bramblet
