#pragma once

// The profile's folder "metrics": the event journal events.jsonl, the folded usage rollups.json
// and a short schema.json. It keeps the working copy of the rollups, appends each event to the
// journal as it happens, and writes the rollups 2 s after the last change.
//
// Nothing recorded is lost to a bad file or a crash:
// - a rollups.json that cannot be read is moved aside (rollups.json.unreadable-<time>) before
//   anything is written in its place; when it cannot be moved, nothing is written over it;
// - the journal holds every event since the last successful save and is emptied only after one;
//   at load, the events newer than the loaded rollups are folded in again;
// - the 365 buckets with the greatest day keys are kept, however long ago they are, so an
//   occasional user keeps a year of days used.
// A load writes only when it has something to add: fresh rollups or events folded in.
//
// GUI thread. The debounced save writes on a thread of its own; saveRollups() (at quit, at a change
// of folder) writes at once, after any write still under way.

#include "metrics/UsageMetricsRollups.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;

namespace bramblet {

class UsageMetricsStore : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<QDateTime()> now;            // empty: the wall clock
        std::chrono::milliseconds saveDelay{2000}; // the debounce of scheduleSave()
    };

    explicit UsageMetricsStore(const QString &configFolder, QObject *parent = nullptr);
    UsageMetricsStore(const QString &configFolder, Options options, QObject *parent = nullptr);
    ~UsageMetricsStore() override;

    QString configFolder() const { return m_configFolder; }
    QString metricsFolder() const;
    QString eventsPath() const;
    QString rollupsPath() const;
    QString schemaPath() const;

    // The working copy; callers change it in place and then call scheduleSave().
    UsageMetricsRollups &rollups() { return m_rollups; }
    const UsageMetricsRollups &rollups() const { return m_rollups; }

    void updateConfigFolder(const QString &configFolder);
    // Creates the folders and the journal; throws StorageError.
    void ensureStorage();
    // Appends one line to the journal; throws StorageError.
    void appendEvent(const UsageMetricEvent &event);
    void scheduleSave();
    bool isSavePending() const;
    void cancelPendingSave();
    // Writes rollups.json and schema.json now, then empties the journal; failures are logged.
    bool saveRollups();
    // The debounced save: the rollups are copied here and written on a thread of their own (one for
    // every store, so saves land in the order they were asked for); the journal loses only the
    // events the written copy holds. isSavePending() stays true until the write has landed.
    void saveInBackground();
    void loadRollups();

    // "[UsageMetricsStore] <step> failed: <description>" and a crash report.
    static void logFailure(const std::exception &error, const QString &step);

private:
    QDateTime now() const;
    // The folders, the journal, and the refusal to write over an unreadable file; throws.
    void prepareSave();
    void emptyJournal();
    // After a background write: drops the first bytes of the journal, the events it held.
    void dropSavedEvents(qint64 savedBytes);
    void startFresh();
    // Folds in the journal's events that the loaded rollups do not hold yet; true when any was.
    bool replayJournal();

    Options m_options;
    QString m_configFolder;
    UsageMetricsRollups m_rollups;
    QTimer *m_saveTimer = nullptr;
    // The unreadable rollups.json could not be moved aside: it is never written over.
    bool m_keepUnreadableFile = false;
    QFuture<QString> m_lastWrite; // the failure's text, empty on success
    int m_writesInFlight = 0;
    // Counts the journal's rewrites: a write whose journal has been emptied since leaves it alone.
    quint64 m_journalGeneration = 0;
};

} // namespace bramblet
