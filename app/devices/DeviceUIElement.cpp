/*
 * Reads the XML of an Android UI dump into a tree of DeviceUIElement and writes such a tree as
 * indented text. AndroidUIDumpParser::parse() builds the tree with a stack of open nodes, clipping
 * each node's bounds to the screen and dividing them by the scale. listText() sends the roots
 * through a Walk, which picks elements by isListed() and, with a query, also by matches(), and
 * formats them with lineText(). The lines kept and the count of those beyond the cap live in the
 * Walk.
 */
#include "devices/DeviceUIElement.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cmath>

namespace bramblet {

namespace {

// Roles that earn a line even without a label, value or state. The match is exact, case included,
// against the last part of the class name in a dump.
const QStringList &listedRoles()
{
    static const QStringList roles{
        QStringLiteral("ScrollArea"),      QStringLiteral("Button"),      QStringLiteral("TextField"),
        QStringLiteral("SecureTextField"), QStringLiteral("TextArea"),    QStringLiteral("SearchField"),
        QStringLiteral("Switch"),          QStringLiteral("Slider"),      QStringLiteral("CheckBox"),
        QStringLiteral("RadioButton"),     QStringLiteral("PopUpButton"), QStringLiteral("Link"),
        QStringLiteral("EditText"),        QStringLiteral("Spinner"),     QStringLiteral("SeekBar"),
        QStringLiteral("ToggleButton"),    QStringLiteral("ImageButton")};
    return roles;
}

qint64 roundedAway(double value)
{
    return qint64(std::llround(value));
}

bool containsIgnoringCase(const std::optional<QString> &text, const QString &query)
{
    return text && text->contains(query, Qt::CaseInsensitive);
}

// Holds the query by reference, so a Walk must not outlive the optional it was made with.
struct Walk {
    const std::optional<QString> &query;
    QStringList lines;
    int further = 0;

    void add(const QString &line)
    {
        // The walk goes on past the cap, so the count is exact: 5 lines too many leave further at
        // 5.
        if (lines.size() >= DeviceUIElement::kMaxLines)
            ++further;
        else
            lines << line;
    }

