/*
 * Stores, reads and deletes secrets in the desktop keyring through libsecret's blocking calls,
 * each item addressed by service and account. An operation makes a Call, connects it, mostly
 * searches for the item, and then acts on it; the Call releases its GLib references on return.
 * Errors become a KeychainStatus with a detail text and are logged here, so callers need not log
 * them again. The asynchronous functions queue the same blocking functions on one worker thread.
 * Service names grow from a base that differs in test runs, and createJobApprovalKey() builds on
 * the same store step as the plain writes.
 */
#include "config/Keychain.h"

#include "model/Log.h"
#include "model/TestRun.h"
#include "telemetry/CrashReporter.h"

#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <type_traits>

// GLib's headers use "signals" as an identifier, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace bramblet {

namespace {

const SecretSchema *itemSchema()
{
    // Items are found by service and account alone, whatever schema name another tool stored.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "dev.bramblet.app.Secret";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // A null name marks the end of the attribute list.
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The result of one keyring step. The default is success without detail, which is what "return {}"
// gives; the detail holds libsecret's error text or a short explanation written here.
struct Outcome {
    KeychainStatus status = KeychainStatus::success;
    QString detail;
};

// Takes ownership of the error: the message is copied before the error is freed, so the caller
// must not use the pointer afterwards. Null gives an empty text.
QString takeError(GError *error)
{
    if (error == nullptr) {
        return {};
    }
    QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text;
}

// Owns the GLib references of one call.
struct Call {
    // connect() must succeed before search(), which needs the service and the attributes. store()
    // fills collection and value only on the paths that use them; a pointer that is still null was
    // never acquired.
    SecretService *service = nullptr;
    GHashTable *attributes = nullptr;
    GList *items = nullptr;
    SecretCollection *collection = nullptr;
    SecretValue *value = nullptr;

    // Runs on each way out, so the functions using a Call can return early without releasing its
    // members themselves. The list holds a reference to each item, hence the unref function given
    // to g_list_free_full.
    ~Call()
    {
        if (value != nullptr) {
            secret_value_unref(value);
        }
        if (collection != nullptr) {
            g_object_unref(collection);
        }
        if (items != nullptr) {
            g_list_free_full(items, g_object_unref);
        }
        if (attributes != nullptr) {
            g_hash_table_unref(attributes);
        }
        if (service != nullptr) {
            g_object_unref(service);
        }
    }

    // Opens a session along with the service, as secrets can only be transferred through one, and
    // builds the attributes that serve both for finding an item and for creating it. A service
    // that cannot be reached is notAvailable, as distinct from a request that failed.
    Outcome connect(const QString &serviceName, const QString &account)
    {
        GError *error = nullptr;
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (service == nullptr) {
            return {KeychainStatus::notAvailable, takeError(error)};
        }
        // The named byte arrays keep the UTF-8 text alive while the variadic call reads the
        // pointers; the closing nullptr ends its argument list.
        const QByteArray s = serviceName.toUtf8();
        const QByteArray a = account.toUtf8();
        attributes = secret_attributes_build(itemSchema(), "service", s.constData(), "account", a.constData(), nullptr);
        return {};
    }

    // Looks the item up without ever unlocking (which would prompt); loads its secret when asked.
    Outcome search(bool loadSecret)
    {
        GError *error = nullptr;
        const int flags = loadSecret ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE;
        // Without SECRET_SEARCH_ALL libsecret returns at most one match, so the head of the list
        // is all there is to look at.
        items = secret_service_search_sync(service, itemSchema(), attributes, static_cast<SecretSearchFlags>(flags),
                                           nullptr, &error);
        // Tested before the empty list: a failed search taken for itemNotFound would make store()
        // create an item.
        if (error != nullptr) {
            return {KeychainStatus::failed, takeError(error)};
        }
        if (items == nullptr) {
            return {KeychainStatus::itemNotFound, {}};
        }
        // A locked match has a status of its own, because store() would answer itemNotFound by
        // creating a second item.
        if (secret_item_get_locked(SECRET_ITEM(items->data))) {
            return {KeychainStatus::locked, {}};
        }
        return {};
    }

    // Borrowed from the list: valid as long as this Call lives, and not to be unreferenced by the
    // caller.
    SecretItem *firstItem() const { return items != nullptr ? SECRET_ITEM(items->data) : nullptr; }
};

QString statusNumber(KeychainStatus status)
{
    return QString::number(static_cast<int>(status));
}

void logFailure(const char *what, const QString &service, const Outcome &outcome)
{
    QString message = keychainStatusMessage(outcome.status);
    if (!outcome.detail.isEmpty()) {
        message += QStringLiteral(": ") + outcome.detail;
    }
    // All values go into a single arg() call, so a percent sign with a digit inside the message is
    // not taken for another placeholder.
    log(u"Keychain",
        QStringLiteral("%1 failed for %2: %3 (%4)")
            .arg(QLatin1String(what), service, statusNumber(outcome.status), message));
}

// A missing item is an ordinary answer and is not logged. Other failures go to the log and, when
// crash reporting is on, into a breadcrumb that carries the service and the status number but not
// the detail text.
void logReadFailure(const QString &service, const Outcome &outcome)
{
    if (outcome.status == KeychainStatus::success || outcome.status == KeychainStatus::itemNotFound) {
        return;
    }
    logFailure("Read", service, outcome);
    auto &reporter = CrashReporter::shared();
    if (reporter.isEnabled()) {
        reporter.addClientBreadcrumb(
            {QStringLiteral("keychain"),
             CrashLevel::info,
             QStringLiteral("Keychain read failed"),
             {{QStringLiteral("service"), service}, {QStringLiteral("status"), statusNumber(outcome.status)}}});
    }
}

// Items written before labels were chosen for people carry their internal name; an update gives
// them the current label. A refused relabel leaves the secret written, so it is not a failure.
void refreshLabel(SecretItem *item, const QString &label)
{
    // The label comes back as a newly allocated string that must be freed here; g_free accepts
    // null.
    gchar *current = secret_item_get_label(item);
    const bool same = current != nullptr && QString::fromUtf8(current) == label;
    g_free(current);
    if (same) {
        return;
    }
    GError *error = nullptr;
    if (!secret_item_set_label_sync(item, label.toUtf8().constData(), nullptr, &error)) {
        g_clear_error(&error);
    }
}

// Writes a secret in one of two modes. With onlyWhenAbsent false, an item already there gets the
// new bytes. With it true, its secret is copied to `existing`, which must not be null then, and
// nothing is written. In both modes a missing item is created in the default keyring, and a locked
// or failed search ends the call before anything is written.
Outcome store(const QByteArray &bytes, const char *contentType, const QString &serviceName, const QString &account,
              bool onlyWhenAbsent, std::optional<QByteArray> *existing)
{
    Call call;
    if (Outcome o = call.connect(serviceName, account); o.status != KeychainStatus::success) {
        return o;
    }
    const QString label = keychainItemLabel(serviceName, account);
    // The old secret is loaded only in the mode that hands it back.
    Outcome found = call.search(onlyWhenAbsent);
    if (found.status == KeychainStatus::success) {
        if (onlyWhenAbsent) {
            SecretValue *value = secret_item_get_secret(call.firstItem());
            if (value == nullptr) {
                return {KeychainStatus::failed, QStringLiteral("the stored secret could not be loaded")};
            }
            gsize length = 0;
            const gchar *data = secret_value_get(value, &length);
            *existing = QByteArray(data, static_cast<qsizetype>(length));
            secret_value_unref(value);
            return {};
        }
        // Update in place: the item keeps its identity, and there is never a second one.
        call.value = secret_value_new(bytes.constData(), bytes.size(), contentType);
        GError *error = nullptr;
        if (!secret_item_set_secret_sync(call.firstItem(), call.value, nullptr, &error)) {
            return {KeychainStatus::failed, takeError(error)};
        }
        refreshLabel(call.firstItem(), label);
        return {};
    }
    if (found.status != KeychainStatus::itemNotFound) {
        return found;
    }

    GError *error = nullptr;
    call.collection = secret_collection_for_alias_sync(call.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                       nullptr, &error);
    if (call.collection == nullptr) {
        // Null with an error is a failed request; null without one means that no keyring is set as
        // the default.
        if (error != nullptr) {
            return {KeychainStatus::failed, takeError(error)};
        }
        return {KeychainStatus::notAvailable, QStringLiteral("there is no default keyring")};
    }
    // Ends the write before the store call, in keeping with search(), which never asks to unlock.
    if (secret_collection_get_locked(call.collection)) {
        return {KeychainStatus::locked, {}};
    }
    call.value = secret_value_new(bytes.constData(), bytes.size(), contentType);
    if (!secret_service_store_sync(call.service, itemSchema(), call.attributes, SECRET_COLLECTION_DEFAULT,
                                   label.toUtf8().constData(), call.value, nullptr, &error)) {
        return {KeychainStatus::failed, takeError(error)};
    }
    return {};
}

KeychainStatus write(const QByteArray &bytes, const char *contentType, const QString &service, const QString &account)
{
    const Outcome outcome = store(bytes, contentType, service, account, false, nullptr);
    if (outcome.status != KeychainStatus::success) {
        logFailure("Write", service, outcome);
    }
    return outcome.status;
}

// One worker for every asynchronous keyring call: they run one at a time in the order made, so a
// read after a write sees it. Never destroyed, so a call still under way at exit has its pool.
QThreadPool *keyringPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

// Runs a blocking keyring call on the worker and resumes the caller on its own thread.
template<typename Call>
QCoro::Task<std::invoke_result_t<Call>> onKeyringThread(Call call)
{
    // The callable is moved to the worker and may run after the caller's frame has moved on, so it
    // has to own its data.
    co_return co_await QtConcurrent::run(keyringPool(), std::move(call));
}

} // namespace

QString keychainStatusMessage(KeychainStatus status)
{
    switch (status) {
    case KeychainStatus::success:
        return QStringLiteral("success");
    case KeychainStatus::itemNotFound:
        return QStringLiteral("the item could not be found in the keyring");
    case KeychainStatus::notAvailable:
        return QStringLiteral("no keyring is available: the Secret Service is not running");
    case KeychainStatus::locked:
        return QStringLiteral("the keyring is locked");
    case KeychainStatus::failed:
        return QStringLiteral("the Secret Service refused the request");
    }
    // Reached only by a value outside the cases above. Leaving out a default label lets the
    // compiler warn when a new status is not handled.
    return QStringLiteral("unknown");
}

// Chosen at the first call and kept for the life of the process. Test runs get their own base,
// which keeps their items apart from those of normal runs.
QString keychainBaseService()
{
    static const QString base =
        isTestRun() ? QStringLiteral("dev.bramblet.app.tests") : QStringLiteral("dev.bramblet.app");
    return base;
}

QString keychainService(const QString &suffix)
{
    return keychainBaseService() + suffix;
}

QString keychainVoiceService()
{
    static const QString service = keychainService(QStringLiteral(".voice"));
    return service;
}

QString keychainJobApprovalsService()
{
    static const QString service = keychainService(QStringLiteral(".jobApprovals"));
    return service;
}

// Builds the text people see in a keyring program. For service dev.bramblet.app.tests.voice and
// account openaiApiKey, the test base is cut off, then the leading dot, which leaves "voice" and
// gives "Bramblet tests: OpenAI API key (voice)". A service with neither base is kept whole:
// service foo with account bar gives "Bramblet: bar (foo)".
QString keychainItemLabel(const QString &service, const QString &account)
{
    static const QString normalBase = QStringLiteral("dev.bramblet.app");
    static const QString testBase = QStringLiteral("dev.bramblet.app.tests");
    QString owner = QStringLiteral("Bramblet");
    QString use = service;
    // The longer test base must be tried first, since it begins with the normal one; in the other
    // order a test service would pass as a normal one with ".tests" left in its use.
    if (service.startsWith(testBase)) {
        owner = QStringLiteral("Bramblet tests");
        use = service.mid(testBase.size());
    } else if (service.startsWith(normalBase)) {
        use = service.mid(normalBase.size());
    }
    if (use.startsWith(u'.')) {
        use.remove(0, 1);
    }

    QString what;
    if (use == u"voice" && account == u"openaiApiKey") {
        what = QStringLiteral("OpenAI API key (voice)");
    } else if (use == u"jobApprovals" && account == u"hmacKey") {
        what = QStringLiteral("job approval signing key");
    } else if (use == u"jobApprovals" && account.startsWith(u"upgraded")) {
        what = QStringLiteral("jobs confirmed after an update (one profile)");
    } else if (use.isEmpty()) {
        what = account;
    } else {
        what = account + QStringLiteral(" (") + use + u')';
    }
    return owner + QStringLiteral(": ") + what;
}

// Status and data answer different questions: success means that an unlocked item was found, while
// data is set only when its secret was loaded. A stored secret of zero length gives empty data,
// not missing data.
KeychainReadResult keychainRead(const QString &service, const QString &account)
{
    KeychainReadResult result;
    Call call;
    Outcome outcome = call.connect(service, account);
    if (outcome.status == KeychainStatus::success) {
        outcome = call.search(true);
    }
    if (outcome.status == KeychainStatus::success) {
        if (SecretValue *value = secret_item_get_secret(call.firstItem())) {
            gsize length = 0;
            const gchar *data = secret_value_get(value, &length);
            result.data = QByteArray(data, static_cast<qsizetype>(length));
            secret_value_unref(value);
        }
    }
    result.status = outcome.status;
    result.message = outcome.detail;
    logReadFailure(service, outcome);
    return result;
}

std::optional<QByteArray> keychainReadData(const QString &service, const QString &account)
{
    return keychainRead(service, account).data;
}

std::optional<QString> keychainReadString(const QString &service, const QString &account)
{
    const auto data = keychainReadData(service, account);
    if (!data) {
        return std::nullopt;
    }
    // Bytes that are not UTF-8 are not a text secret.
    const QString text = QString::fromUtf8(*data);
    // fromUtf8 replaces malformed bytes, so encoding back exposes them: the single byte FF becomes
    // U+FFFD, which encodes as EF BF BD and no longer matches.
    if (text.toUtf8() != *data) {
        return std::nullopt;
    }
    return text;
}

KeychainStatus keychainWriteString(const QString &value, const QString &service, const QString &account)
{
    return write(value.toUtf8(), "text/plain", service, account);
}

KeychainStatus keychainWriteData(const QByteArray &value, const QString &service, const QString &account)
{
    return write(value, "application/octet-stream", service, account);
}

void keychainDelete(const QString &service, const QString &account)
{
    Call call;
    Outcome outcome = call.connect(service, account);
    if (outcome.status == KeychainStatus::success) {
        GError *error = nullptr;
        secret_service_clear_sync(call.service, itemSchema(), call.attributes, nullptr, &error);
        // libsecret also returns false when nothing matched, so the error and not the return value
        // marks a failure; deleting an absent item logs nothing.
        if (error != nullptr) {
            outcome = {KeychainStatus::failed, takeError(error)};
        }
    }
    if (outcome.status != KeychainStatus::success) {
        logFailure("Delete", service, outcome);
    }
}

// Returns the key to use: the stored one when the search finds it, otherwise the fresh one just
// written. The result is empty when storing failed and no key can be read either.
std::optional<QByteArray> createJobApprovalKey()
{
    QByteArray key(32, Qt::Uninitialized);
    // 32 bytes at 4 per quint32 make 8 words, so the operating system's generator fills the whole
    // uninitialised buffer.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()),
                                          key.size() / static_cast<qsizetype>(sizeof(quint32)));
    const QString service = keychainJobApprovalsService();
    const QString account = QStringLiteral("hmacKey");
    std::optional<QByteArray> existing;
    const Outcome outcome = store(key, "application/octet-stream", service, account, true, &existing);
    if (outcome.status != KeychainStatus::success) {
        logFailure("Write", service, outcome);
        // Another process may have stored one meanwhile; a stored key always wins.
        return keychainReadData(service, account);
    }
    // A key was already there, so the fresh one was not written and is discarded.
    if (existing) {
        return existing;
    }
    return key;
}

