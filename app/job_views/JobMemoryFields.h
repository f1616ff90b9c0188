#pragma once

// The "Memory" row of the job sheet. The key declarations belong to the sheet's working copy and
// are saved with it; the values are the job's stored memory and change at once through the job
// runner (set, edit, delete, clear), saved or not. When the memory file can't be written the row
// says so and goes on showing the values as stored, never the ones that were not kept.

#include "jobs/JobMemoryStore.h"
#include "model/Job.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace bramblet {

class JobFormBox;
class JobRunner;
class Theme;

class JobMemoryFields : public QWidget {
    Q_OBJECT
public:
    struct Host {
        // The sheet's working copy.
        std::function<Job()> job;
        std::function<void(QList<JobMemoryKeyDeclaration>)> setKeys;
        // Whether a run may be opened now (the sheet has no unsaved changes), and opening it.
        std::function<bool()> mayShowRun;
        std::function<void(const QUuid &runId)> showRun;
    };

    JobMemoryFields(Theme &theme, JobRunner &runner, Host host, QWidget *parent = nullptr);

    // The working copy or the stored memory changed.
    void refresh();

    void addKey();
    void removeKey(int position);
    void setKey(int position, const QString &key);
    void setKind(int position, JobMemoryKind kind);
    QList<JobMemoryEntry> undeclaredEntries() const;
    void startSetting(const QString &key);
    void startEditing(const JobMemoryEntry &entry);
    void cancelEditing();
    void setEditedValue();
    void deleteValue(const QString &key);
    void clearMemory();

    const std::optional<QString> &editingKey() const { return m_editingKey; }
    const std::optional<QString> &editError() const { return m_editError; }
    // Why the last delete or clear was not kept; none after one that was.
    const std::optional<QString> &storeFailure() const { return m_storeFailure; }

    static QString kindTitle(JobMemoryKind kind);
    static QString changeText(const JobMemoryEntry &entry, bool declared);
    // "2 values · 1,024 of 32,768 bytes"
    static QString sizeText(const QList<JobMemoryEntry> &entries);

private:
    QList<JobMemoryKeyDeclaration> keys() const;
    std::optional<QString> keysProblem() const;
    void buildKeys();
    void fillValue(QVBoxLayout *rows, const JobMemoryKeyDeclaration &declaration);
    void fillEntry(QVBoxLayout *rows, const JobMemoryEntry &entry, bool declared);
    void fillEditor(QVBoxLayout *rows);
    void fillButtons(QVBoxLayout *rows);

    Theme &m_theme;
    QPointer<JobRunner> m_runner;
    Host m_host;
    std::optional<QString> m_editingKey;
    QString m_editingText;
    std::optional<QString> m_editError;
    std::optional<QString> m_storeFailure;
    QVBoxLayout *m_keysColumn;
    QList<JobFormBox *> m_valueBoxes;
    int m_builtKeyCount = -1;
    JobFormBox *m_undeclared;
    JobFormBox *m_problem;
    JobFormBox *m_buttons;
};

} // namespace bramblet
