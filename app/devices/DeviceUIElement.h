#pragma once

// The elements of a device's screen as agents read them: a tree of kinds, texts, identifiers,
// frames in screenshot pixels and state words, rendered as one indented list an agent can tap
// from. The Android dump parser turns a uiautomator hierarchy into these elements.

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

struct DeviceUIElement {
    QString role;
    std::optional<QString> label;
    std::optional<QString> value;
    std::optional<QString> identifier;
    std::optional<QRectF> frame; // screenshot pixels; none off screen
    QStringList states;
    QList<DeviceUIElement> children;

    bool operator==(const DeviceUIElement &) const = default;

    static constexpr int kMaxLines = 400;
    static constexpr int kMaxQuotedLength = 160;

    // The whole answer: the header, then one line per readable element (or the sentence for none),
    // the count of lines left out and, for an incomplete read, a note saying so.
    static QString listText(const QList<DeviceUIElement> &roots, const QString &header,
                            const std::optional<QString> &query, bool incomplete);
    QString lineText() const;
    bool isListed() const;
    bool matches(const QString &query) const;
    static QString quoted(const QString &text);
};

// A uiautomator dump to elements. `scale` is device pixels per screenshot pixel; `screen` the
// screen in device pixels.
class AndroidUIDumpParser {
public:
    AndroidUIDumpParser(double scale, const QRectF &screen);
    // None when the text holds no whole hierarchy or the XML is broken anywhere in it.
    std::optional<QList<DeviceUIElement>> parse(const QString &dumpOutput);
    std::optional<QString> package() const { return m_package; }

    static std::optional<QRectF> bounds(const QString &text);

private:
    double m_scale;
    QRectF m_screen;
    std::optional<QString> m_package;
};

} // namespace bramblet
