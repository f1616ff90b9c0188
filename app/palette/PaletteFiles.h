#pragma once

// The file index as the palette sees it: asked for the selected view's project folders when the
// palette opens, it lists their files and says when its lists change. The palette works without
// one (no file group).

#include "palette/CommandPaletteItem.h"

#include <QObject>
#include <QStringList>

namespace bramblet {

class PaletteFiles : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts indexing the roots that need it; lists arrive later through filesChanged.
    virtual void request(const QStringList &roots) = 0;
    // The files under the roots as indexed now, each file once.
    virtual QList<IndexedFile> files(const QStringList &roots) const = 0;

signals:
    void filesChanged();
};

} // namespace bramblet
