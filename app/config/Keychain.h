#pragma once

// The application's secrets, kept as items of the user's keyring through the Secret Service. An
// item is found by a service and an account; there is at most one item per pair. Its label is for
// people looking through a keyring manager ("Bramblet: OpenAI API key (voice)") and plays no part
// in finding it.
//
// Two forms of every call: the plain functions block until the keyring answers and may be called
// from any thread but the GUI thread; the ...Async coroutines run the same call on the keyring's
// own worker thread (one call at a time, in the order made) and resume the caller on its thread,
// so the GUI thread never waits for D-Bus.
//
// When no Secret Service is reachable, or the keyring is locked, reads answer nothing and writes
// answer notAvailable / locked with a line in the log: secrets never fall back to any other store.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

// How a keyring call ended. "Not found" is its own case and is neither logged nor an error. The
// numbers appear in log lines and crash breadcrumbs; success is 0.
enum class KeychainStatus {
    success = 0,
    itemNotFound = 1,
    notAvailable = 2, // no Secret Service on the session bus
    locked = 3,       // the keyring is locked; we never prompt
    failed = 4,       // the Secret Service refused the call
};

// The text for a status, as shown in log lines.
QString keychainStatusMessage(KeychainStatus status);

// "dev.bramblet.app", or "dev.bramblet.app.tests" in test runs.
QString keychainBaseService();
// The base followed by a use's suffix (".voice").
QString keychainService(const QString &suffix);
QString keychainVoiceService();
QString keychainJobApprovalsService();

// The label an item of this service and account gets in the keyring, e.g. "Bramblet: job approval
// signing key"; items of test runs say "Bramblet tests".
QString keychainItemLabel(const QString &service, const QString &account);

struct KeychainReadResult {
    KeychainStatus status = KeychainStatus::success; // success with or without data, or the failure
    QString message;                                 // the Secret Service's own text for a failure, if any
    std::optional<QByteArray> data;                  // set only on success with an item
};

// A read that tells the caller why nothing came back. Failures other than not-found are logged.
KeychainReadResult keychainRead(const QString &service, const QString &account);

std::optional<QString> keychainReadString(const QString &service, const QString &account);
std::optional<QByteArray> keychainReadData(const QString &service, const QString &account);

// Replaces the item's secret (and brings its label up to date), or creates the item.
KeychainStatus keychainWriteString(const QString &value, const QString &service, const QString &account);
KeychainStatus keychainWriteData(const QByteArray &value, const QString &service, const QString &account);

// Removes the item; a missing item is no error.
void keychainDelete(const QString &service, const QString &account);

// The 32-byte job-approval signing key: a key already stored wins over fresh bytes.
std::optional<QByteArray> createJobApprovalKey();

bool jobApprovalKeyExists(const QString &account);

// The same calls for the GUI thread.
QCoro::Task<std::optional<QString>> keychainReadStringAsync(QString service, QString account);
QCoro::Task<KeychainReadResult> keychainReadAsync(QString service, QString account);
QCoro::Task<std::optional<QByteArray>> keychainReadDataAsync(QString service, QString account);
QCoro::Task<KeychainStatus> keychainWriteStringAsync(QString value, QString service, QString account);
QCoro::Task<> keychainDeleteAsync(QString service, QString account);
QCoro::Task<std::optional<QByteArray>> createJobApprovalKeyAsync();
QCoro::Task<bool> jobApprovalKeyExistsAsync(QString account);

} // namespace bramblet
