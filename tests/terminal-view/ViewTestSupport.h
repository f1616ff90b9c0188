#pragma once

// A real terminal core for the input tests: fed real escape sequences, with every byte it sends to
// the program (mouse reports, replies) collected.

#include "support/TestSupport.h"
#include "terminal/core/Terminal.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <string_view>

namespace Gossamvex::test {

class RecordingDelegate : public TerminalDelegate {
public:
    void send(Terminal &, std::span<const uint8_t> data) override
    {
        sent.append(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    }
    QByteArray sent;
};

struct Core {
    explicit Core(int cols = 80, int rows = 24, int scrollback = 1000)
    {
        TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        options.scrollback = scrollback;
        terminal = std::make_unique<Terminal>(&delegate, options);
    }
    void feed(std::string_view bytes) { terminal->feed(bytes); }
    // Takes what the terminal sent so far.
    QByteArray takeSent()
    {
        QByteArray out = delegate.sent;
        delegate.sent.clear();
        return out;
    }
    int yBase() const { return terminal->displayBuffer().yBase(); }

    RecordingDelegate delegate;
    std::unique_ptr<Terminal> terminal;
};

// Bytes as C-escaped text, for readable failure messages.
inline std::string visible(const QByteArray &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b)
            out += "\\e";
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += char(c);
    }
    return out;
}

} // namespace Gossamvex::test
