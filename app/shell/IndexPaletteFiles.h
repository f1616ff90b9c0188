#pragma once

// The palette's file group over the drawer's file index. Each root's list is turned into palette
// entries once per listing (the search keys are folded then), and a file below two nested roots
// is offered once, under the root named first.

#include "drawer/FileIndex.h"
#include "palette/PaletteFiles.h"

#include <QHash>

namespace bramblet {

class IndexPaletteFiles : public PaletteFiles {
    Q_OBJECT

public:
    explicit IndexPaletteFiles(QObject *parent = nullptr);

    void request(const QStringList &roots) override;
    QList<IndexedFile> files(const QStringList &roots) const override;
    FileIndex &index() { return m_index; }

private:
    struct Converted {
        QStringList source; // the listing these entries were made from
        QList<IndexedFile> files;
    };
    FileIndex m_index;
    mutable QHash<QString, Converted> m_converted;
};

} // namespace bramblet
