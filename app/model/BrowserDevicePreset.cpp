/*
 * Holds the constant table of emulated devices, looks presets up by id, and limits the inspector
 * panel's width. Presets with the same browser identity share one user agent string.
 */
#include "model/BrowserDevicePreset.h"

#include <algorithm>

namespace bramblet {

namespace {

const QString kPhoneAgent =
    QStringLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS 18_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                   "Version/18.4 Mobile/15E148 Safari/604.1");
const QString kAndroidAgent = QStringLiteral("Mozilla/5.0 (Linux; Android 15; Pixel 8) AppleWebKit/537.36 (KHTML, "
                                             "like Gecko) Chrome/131.0.0.0 Mobile Safari/537.36");
const QString kTabletAgent =
    QStringLiteral("Mozilla/5.0 (iPad; CPU OS 18_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
                   "like Gecko) Version/18.4 Mobile/15E148 Safari/604.1");

} // namespace

// Built on the first call and kept for the rest of the program, so the reference stays valid. It
// copies the agent strings above, which must be initialised by then.
const QList<BrowserDevicePreset> &BrowserDevicePreset::builtIn()
{
    static const QList<BrowserDevicePreset> presets{
        {QStringLiteral("iphone-se"), QStringLiteral("iPhone SE"), 375, 667, 2, kPhoneAgent},
        {QStringLiteral("iphone-16-pro"), QStringLiteral("iPhone 16 Pro"), 402, 874, 3, kPhoneAgent},
        {QStringLiteral("iphone-16-pro-max"), QStringLiteral("iPhone 16 Pro Max"), 440, 956, 3, kPhoneAgent},
        {QStringLiteral("pixel-8"), QStringLiteral("Pixel 8"), 412, 915, 2.625, kAndroidAgent},
        {QStringLiteral("ipad-mini"), QStringLiteral("iPad Mini"), 744, 1133, 2, kTabletAgent},
    };
    return presets;
}

// Scans in list order and returns a copy, so changing the result leaves the table alone.
std::optional<BrowserDevicePreset> BrowserDevicePreset::preset(const QString &id)
{
    for (const BrowserDevicePreset &p : builtIn()) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

// The upper limit is applied first, then the lower: 1500 becomes 1200, 100 becomes 320, and 480
// stays as it is.
double BrowserInspectorPanelState::clampedWidth(double width)
{
    return std::max(std::min(width, kMaximumWidth), kMinimumWidth);
}

} // namespace bramblet
