/*
 * Reads and writes a theme's terminal colours as JSON and names the palette indexes. Nothing here
 * tests the length of the palette, so code that indexes ansi has to look at its size first.
 */
#include "model/ThemeTerminalColors.h"

#include "model/Json.h"

namespace bramblet {

const QStringList &ThemeTerminalColors::ansiNames()
{
    // The position is the ANSI index: 0 is black, 8 is brightBlack and 15 is brightWhite.
    // ThemeDefinition::contrastProblems labels palette entries by it, so the order must stay.
    static const QStringList names = {
        QStringLiteral("black"),       QStringLiteral("red"),           QStringLiteral("green"),
        QStringLiteral("yellow"),      QStringLiteral("blue"),          QStringLiteral("magenta"),
        QStringLiteral("cyan"),        QStringLiteral("white"),         QStringLiteral("brightBlack"),
        QStringLiteral("brightRed"),   QStringLiteral("brightGreen"),   QStringLiteral("brightYellow"),
        QStringLiteral("brightBlue"),  QStringLiteral("brightMagenta"), QStringLiteral("brightCyan"),
        QStringLiteral("brightWhite"),
    };
    return names;
}

ThemeTerminalColors ThemeTerminalColors::fromJson(const QJsonObject &object)
{
    json::Reader r(object);
    ThemeTerminalColors colors;
    colors.foreground = r.string(QStringLiteral("foreground"));
    colors.ansi = r.requiredStringList(QStringLiteral("ansi"));
    colors.selection = r.string(QStringLiteral("selection"));
    return colors;
}

QJsonObject ThemeTerminalColors::toJson() const
{
    return json::Writer()
        .set(QStringLiteral("foreground"), foreground)
        .set(QStringLiteral("ansi"), ansi)
        .set(QStringLiteral("selection"), selection);
}

} // namespace bramblet
