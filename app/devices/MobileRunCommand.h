#pragma once

// Recognises a service's command that builds and launches a mobile app (a flutter run, an expo
// run:android through npx, an npm script that does one, the installed bramblet-run tool, ...) and
// finds where in the command text the device reference sits, or where one can go, so the command
// can be rewritten for another device. Purely textual: nothing is run. Parses are cached per
// command and folder, and made again when the folder's package.json changes.

#include "model/DevicePlatform.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

// The live-reload keys a running service takes on its terminal.
enum class ServiceReload { flutter, metro };

struct ServiceReloadAction {
    QString label;
    QString icon;
    QString input;
    bool operator==(const ServiceReloadAction &) const = default;
};

QList<ServiceReloadAction> reloadActions(ServiceReload reload);

// A device a service can be pointed at, as the device pickers list it.
struct DeviceChoice {
    DevicePlatform platform = DevicePlatform::android;
    QString paneId; // what a device pane stores: an Android device's id (an emulator's AVD name)
    QString name;
    std::optional<QString> serial;
    bool isEmulator = false;
    QString group{};      // the picker's section: "Android" for every Android entry
    QString stateLabel{}; // shown beside the name
    bool isRunning = false;

    // The device key: "ios:" or "android:" and the pane id.
    QString id() const;
    static QString key(DevicePlatform platform, const QString &paneId);
    bool operator==(const DeviceChoice &) const = default;
};

struct MobileRunCommand {
    enum class Framework { flutter, reactNative, expo, capacitor, other };

    Framework framework = Framework::other;
    std::optional<DevicePlatform> platform;
    std::optional<QString> device; // as the shell would pass it
    std::optional<ServiceReload> reload;
    bool runsApp = false;

    bool operator==(const MobileRunCommand &) const = default;

    struct Parsed;
    static std::optional<Parsed> parse(const QString &command, const QString &folder);
    static std::optional<Parsed> cachedParse(const QString &command, const QString &folder);

    // Helpers the parse is made of.
    static std::optional<MobileRunCommand> parseSegment(QStringList words, const QString &folder, int depth);
    static QMap<QString, QString> packageScripts(const QString &folder);
    static QStringList stripRunners(QStringList words);
    static QString toolName(const QString &word);
    static std::optional<QString> flagValue(const QStringList &flags, const QStringList &arguments);
};

// Where the device reference sits in a command, or where one can be added.
struct DeviceSlot {
    enum class Form { separate, joined };

    QString command;
    MobileRunCommand::Framework framework = MobileRunCommand::Framework::other;
    std::optional<DevicePlatform> platform;
    bool inserts = false; // insert at `begin`; else replace begin..end
    qsizetype begin = 0;
    qsizetype end = 0;
    QString flag;
    Form form = Form::separate;

    bool operator==(const DeviceSlot &) const = default;

    static QStringList deviceFlags(MobileRunCommand::Framework framework,
                                   const std::optional<DevicePlatform> &platform);

    struct Argument {
        QString flag;
        QString value;
        bool operator==(const Argument &) const = default;
    };
    std::optional<Argument> deviceArgument(const DeviceChoice &choice) const;
    // The command rewritten to name the device; none when it cannot be named here.
    std::optional<QString> commandForDevice(const DeviceChoice &choice) const;
};

struct MobileRunCommand::Parsed {
    MobileRunCommand run;
    std::optional<DeviceSlot> slot;
    bool operator==(const Parsed &) const = default;
};

} // namespace bramblet
