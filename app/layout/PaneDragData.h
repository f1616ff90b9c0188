#pragma once

// What travels with a pane while it is dragged by its header: the pane's id, what it shows and
// whether it is minimised, as one short line of text ("panel:project:<pane>:<service>", ...)
// under the private MIME type kMimeType. Only our own drop targets read it; the drop of a
// service pane shown outside a view carries the service's UUID as plain text instead.

#include "model/PanelContent.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QMimeData;

namespace bramblet {

struct PaneDragData {
    static constexpr const char *kMimeType = "dev.bramblet.panelDrag";

    QUuid panelId;
    PanelContent content;
    bool isMinimized = false;

    // The text form; never fails. A browser pane writes only its active tab.
    QString encodedString() const;
    // None for anything that is not one of the accepted forms; nothing is partly filled.
    static std::optional<PaneDragData> parse(const QString &text);
    // A new payload holding the text form under kMimeType and nothing else.
    QMimeData *mimeData() const;
    // Reads the payload of a drop: false when no format matches kMimeType (compared without
    // case). Otherwise true; `completion` runs later on the event loop, once, only when the data
    // parses.
    static bool load(const QMimeData *mime, std::function<void(const PaneDragData &)> completion);
    // The format of `mime` that is the pane drag type, compared without case.
    static std::optional<QString> matchingFormat(const QMimeData *mime);

    bool operator==(const PaneDragData &) const = default;
};

} // namespace bramblet
