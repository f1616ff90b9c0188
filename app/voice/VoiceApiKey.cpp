/*
 * Keeps the keyring entry and the m_hasKey flag in step, so that callers can ask hasKey() without
 * waiting for the keyring. save passes the text through check, writes it and only then raises the
 * flag; refresh sets the flag from what the keyring returns; read hands out the key and leaves the
 * flag alone.
 */
#include "voice/VoiceApiKey.h"

#include "config/Keychain.h"
#include "model/Log.h"
#include "telemetry/Analytics.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace bramblet {

VoiceApiKey::VoiceApiKey(QObject *parent)
    : QObject(parent)
{}

QString VoiceApiKey::service()
{
    return keychainVoiceService();
}

QString VoiceApiKey::account()
{
    return QStringLiteral("openaiApiKey");
}

VoiceApiKey::Checked VoiceApiKey::check(const QString &typed)
{
    // Trimming comes first, so a key pasted with a line break at its end passes, while "ab cd" is
    // refused below.
    const QString key = typed.trimmed();
    if (key.isEmpty())
        return {std::nullopt, QStringLiteral("Enter an API key.")};
    for (const QChar c : key) {
        // Other_Format catches invisible characters such as U+200B, which isSpace does not report;
        // isSpace adds the likes of U+00A0.
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || c.category() == QChar::Other_Format || c.isSpace())
            return {std::nullopt, QStringLiteral("An API key has no spaces, line breaks or control characters.")};
    }
    return {key, {}};
}

void VoiceApiKey::setHasKey(bool hasKey)
{
    // Listeners hear only real changes, so refresh can run again without a needless signal.
    if (m_hasKey == hasKey)
        return;
    m_hasKey = hasKey;
    emit changed();
}

QCoro::Task<> VoiceApiKey::refresh()
{
    const std::optional<QString> key = co_await keychainReadStringAsync(service(), account());
    setHasKey(key.has_value());
}

// The text comes by value, so the coroutine still owns it after suspending. A refused write leaves
// m_hasKey as it was.
QCoro::Task<std::optional<QString>> VoiceApiKey::save(QString typed)
{
    const Checked checked = check(typed);
    if (!checked.key)
        co_return checked.problem;
    const KeychainStatus status = co_await keychainWriteStringAsync(*checked.key, service(), account());
    if (status != KeychainStatus::success) {
        log(u"VoiceInput", QStringLiteral("API key not saved: %1").arg(keychainStatusMessage(status)));
        co_return QStringLiteral("The key could not be saved in the keyring: %1.").arg(keychainStatusMessage(status));
    }
    setHasKey(true);
    Analytics::shared().track(QStringLiteral("voice_api_key_saved"));
    log(u"VoiceInput", u"API key saved to keyring");
    co_return std::nullopt;
}

QCoro::Task<> VoiceApiKey::remove()
{
    co_await keychainDeleteAsync(service(), account());
    setHasKey(false);
}

QCoro::Task<std::optional<QString>> VoiceApiKey::read() const
{
    std::optional<QString> key = co_await keychainReadStringAsync(service(), account());
    co_return key;
}

QCoro::Task<> VoiceApiKey::migrateFromDisk(QString voiceFolder)
{
    // A key already in the keyring wins, and the file is then not touched.
    if (co_await keychainReadStringAsync(service(), account()))
        co_return;
    const QString path = QDir(voiceFolder).filePath(QStringLiteral("secrets.json"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!document.isObject())
        co_return;
    const QJsonValue value = document.object().value(account());
    if (!value.isString())
        co_return;
    const KeychainStatus status = co_await keychainWriteStringAsync(value.toString(), service(), account());
    // A refused write leaves the file for the next start: the key is never lost.
    if (status != KeychainStatus::success)
        co_return;
    QFile::remove(path);
    setHasKey(true);
    log(u"VoiceInput", u"Migrated API key from disk to keyring");
}

} // namespace bramblet
