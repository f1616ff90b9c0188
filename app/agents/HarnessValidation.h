#pragma once

// The rules a decoded harness definition must pass before the registry accepts it. The first rule
// that fails gives the message shown on the harness page; no message means the definition is
// usable. A data-URL icon is decoded once here and kept in the process-wide icon cache, from which
// agent icons are drawn later.

#include "agents/HarnessFieldLocation.h"
#include "model/HarnessDefinition.h"

#include <QImage>
#include <QString>

#include <optional>

namespace bramblet {

struct HarnessIcon {
    QImage image;
    bool isTemplate = false; // drawn in the current tint (SVG icons)
};

// Thread-safe; keyed by the whole icon text; entries are only added.
class HarnessIconCache {
public:
    static HarnessIconCache &shared();
    std::optional<HarnessIcon> find(const QString &iconText) const;
    void insert(const QString &iconText, const HarnessIcon &icon);
    int size() const;

private:
    HarnessIconCache() = default;
    struct Private;
    mutable std::shared_ptr<Private> d;
};

// The message of the first failing rule, or none.
std::optional<QString> validateHarnessDefinition(const HarnessDefinition &definition);

} // namespace bramblet
