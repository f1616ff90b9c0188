#pragma once

// The person's API key for the cloud transcription service. It lives only in the keyring (service
// "dev.bramblet.app.voice", account "openaiApiKey"), never in the profile; a key that older
// versions kept in the voice folder's "secrets.json" is moved into the keyring once, and the file
// goes only after the keyring took the key. A save is trimmed and refused when it holds control
// characters (the key travels in an HTTP header); a save the keyring refuses is reported as such,
// never shown as saved. The keyring is reached through its asynchronous calls, so the GUI thread
// never waits for D-Bus.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

class VoiceApiKey : public QObject {
    Q_OBJECT

public:
    explicit VoiceApiKey(QObject *parent = nullptr);

    static QString service();
    static QString account();

    // The key as it would be stored, or the reason it cannot be: blank, or holding control characters.
    struct Checked {
        std::optional<QString> key;
        QString problem;
    };
    static Checked check(const QString &typed);

    // Whether a key is stored, as last read or written.
    bool hasKey() const { return m_hasKey; }
    void setHasKey(bool hasKey);

    // Reads the keyring once (at start) and updates hasKey().
    QCoro::Task<> refresh();
    // None when the key is stored; otherwise the text to show.
    QCoro::Task<std::optional<QString>> save(QString typed);
    QCoro::Task<> remove();
    // The stored key; read at every use so a new or removed key counts at once.
    QCoro::Task<std::optional<QString>> read() const;
    // A key of older versions in "<voiceFolder>/secrets.json", when the keyring holds none.
    QCoro::Task<> migrateFromDisk(QString voiceFolder);

signals:
    void changed();

private:
    bool m_hasKey = false;
};

} // namespace bramblet
