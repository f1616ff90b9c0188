/*
 * Makes log entry identifiers from a random engine kept per thread, and pairs each output stream
 * with its text name.
 */
#include "processes/LogEntry.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>
#include <random>

namespace bramblet {

QUuid LogEntry::newId()
{
    // Each thread seeds its own engine on its first call, so later calls need no lock.
    thread_local std::mt19937_64 engine = [] {
        std::array<quint32, 16> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    const std::array<quint64, 2> words{engine(), engine()};
    std::array<char, 16> bytes{};
    std::memcpy(bytes.data(), words.data(), bytes.size());
    // Keeps the low four bits and sets the high ones: 0xff becomes 0x4f.
    bytes[6] = char((bytes[6] & 0x0f) | 0x40); // version 4: random
    bytes[8] = char((bytes[8] & 0x3f) | 0x80); // the variant of RFC 4122
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// The argument's value is unused; its type alone picks this overload.
EnumNames<LogEntry::StreamType> enumNames(LogEntry::StreamType)
{
    static constexpr EnumName<LogEntry::StreamType> names[] = {{LogEntry::StreamType::standardOutput, "stdout"},
                                                               {LogEntry::StreamType::standardError, "stderr"}};
    return names;
}

} // namespace bramblet
