/*
 * Keeps the colours in one list, built on the first call and shared by later ones, and draws a
 * random entry from it by index.
 */
#include "model/WorkspaceColorPalette.h"

#include <QRandomGenerator>

namespace bramblet::WorkspaceColorPalette {

const QStringList &colors()
{
    static const QStringList palette{
        QStringLiteral("667eea"), QStringLiteral("34D399"), QStringLiteral("F472B6"), QStringLiteral("FB923C"),
        QStringLiteral("A855F7"), QStringLiteral("38BDF8"), QStringLiteral("FBBF24"), QStringLiteral("4ADE80"),
        QStringLiteral("F87171"), QStringLiteral("E879F9"), QStringLiteral("818CF8"), QStringLiteral("22D3EE"),
        QStringLiteral("2DD4BF"), QStringLiteral("A3E635"), QStringLiteral("C08457"), QStringLiteral("94A3B8"),
    };
    return palette;
}

QString randomColor()
{
    // bounded() excludes its upper limit, so with sixteen entries the index runs from 0 to 15.
    return colors().at(int(QRandomGenerator::system()->bounded(quint32(colors().size()))));
}

} // namespace bramblet::WorkspaceColorPalette