// Loads the key to find out, so false also covers a locked or unavailable keyring; the read logs
// those cases, but not a plain absence.
bool jobApprovalKeyExists(const QString &account)
{
    return keychainReadData(keychainJobApprovalsService(), account).has_value();
}

// This and the functions below hand their blocking counterpart to the worker. Strings are taken
// and captured by value, because the caller's own may be gone before the worker reaches the call.
QCoro::Task<std::optional<QString>> keychainReadStringAsync(QString service, QString account)
{
    return onKeyringThread([service, account] { return keychainReadString(service, account); });
}

QCoro::Task<KeychainReadResult> keychainReadAsync(QString service, QString account)
{
    return onKeyringThread([service, account] { return keychainRead(service, account); });
}

QCoro::Task<std::optional<QByteArray>> keychainReadDataAsync(QString service, QString account)
{
    return onKeyringThread([service, account] { return keychainReadData(service, account); });
}

QCoro::Task<KeychainStatus> keychainWriteStringAsync(QString value, QString service, QString account)
{
    return onKeyringThread([value, service, account] { return keychainWriteString(value, service, account); });
}

QCoro::Task<> keychainDeleteAsync(QString service, QString account)
{
    return onKeyringThread([service, account] { keychainDelete(service, account); });
}

// Search and store run as one job on the worker, so no other asynchronous keyring call of this
// process can come between them.
QCoro::Task<std::optional<QByteArray>> createJobApprovalKeyAsync()
{
    return onKeyringThread([] { return createJobApprovalKey(); });
}

QCoro::Task<bool> jobApprovalKeyExistsAsync(QString account)
{
    return onKeyringThread([account] { return jobApprovalKeyExists(account); });
}

} // namespace bramblet
