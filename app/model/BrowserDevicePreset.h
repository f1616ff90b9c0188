#pragma once

// The phones and tablets a browser pane can pretend to be: viewport size in portrait, pixel
// ratio and the user agent sent while the preset is in force. Constant data; there is no way to
// add presets.

#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

struct BrowserDevicePreset {
    QString id;
    QString name;
    double width = 0;
    double height = 0;
    double devicePixelRatio = 1;
    QString userAgent;

    // The five built-in presets, in lookup order.
    static const QList<BrowserDevicePreset> &builtIn();
    // The built-in preset with exactly this id (case matters), or none.
    static std::optional<BrowserDevicePreset> preset(const QString &id);

    bool operator==(const BrowserDevicePreset &) const = default;
};

// The device a browser session emulates; a session without one emulates nothing.
struct BrowserDeviceEmulationState {
    QString presetId;
    bool isLandscape = false;

    bool operator==(const BrowserDeviceEmulationState &) const = default;
};

// The web inspector beside a browser pane. Widths the rules below store stay within 320...1200.
struct BrowserInspectorPanelState {
    static constexpr double kDefaultWidth = 480;
    static constexpr double kMinimumWidth = 320;
    static constexpr double kMaximumWidth = 1200;

    bool isOpen = false;
    double width = kDefaultWidth;

    static double clampedWidth(double width);
    BrowserInspectorPanelState toggled() const { return {!isOpen, clampedWidth(width)}; }
    BrowserInspectorPanelState withOpen(bool open) const { return {open, clampedWidth(width)}; }
    BrowserInspectorPanelState withWidth(double newWidth) const { return {isOpen, clampedWidth(newWidth)}; }

    bool operator==(const BrowserInspectorPanelState &) const = default;
};

} // namespace bramblet
