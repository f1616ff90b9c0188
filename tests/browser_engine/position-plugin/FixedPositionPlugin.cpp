// A position source for the engine tests: the computer is always at one fixed place, answered on
// the next turn of the event loop. With the highest priority it is the default source of the test
// program, for the program's own location check and for the engine's reading of positions alike,
// so no test reaches the machine's location service.

#include <QGeoPositionInfoSource>
#include <QGeoPositionInfoSourceFactory>
#include <QObject>
#include <QTimer>

namespace {

class FixedPositionSource final : public QGeoPositionInfoSource {
public:
    explicit FixedPositionSource(QObject *parent)
        : QGeoPositionInfoSource(parent)
    {
        m_updates.setInterval(1000);
        connect(&m_updates, &QTimer::timeout, this, &FixedPositionSource::report);
    }

    QGeoPositionInfo lastKnownPosition(bool) const override { return position(); }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 100; }
    Error error() const override { return NoError; }

    void startUpdates() override
    {
        QTimer::singleShot(0, this, &FixedPositionSource::report);
        m_updates.start();
    }
    void stopUpdates() override { m_updates.stop(); }
    void requestUpdate(int) override { QTimer::singleShot(0, this, &FixedPositionSource::report); }

private:
    static QGeoPositionInfo position()
    {
        QGeoPositionInfo info(QGeoCoordinate(51.5074, -0.1278, 35.0), QDateTime::currentDateTimeUtc());
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 10.0);
        return info;
    }
    void report() { emit positionUpdated(position()); }

    QTimer m_updates;
};

} // namespace

class FixedPositionFactory : public QObject, public QGeoPositionInfoSourceFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.position.sourcefactory/6.0" FILE "fixed-position.json")
    Q_INTERFACES(QGeoPositionInfoSourceFactory)

public:
    QGeoPositionInfoSource *positionInfoSource(QObject *parent, const QVariantMap &) override
    {
        return new FixedPositionSource(parent);
    }
    QGeoSatelliteInfoSource *satelliteInfoSource(QObject *, const QVariantMap &) override { return nullptr; }
    QGeoAreaMonitorSource *areaMonitor(QObject *, const QVariantMap &) override { return nullptr; }
};

#include "FixedPositionPlugin.moc"
