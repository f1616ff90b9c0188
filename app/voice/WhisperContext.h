#pragma once

// One loaded speech model and every use of it, in order: loading a model file, transcribing a block
// of samples, freeing the model. The model lives in a small worker process of ours (whisper-worker/,
// run by Node.js) that holds the whisper binding from the npm registry; requests go to it one JSON
// line at a time and it works through them strictly in the order sent, so a free sent behind a
// transcription waits for it and the model is never used by two requests at once. A cancellation
// goes at once and stops the running transcription; each transcription forgets a cancellation that
// came before it began.
//
// The worker starts with the first request and stays for the life of the context; when it ends
// unexpectedly the model is gone and the requests in flight fail. The binding takes 16-bit samples,
// so the float samples are converted on the way. It offers no switch for timestamps, carried-over
// context, blank or non-speech suppression: those keep its defaults (timestamps are dropped when
// the segments are read). GUI thread.

#include "model/Error.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QProcess;

namespace bramblet {

class WhisperContext : public QObject {
    Q_OBJECT

public:
    class ContextError : public Error {
    public:
        enum class Kind { modelLoadFailed, failed, notLoaded, cancelled, engineMissing, workerEnded };
        static ContextError modelLoadFailed(const QString &path);
        static ContextError failed(qint32 code);
        static ContextError notLoaded();
        static ContextError cancelled();
        static ContextError engineMissing();
        static ContextError workerEnded();
        Kind kind() const { return m_kind; }
        QString domain() const override { return QStringLiteral("WhisperContext.ContextError"); }
        qint64 code() const override { return qint64(m_kind); }

    private:
        ContextError(Kind kind, QString description);
        Kind m_kind;
    };

    // Where the worker is: the Node.js program, the worker's script and the folder of its packages.
    struct Worker {
        QString node;
        QString script;
        QString modules;
    };

    explicit WhisperContext(QString label, QObject *parent = nullptr);
    ~WhisperContext() override;

    const QString &label() const { return m_label; }

    // Throws ContextError (modelLoadFailed; engineMissing when the worker is not installed).
    QCoro::Task<> load(QString path);
    // The joined segment texts; throws ContextError.
    QCoro::Task<QString> run(QVector<float> samples, std::optional<QString> language, std::optional<QString> prompt);
    // Stops the running transcription at its next check; any thread may ask, the GUI thread sends.
    void cancel();
    // Frees the model behind whatever was sent before; nothing to wait for.
    void free();
    // At quit: ends the worker after the work already sent, waiting at most `waitMs`.
    void shutdown(int waitMs);

    // The installed worker, or none (then the in-process engine is off on this computer).
    static std::optional<Worker> installedWorker();
    static bool isEngineInstalled() { return installedWorker().has_value(); }
    void setWorkerForTesting(std::optional<Worker> worker);

    // Two fewer than the active processors, from 1 to 8.
    static int threadCount(int activeProcessors);
    static int threadCount();
    // "auto", empty and none leave the language to the model's detection.
    static std::optional<QString> languageArgument(const std::optional<QString> &language);
    // At most the last 1000 characters, starting at a whole word when a space allows.
    static std::optional<QString> preparedPrompt(const std::optional<QString> &prompt);
    // Exactly as the model gave them: no separator, no trimming.
    static QString joinSegments(const QStringList &segments);
    // Float samples in -1..1 as signed 16-bit little-endian.
    static QByteArray pcm16(const QVector<float> &samples);

signals:
    // The worker began a transcription (it then holds the model until it answers).
    void runStarted();

private:
    struct Pending;
    QCoro::Task<QJsonObject> request(QJsonObject message);
    bool ensureWorker();
    void readReplies();
    void workerEnded();
    void settle(qint64 id, const QJsonObject &reply);

    QString m_label;
    std::optional<std::optional<Worker>> m_workerOverride;
    QPointer<QProcess> m_process;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
    QHash<qint64, std::shared_ptr<Pending>> m_pending;
};

} // namespace bramblet