    void visit(const DeviceUIElement &element, int depth)
    {
        // An unlisted element adds no indent: a button in an unlisted container in a ScrollArea at
        // depth 0 is printed at depth 1, with 2 spaces. With a query the hits are flat, as their
        // ancestors may not be shown.
        int childDepth = depth;
        if (element.isListed()) {
            if (!query) {
                add(QString(depth * 2, u' ') + QStringLiteral("- ") + element.lineText());
                childDepth = depth + 1;
            } else if (element.matches(*query)) {
                add(element.lineText());
            }
        }
        for (const DeviceUIElement &child : element.children)
            visit(child, childDepth);
    }
};

// A text attribute counts when it holds more than white space; its value is used as written.
std::optional<QString> countingText(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    if (!attributes.hasAttribute(name))
        return std::nullopt;
    const QString value = attributes.value(name).toString();
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

bool isTrue(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    return attributes.value(name) == u"true";
}

} // namespace

QString DeviceUIElement::quoted(const QString &text)
{
    QString escaped = text;
    // The order matters: backslashes go first, or the ones added for quotes and line ends would be
    // doubled, and \r\n goes before \n so that no carriage return is left behind.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    // The limit counts escaped characters; with the ellipsis and the two quotes the result has at
    // most kMaxQuotedLength + 3.
    if (escaped.size() > kMaxQuotedLength)
        escaped = escaped.left(kMaxQuotedLength) + QChar(0x2026);
    return u'"' + escaped + u'"';
}

bool DeviceUIElement::isListed() const
{
    // An id alone counts only on an element without children; a container with just an id gets no
    // line, though its children are still visited.
    return label || value || !states.isEmpty() || listedRoles().contains(role) || (identifier && children.isEmpty());
}

bool DeviceUIElement::matches(const QString &query) const
{
    return containsIgnoringCase(label, query) || containsIgnoringCase(value, query) ||
        containsIgnoringCase(identifier, query) || role.contains(query, Qt::CaseInsensitive);
}

QString DeviceUIElement::lineText() const
{
    QStringList parts{role};
    if (label)
        parts << quoted(*label);
    if (value)
        parts << QStringLiteral("value ") + quoted(*value);
    if (identifier)
        parts << QStringLiteral("id ") + quoted(*identifier);
    // A frame at (120, 576) sized 120 by 48 gives "at (180, 600) 120×48": the centre, not the
    // corner.
    if (frame) {
        const QPointF centre = frame->center();
        parts << QStringLiteral("at (%1, %2) %3×%4")
                     .arg(roundedAway(centre.x()))
                     .arg(roundedAway(centre.y()))
                     .arg(roundedAway(frame->width()))
                     .arg(roundedAway(frame->height()));
    } else {
        parts << QStringLiteral("off screen");
    }
    QString line = parts.join(u' ');
    if (!states.isEmpty())
        line += QStringLiteral(", ") + states.join(QStringLiteral(", "));
    return line;
}

QString DeviceUIElement::listText(const QList<DeviceUIElement> &roots, const QString &header,
                                  const std::optional<QString> &query, bool incomplete)
{
    Walk walk{query, {}, 0};
    for (const DeviceUIElement &root : roots)
        walk.visit(root, 0);
    QString text = header;
    if (!walk.lines.isEmpty())
        text += QStringLiteral("\n\n") + walk.lines.join(u'\n');
    else if (query)
        text += QStringLiteral("\n\nNo element matches \"") + *query + QStringLiteral("\".");
    else
        text += QStringLiteral("\n\nThe screen has no elements the app makes readable. Take a screenshot instead.");
    if (walk.further > 0)
        text += QStringLiteral("\n… %1 more. Pass query to find a particular element.").arg(walk.further);
    if (incomplete)
        text += QStringLiteral(
            "\nThe device stopped answering before the whole screen was read; the list may be missing elements.");
    return text;
}

// A zero, negative or NaN scale becomes 1, as parse() divides by it.
AndroidUIDumpParser::AndroidUIDumpParser(double scale, const QRectF &screen)
    : m_scale(scale > 0 ? scale : 1)
    , m_screen(screen)
{}

// Collects runs of digits and minus signs and ignores what separates them: "[0,63][1080,210]"
// gives 0, 63, 1080 and 210, so a rectangle at (0, 63) of 1080 by 147. Any other count than four
// numbers gives none, and swapped corners are put in order.
std::optional<QRectF> AndroidUIDumpParser::bounds(const QString &text)
{
    QList<double> numbers;
    QString piece;
    const auto flush = [&] {
        if (piece.isEmpty())
            return;
        bool ok = false;
        const double number = piece.toDouble(&ok);
        if (ok)
            numbers << number;
        piece.clear();
    };
    for (const QChar c : text) {
        if (c.isDigit() || c == u'-')
            piece += c;
        else
            flush();
    }
    flush();
    if (numbers.size() != 4)
        return std::nullopt;
    return QRectF(QPointF(numbers[0], numbers[1]), QPointF(numbers[2], numbers[3])).normalized();
}

std::optional<QList<DeviceUIElement>> AndroidUIDumpParser::parse(const QString &dumpOutput)
{
    // Other output may surround the XML, so only the root element is read. The cut also drops an
    // XML declaration, without which the reader takes the bytes as UTF-8, just what toUtf8()
    // makes. No complete root gives none, whereas a root without nodes gives an empty list.
    const qsizetype start = dumpOutput.indexOf(QStringLiteral("<hierarchy"));
    if (start < 0)
        return std::nullopt;
    const QString closing = QStringLiteral("</hierarchy>");
    const qsizetype end = dumpOutput.indexOf(closing, start + 10);
    if (end < 0)
        return std::nullopt;
    QXmlStreamReader reader(dumpOutput.mid(start, end + closing.size() - start).toUtf8());
    QList<DeviceUIElement> stack;
    QList<DeviceUIElement> roots;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"node") {
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString package = attributes.value(QLatin1StringView("package")).toString();
            if (!m_package && !package.isEmpty())
                m_package = package;
            DeviceUIElement element;
            const QStringList classParts =
                attributes.value(QLatin1StringView("class")).toString().split(u'.', Qt::SkipEmptyParts);
            element.role = classParts.isEmpty() ? QStringLiteral("View") : classParts.last();
            const auto text = countingText(attributes, QLatin1StringView("text"));
            const auto description = countingText(attributes, QLatin1StringView("content-desc"));
            // With both present, the text is the label and the description the value; a
            // description alone becomes the label and the value stays empty.
            element.label = text ? text : description;
            if (text)
                element.value = description;
            if (const auto id = countingText(attributes, QLatin1StringView("resource-id"))) {
                // With package com.example.app, "com.example.app:id/send" becomes "send"; an id of
                // another package keeps its full form, and those starting with "android:" are left
                // out.
                const QString prefix = package + QStringLiteral(":id/");
                if (!id->startsWith(QStringLiteral("android:")))
                    element.identifier = id->startsWith(prefix) ? id->mid(prefix.size()) : *id;
            }
            if (const auto rect = bounds(attributes.value(QLatin1StringView("bounds")).toString())) {
                // Clipped in the dump's units before scaling. On a 1080 by 2400 screen at scale 2,
                // "[0,2300][1080,2500]" keeps 100 of its 200 height and becomes 540 by 50 at (0,
                // 1150). Without overlap the frame stays unset, which lineText() prints as off
                // screen.
                const QRectF visible = rect->intersected(m_screen);
                if (visible.width() > 0 && visible.height() > 0)
                    element.frame = QRectF(visible.x() / m_scale, visible.y() / m_scale, visible.width() / m_scale,
                                           visible.height() / m_scale);
            }
            for (const char *flag : {"clickable", "long-clickable", "scrollable"}) {
                if (isTrue(attributes, QLatin1StringView(flag)))
                    element.states << QString::fromLatin1(flag);
            }
            if (isTrue(attributes, QLatin1StringView("checkable")))
                element.states << (isTrue(attributes, QLatin1StringView("checked")) ? QStringLiteral("checked")
                                                                                    : QStringLiteral("unchecked"));
            for (const char *flag : {"selected", "focused", "password"}) {
                if (isTrue(attributes, QLatin1StringView(flag)))
                    element.states << QString::fromLatin1(flag);
            }
            // Only an explicit false counts, so a node without the attribute is not shown as
            // disabled.
            if (attributes.value(QLatin1StringView("enabled")) == u"false")
                element.states << QStringLiteral("disabled");
            stack << element;
        } else if (reader.isEndElement() && reader.name() == u"node") {
            // Children are copied into their parent, so this must wait for the end tag, when the
            // child's own subtree is complete. The reader reports an unmatched end tag as an
            // error, not as an end element, so the stack has an entry here.
            DeviceUIElement done = stack.takeLast();
            if (!stack.isEmpty())
                stack.last().children << done;
            else
                roots << done;
        }
    }
    // Broken XML discards the nodes read so far instead of returning part of the screen.
    if (reader.hasError())
        return std::nullopt;
    return roots;
}

} // namespace bramblet
