#include "telemetry/CrashReporter.h"

#include "model/Error.h"

namespace bramblet {

CrashReportClient::~CrashReportClient() = default;

EnumNames<CrashLevel> enumNames(CrashLevel)
{
    static constexpr EnumName<CrashLevel> names[] = {{CrashLevel::debug, "debug"},
                                                     {CrashLevel::info, "info"},
                                                     {CrashLevel::warning, "warning"},
                                                     {CrashLevel::error, "error"},
                                                     {CrashLevel::fatal, "fatal"}};
    return names;
}

CrashReporter &CrashReporter::shared()
{
    static CrashReporter instance;
    return instance;
}

bool CrashReporter::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled && m_client != nullptr;
}

void CrashReporter::setClient(std::shared_ptr<CrashReportClient> client)
{
    std::lock_guard lock(m_mutex);
    m_client = std::move(client);
}

void CrashReporter::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

std::shared_ptr<CrashReportClient> CrashReporter::activeClient() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled ? m_client : nullptr;
}

void CrashReporter::captureFailure(const QString &operation, const std::optional<FailureInfo> &error, CrashLevel level,
                                   QMap<QString, QString> context)
{
    const auto client = activeClient();
    if (!client) {
        return;
    }
    if (error) {
        context.insert(QStringLiteral("error_domain"), error->domain);
        context.insert(QStringLiteral("error_code"), QString::number(error->code));
    }
    if (error && error->cancelled) {
        client->addBreadcrumb(
            {QStringLiteral("failure"), CrashLevel::info, operation + QStringLiteral(" stopped"), context});
        return;
    }
    client->addBreadcrumb(
        {QStringLiteral("failure"), CrashLevel::error, operation + QStringLiteral(" failed"), context});
    const QString key = operation + QLatin1Char('|') + (error ? error->domain : QString()) + QLatin1Char('#') +
        QString::number(error ? error->code : 0);
    if (!client->shouldCapture(key)) {
        return;
    }
    CapturedEvent event;
    event.operation = operation;
    event.level = level;
    event.error = error;
    event.context = context;
    event.tags.insert(QStringLiteral("operation"), operation);
    client->captureEvent(event);
}

void CrashReporter::addBreadcrumb(const QString &category, CrashLevel level, const QString &message,
                                  const QMap<QString, QString> &data)
{
    if (const auto client = activeClient()) {
        client->addBreadcrumb({category, level, message, data});
    }
}

FailureInfo failureInfo(const std::exception &error)
{
    FailureInfo info;
    info.description = errorDescription(error);
    if (const auto *ours = dynamic_cast<const Error *>(&error)) {
        info.domain = ours->domain();
        info.code = ours->code();
        info.cancelled = dynamic_cast<const CancellationError *>(&error) != nullptr;
    } else {
        info.domain = QStringLiteral("std::exception");
    }
    return info;
}

} // namespace bramblet
