#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace bramblet {

// The symbol names the icon chooser offers, in 21 categories, read once from SymbolCatalog.txt
// (a resource beside the symbol table). A name may stand in several categories; allSymbols()
// holds each once, in first-seen order.
class SymbolCatalogue {
public:
    struct Category {
        QString id;
        QString name;
        QString icon;
        QStringList symbols;
    };

    static const std::vector<Category> &categories();
    static const QStringList &allSymbols();
};

} // namespace bramblet
