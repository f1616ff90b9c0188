#pragma once

// The application's secrets, kept as items of the user's keyring through the Secret Service. An
// item is named by a service and an account; there is at most one item per pair. Every function
// may be called from any thread and blocks until the keyring answers.
//
// When no Secret Service is reachable, or the keyring is locked, reads answer nothing and writes
// answer keychainNotAvailable / keychainLocked with a message in the log: secrets never fall back
// to any other store.

#include <QByteArray>
#include <QString>

#include <optional>

namespace bramblet {

// Status codes. 0 is success; "not found" is its own code and is neither logged nor an error.
inline constexpr int keychainSuccess = 0;
inline constexpr int keychainItemNotFound = -25300;
inline constexpr int keychainNotAvailable = -25291; // no Secret Service on the session bus
inline constexpr int keychainLocked = -25308;       // the keyring is locked; we never prompt
inline constexpr int keychainFailed = -25293;       // the Secret Service refused the call

// The text for a status, as shown in log lines.
QString keychainStatusMessage(int status);

// "dev.bramblet.app", or "dev.bramblet.app.tests" in test runs.
QString keychainBaseService();
// The base followed by a use's suffix (".voice").
QString keychainService(const QString &suffix);
QString keychainVoiceService();
QString keychainJobApprovalsService();

struct KeychainReadResult {
    int status = keychainSuccess;   // keychainSuccess with or without data, or the failure
    QString message;                // the Secret Service's own text for a failure, when it gave one
    std::optional<QByteArray> data; // set only on success with an item
};

// A read that tells the caller why nothing came back. Failures other than not-found are logged.
KeychainReadResult keychainRead(const QString &service, const QString &account);

std::optional<QString> keychainReadString(const QString &service, const QString &account);
std::optional<QByteArray> keychainReadData(const QString &service, const QString &account);

// Replaces the item's secret, or creates the item; answers a status (0 on success).
int keychainWriteString(const QString &value, const QString &service, const QString &account);
int keychainWriteData(const QByteArray &value, const QString &service, const QString &account);

// Removes the item; a missing item is no error.
void keychainDelete(const QString &service, const QString &account);

// The 32-byte job-approval signing key: a key already stored wins over fresh bytes.
std::optional<QByteArray> createJobApprovalKey();

bool jobApprovalKeyExists(const QString &account);

} // namespace bramblet
