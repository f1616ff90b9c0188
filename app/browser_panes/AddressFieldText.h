#pragma once

// The text the pane's address field shows while the user is not typing in it: the tab's short
// address (no http(s) scheme, no trailing slashes), cut at its end with "…" when it is wider than
// the field, so the host stays readable the longest. Pure; the field draws it.

#include <QFontMetrics>
#include <QString>

namespace bramblet {

QString shownAddress(const QString &url, const QFontMetrics &metrics, int width);

} // namespace bramblet
