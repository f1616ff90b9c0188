#include "browser_panes/AddressFieldText.h"

#include "browser/AddressRules.h"

namespace bramblet {

QString shownAddress(const QString &url, const QFontMetrics &metrics, int width)
{
    // Addresses without a short form (about:blank) are shown as they are.
    const QString shown = displayAddress(url).value_or(url.trimmed());
    if (metrics.horizontalAdvance(shown) <= width) {
        return shown;
    }
    return metrics.elidedText(shown, Qt::ElideRight, std::max(0, width));
}

} // namespace bramblet
