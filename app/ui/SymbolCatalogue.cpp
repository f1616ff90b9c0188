/*
 * Parses the symbol catalogue resource into categories and derives a flat list of distinct names
 * from them. Both lists are function-local statics, built on first use and kept for the process;
 * asking for the flat list first builds the categories too. If the resource cannot be opened, that
 * is logged and both lists stay empty.
 */
#include "ui/SymbolCatalogue.h"

#include "model/Log.h"
#include "ui/SymbolIcon.h"

#include <QFile>
#include <QTextStream>

namespace bramblet {

namespace {

// Reads SymbolCatalog.txt (compiled into the resources beside the symbol table). A line that fits
// no rule is reported and skipped, so one slip in the data cannot take the chooser down.
std::vector<SymbolCatalogue::Category> readCategories()
{
    std::vector<SymbolCatalogue::Category> categories;
    QFile file(SymbolIcon::catalogPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log(u"Symbols", QStringLiteral("cannot read the symbol catalogue %1").arg(file.fileName()));
        return categories;
    }
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Counted before blank and comment lines are skipped, so a logged number matches the line
        // in the resource.
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'=')) {
            // For example, "= a | Letters | b" loses its equals sign and gives id "a", name
            // "Letters" and icon "b" once trimmed.
            const QStringList fields = line.mid(1).split(u'|');
            if (fields.size() != 3) {
                log(u"Symbols", QStringLiteral("catalogue line %1: expected \"= id | name | icon\"").arg(lineNumber));
                continue;
            }
            categories.push_back({fields[0].trimmed(), fields[1].trimmed(), fields[2].trimmed(), {}});
            continue;
        }
        if (categories.empty()) {
            log(u"Symbols", QStringLiteral("catalogue line %1: names before the first category").arg(lineNumber));
            continue;
        }
        // Names go to the latest category added, and a category's names may span several lines.
        categories.back().symbols += line.split(u' ', Qt::SkipEmptyParts);
    }
    return categories;
}

} // namespace

const std::vector<SymbolCatalogue::Category> &SymbolCatalogue::categories()
{
    static const std::vector<Category> list = readCategories();
    return list;
}

const QStringList &SymbolCatalogue::allSymbols()
{
    static const QStringList list = [] {
        QStringList names;
        // The set answers the duplicate check while the list keeps the order: categories holding
        // "a b" and "b c" give a, b, c.
        QSet<QString> seen;
        for (const Category &category : categories())
            for (const QString &name : category.symbols)
                if (!seen.contains(name)) {
                    seen.insert(name);
                    names << name;
                }
        return names;
    }();
    return list;
}

} // namespace bramblet
