// Mouse reports in the encodings a program can select.
#include "terminal/core/Terminal.h"

namespace Gossamvex {

// The modifiers are added as bits on top of the button code, and only in the three modes tested
// below, so x10 tracking reports bare buttons. Button 4 with shift and control gives 64 + 4 + 16 =
// 84. A release is always 3 before modifiers, whatever the button.
int Terminal::encodeButton(int button, bool release, bool shift, bool meta, bool control) const
{
    int value = 0;
    if (release) {
        value = 3;
    } else {
        switch (button) {
        case 1:
            value = 1;
            break;
        case 2:
            value = 2;
            break;
        case 3:
            value = 0;
            break;
        case 4:
            value = 64;
            break;
        case 5:
            value = 65;
            break;
        default:
            value = 0;
            break;
        }
    }
    if (m_mouseMode == MouseMode::vt200 || m_mouseMode == MouseMode::buttonEventTracking ||
        m_mouseMode == MouseMode::anyEvent) {
        if (shift)
            value |= 4;
        if (meta)
            value |= 8;
        if (control)
            value |= 16;
    }
    return value;
}

void Terminal::sendEvent(int buttonFlags, int x, int y)
{
    sendMouseEvent(buttonFlags, x, y, x, y);
}

// Motion is marked by adding 32, so the flags passed in must not contain that bit already. With no
// button held, 3 becomes 35.
void Terminal::sendMotion(int buttonFlags, int x, int y, int pixelX, int pixelY)
{
    sendMouseEvent(buttonFlags + 32, x, y, pixelX, pixelY);
}

void Terminal::sendMouseEvent(int flags, int x, int y, int pixelX, int pixelY)
{
    // Button code 3 is a release only on its own; with the motion bit it is motion with no button held.
    const bool release = (flags & 3) == 3 && (flags & 32) == 0;
    std::string body;
    switch (mouseProtocol) {
    case MouseProtocolEncoding::x10: {
        // Each value must fit one byte; positions beyond that cannot be expressed and are not sent.
        int values[3] = {flags + 32, x + 33, y + 33};
        for (int v : values)
            if (v < 0 || v > 255)
                return;
        body = "M";
        for (int v : values)
            body.push_back(char(v));
        break;
    }
    case MouseProtocolEncoding::utf8: {
        body = "M";
        for (int v : {flags + 32, x + 33, y + 33}) {
            if (v < 0)
                v = 0;
            if (v <= 126) {
                body.push_back(char(v));
            } else if (v == 2047) {
                body.push_back('\0');
            } else {
                int e = std::min(v, 2047);
                if (e == 2047) {
                    body.push_back(char(0xDF));
                    body.push_back(char(0xBF));
                } else {
                    // Two-byte UTF-8: column 100 gives 133, sent as C2 85.
                    body.push_back(char(0xC0 + (e >> 6)));
                    body.push_back(char(0x80 + (e & 0x3F)));
                }
            }
        }
        break;
    }
    case MouseProtocolEncoding::sgr:
    case MouseProtocolEncoding::sgrPixel: {
        // The final letter marks a release here, so the button bits are cleared and the modifiers
        // stay: flags 7 at column 9, row 4 give <4;10;5m.
        int b = release ? (flags & ~3) : flags;
        bool pixels = mouseProtocol == MouseProtocolEncoding::sgrPixel;
        body = "<" + std::to_string(b) + ";" + std::to_string(pixels ? pixelX : x + 1) + ";" +
            std::to_string(pixels ? pixelY : y + 1) + (release ? "m" : "M");
        break;
    }
    case MouseProtocolEncoding::urxvt:
        // Decimal text has no byte limit: flags 0 at column 299, row 9 give 32;300;10M.
        body = std::to_string(flags + 32) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "M";
        break;
    }
    sendResponse({csi(), body});
}

} // namespace Gossamvex
