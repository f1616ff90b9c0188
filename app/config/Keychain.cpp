#include "config/Keychain.h"

#include "config/DiagnosticLog.h"
#include "model/TestRun.h"
#include "telemetry/CrashReporter.h"

#include <QRandomGenerator>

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
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct Outcome {
    int status = keychainSuccess;
    QString detail;
};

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
    SecretService *service = nullptr;
    GHashTable *attributes = nullptr;
    GList *items = nullptr;
    SecretCollection *collection = nullptr;
    SecretValue *value = nullptr;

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

    Outcome connect(const QString &serviceName, const QString &account)
    {
        GError *error = nullptr;
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (service == nullptr) {
            return {keychainNotAvailable, takeError(error)};
        }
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
        items = secret_service_search_sync(service, itemSchema(), attributes, static_cast<SecretSearchFlags>(flags),
                                           nullptr, &error);
        if (error != nullptr) {
            return {keychainFailed, takeError(error)};
        }
        if (items == nullptr) {
            return {keychainItemNotFound, {}};
        }
        if (secret_item_get_locked(SECRET_ITEM(items->data))) {
            return {keychainLocked, {}};
        }
        return {};
    }

    SecretItem *firstItem() const { return items != nullptr ? SECRET_ITEM(items->data) : nullptr; }
};

void logFailure(const char *what, const QString &service, const Outcome &outcome)
{
    QString message = keychainStatusMessage(outcome.status);
    if (!outcome.detail.isEmpty()) {
        message += QStringLiteral(": ") + outcome.detail;
    }
    diagnosticLog(QStringLiteral("[Keychain] %1 failed for %2: %3 (%4)")
                      .arg(QLatin1String(what), service, QString::number(outcome.status), message));
}

void logReadFailure(const QString &service, const Outcome &outcome)
{
    if (outcome.status == keychainSuccess || outcome.status == keychainItemNotFound) {
        return;
    }
    logFailure("Read", service, outcome);
    auto &reporter = CrashReporter::shared();
    if (reporter.isEnabled()) {
        reporter.addBreadcrumb(
            QStringLiteral("keychain"), CrashLevel::info, QStringLiteral("Keychain read failed"),
            {{QStringLiteral("service"), service}, {QStringLiteral("status"), QString::number(outcome.status)}});
    }
}

Outcome store(const QByteArray &bytes, const char *contentType, const QString &serviceName, const QString &account,
              bool onlyWhenAbsent, std::optional<QByteArray> *existing)
{
    Call call;
    if (Outcome o = call.connect(serviceName, account); o.status != keychainSuccess) {
        return o;
    }
    Outcome found = call.search(onlyWhenAbsent);
    if (found.status == keychainSuccess) {
        if (onlyWhenAbsent) {
            SecretValue *value = secret_item_get_secret(call.firstItem());
            if (value == nullptr) {
                return {keychainFailed, QStringLiteral("the stored secret could not be loaded")};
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
            return {keychainFailed, takeError(error)};
        }
        return {};
    }
    if (found.status != keychainItemNotFound) {
        return found;
    }

    GError *error = nullptr;
    call.collection = secret_collection_for_alias_sync(call.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                       nullptr, &error);
    if (call.collection == nullptr) {
        if (error != nullptr) {
            return {keychainFailed, takeError(error)};
        }
        return {keychainNotAvailable, QStringLiteral("there is no default keyring")};
    }
    if (secret_collection_get_locked(call.collection)) {
        return {keychainLocked, {}};
    }
    call.value = secret_value_new(bytes.constData(), bytes.size(), contentType);
    const QByteArray label = (serviceName + QLatin1Char(' ') + account).toUtf8();
    if (!secret_service_store_sync(call.service, itemSchema(), call.attributes, SECRET_COLLECTION_DEFAULT,
                                   label.constData(), call.value, nullptr, &error)) {
        return {keychainFailed, takeError(error)};
    }
    return {};
}

int write(const QByteArray &bytes, const char *contentType, const QString &service, const QString &account)
{
    const Outcome outcome = store(bytes, contentType, service, account, false, nullptr);
    if (outcome.status != keychainSuccess) {
        logFailure("Write", service, outcome);
    }
    return outcome.status;
}

} // namespace

QString keychainStatusMessage(int status)
{
    switch (status) {
    case keychainSuccess:
        return QStringLiteral("success");
    case keychainItemNotFound:
        return QStringLiteral("the item could not be found in the keyring");
    case keychainNotAvailable:
        return QStringLiteral("no keyring is available: the Secret Service is not running");
    case keychainLocked:
        return QStringLiteral("the keyring is locked");
    case keychainFailed:
        return QStringLiteral("the Secret Service refused the request");
    default:
        return QStringLiteral("unknown");
    }
}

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

KeychainReadResult keychainRead(const QString &service, const QString &account)
{
    KeychainReadResult result;
    Call call;
    Outcome outcome = call.connect(service, account);
    if (outcome.status == keychainSuccess) {
        outcome = call.search(true);
    }
    if (outcome.status == keychainSuccess) {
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
    if (text.toUtf8() != *data) {
        return std::nullopt;
    }
    return text;
}

int keychainWriteString(const QString &value, const QString &service, const QString &account)
{
    return write(value.toUtf8(), "text/plain", service, account);
}

int keychainWriteData(const QByteArray &value, const QString &service, const QString &account)
{
    return write(value, "application/octet-stream", service, account);
}

void keychainDelete(const QString &service, const QString &account)
{
    Call call;
    Outcome outcome = call.connect(service, account);
    if (outcome.status == keychainSuccess) {
        GError *error = nullptr;
        secret_service_clear_sync(call.service, itemSchema(), call.attributes, nullptr, &error);
        if (error != nullptr) {
            outcome = {keychainFailed, takeError(error)};
        }
    }
    if (outcome.status != keychainSuccess) {
        logFailure("Delete", service, outcome);
    }
}

std::optional<QByteArray> createJobApprovalKey()
{
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()),
                                          key.size() / static_cast<qsizetype>(sizeof(quint32)));
    const QString service = keychainJobApprovalsService();
    const QString account = QStringLiteral("hmacKey");
    std::optional<QByteArray> existing;
    const Outcome outcome = store(key, "application/octet-stream", service, account, true, &existing);
    if (outcome.status != keychainSuccess) {
        logFailure("Write", service, outcome);
        // Another process may have stored one meanwhile; a stored key always wins.
        return keychainReadData(service, account);
    }
    if (existing) {
        return existing;
    }
    return key;
}

bool jobApprovalKeyExists(const QString &account)
{
    return keychainReadData(keychainJobApprovalsService(), account).has_value();
}

} // namespace bramblet
