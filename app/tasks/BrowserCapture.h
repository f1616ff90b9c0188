#pragma once

// What quick add needs of the browser to attach a screenshot to a task: whether any browser is
// live, which session to capture (the active one, else one shown in the selected view, else any
// live one) and the capture itself. Quick add offers no screenshot without one.

#include "config/ScreenshotCapture.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

class BrowserCapture {
public:
    virtual ~BrowserCapture() = default;
    virtual bool hasBrowserAvailable() const = 0;
    virtual std::optional<QUuid> screenshotSessionId() const = 0;
    // Throws an Error when the session has no page any more or the capture cannot be encoded.
    virtual QCoro::Task<ScreenshotCapture::CaptureResult> takeScreenshot(QUuid sessionId) = 0;
};

} // namespace bramblet
