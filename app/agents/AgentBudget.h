#pragma once

// What we know about the context window, tokens, cost and rate-limit windows of the agent programs
// running in our terminals: one snapshot per program, read from the programs' own session files and
// from live status documents (agents/AgentBudgetReader.h), published by agents/AgentBudgetStore.h
// and drawn by the status bar's budget cluster. Also the value texts those views share.
//
// An absent value means the figure is unknown, never zero: views leave it out.

#include "model/AgentType.h"
#include "model/EnumText.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class AgentBudgetAvailability {
    exact,       // one live source: a live status document or a live session file
    partial,     // summed from transcripts, without the context window
    unavailable, // nothing could be read; a placeholder
};
EnumNames<AgentBudgetAvailability> enumNames(AgentBudgetAvailability);

struct AgentBudgetSnapshot {
    AgentType provider;
    AgentBudgetAvailability availability = AgentBudgetAvailability::unavailable;
    std::optional<QDateTime> updatedAt;
    QString sourceDescription;
    qint64 activeSessionCount = 0;
    std::optional<qint64> contextUsedTokens;
    std::optional<qint64> contextLimitTokens;
    std::optional<double> contextUsedPercentOverride;
    std::optional<qint64> totalTokens;
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> cachedInputTokens;
    std::optional<qint64> reasoningTokens;
    std::optional<double> costUSD;
    std::optional<double> primaryWindowUsedPercent;
    std::optional<QDateTime> primaryWindowResetAt;
    std::optional<double> secondaryWindowUsedPercent;
    std::optional<QDateTime> secondaryWindowResetAt;

    // A placeholder: nothing read, every figure absent.
    static AgentBudgetSnapshot unavailable(const AgentType &provider, const QString &source, qint64 activeSessions);
    AgentBudgetSnapshot withUpdatedAt(const QDateTime &date) const;

    // The override when the source states it (unclamped); else used ÷ limit × 100, at most 100,
    // when both are known and the limit is at least 1.
    std::optional<double> contextUsedPercent() const;
    // 100 − used, at least 0.
    std::optional<double> contextRemainingPercent() const;
    // Whether any figure a view shows is known.
    bool hasMetrics() const;

    // Dates compare as instants.
    bool operator==(const AgentBudgetSnapshot &) const = default;
};

// One live agent session, reduced to what the reader needs to find its files.
struct AgentBudgetSessionContext {
    QUuid id;
    AgentType provider;
    QString workingDirectory;
    std::optional<QString> capturedSessionId; // the program's own conversation id, once captured
    bool operator==(const AgentBudgetSessionContext &) const = default;
};

// What turning on the live metrics link reports: the kinds now connected, a failure text per kind,
// and the running sessions that need a restart to pick the link up.
struct LiveAgentMetricsConnection {
    QSet<AgentType> connected;
    QMap<QString, QString> failures; // by agent type id
    QList<QUuid> sessionsToRestart;
};

// "75%": rounded to a whole number, halves away from zero. Not a finite number: "–%".
QString formatBudgetPercent(double percent);
// The time until `resetAt`: "<1m", "59m", "2h", "2h 5m".
QString formatResetCountdown(const QDateTime &resetAt, const QDateTime &now = QDateTime::currentDateTimeUtc());
// "999", "1.0k", "10k", "1.5M".
QString formatTokenCount(qint64 count);
// A dollar amount in the locale's currency style: three fraction digits at most below one dollar
// ("$0.123"), two from one dollar up ("$3.50").
QString formatCostUSD(double cost, const QLocale &locale = QLocale());

} // namespace bramblet
