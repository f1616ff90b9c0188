/*
 * Turns the text of the kernel's memory files into one of three pressure levels and signals when
 * the level changes. The parsing functions return none for text they cannot use, which lets read()
 * move on to the next file. The source polls its reader on a timer that is armed again after each
 * poll, and it keeps the last level so that an unchanged reading stays silent.
 */
#include "agents/MemoryPressureSource.h"

#include <QFile>

namespace bramblet {

namespace memorypressure {

namespace {

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Takes the number that follows "avg10=", six characters on: "some avg10=12.50 avg60=3.00" gives
// 12.5. None when the field is missing or is not a number.
std::optional<double> avg10(const QByteArray &line)
{
    const qsizetype at = line.indexOf("avg10=");
    if (at < 0) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = line.mid(at + 6).split(' ').value(0).toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<qint64> meminfoKB(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : text.split('\n')) {
        // The colon makes the whole key match, not just the start of a longer one. "MemTotal:
        // 16000 kB" leaves "16000 kB" after trimming, and so 16000.
        if (line.startsWith(key + ':')) {
            bool ok = false;
            const qint64 value = line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? std::optional(value) : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<MemoryPressure> fromStallText(const QByteArray &text)
{
    std::optional<double> some;
    std::optional<double> full;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("some ")) {
            some = avg10(line);
        } else if (line.startsWith("full ")) {
            full = avg10(line);
        }
    }
    if (!some) {
        return std::nullopt;
    }
    if (full && *full >= kStallPercent) {
        return MemoryPressure::critical;
    }
    return *some >= kStallPercent ? MemoryPressure::warning : MemoryPressure::normal;
}

std::optional<MemoryPressure> fromMeminfoText(const QByteArray &text)
{
    const auto total = meminfoKB(text, "MemTotal");
    const auto available = meminfoKB(text, "MemAvailable");
    if (!total || !available || *total <= 0) {
        return std::nullopt;
    }
    // Multiplied first, since available / total alone would round to 0. The division rounds down:
    // 799 of 16000 gives 4 and is critical, while 800 gives 5 and is a warning.
    const qint64 percent = *available * 100 / *total;
    if (percent < kCriticalAvailablePercent) {
        return MemoryPressure::critical;
    }
    return percent < kWarningAvailablePercent ? MemoryPressure::warning : MemoryPressure::normal;
}

MemoryPressure read(const QString &stallPath, const QString &meminfoPath)
{
    if (const auto text = readFile(stallPath)) {
        // A file that opens but holds no usable figures also falls through to the next source.
        if (const auto level = fromStallText(*text)) {
            return *level;
        }
    }
    if (const auto text = readFile(meminfoPath)) {
        if (const auto level = fromMeminfoText(*text)) {
            return *level;
        }
    }
    return MemoryPressure::normal;
}

} // namespace memorypressure

MemoryPressureReader::~MemoryPressureReader() = default;

MemoryPressureSource::MemoryPressureSource(std::shared_ptr<MemoryPressureReader> reader,
                                           std::shared_ptr<TimerSource> timers, QObject *parent)
    : QObject(parent)
    , m_reader(reader ? std::move(reader) : std::make_shared<ProcMemoryPressureReader>())
    , m_timer(std::move(timers), kPollInterval)
{
    m_timer.setCallback([this] {
        poll();
        m_timer.start();
    });
}

MemoryPressureSource::~MemoryPressureSource() = default;

void MemoryPressureSource::start()
{
    poll();
    m_timer.start();
}

void MemoryPressureSource::stop()
{
    m_timer.stop();
}

void MemoryPressureSource::poll()
{
    const MemoryPressure now = m_reader->level();
    if (now == m_level) {
        return;
    }
    // Stored before the signal, so a slot that calls level() sees the new value.
    m_level = now;
    emit levelChanged(now);
}

} // namespace bramblet
