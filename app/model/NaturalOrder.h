#pragma once

// The order a file manager gives names: runs of digits compared by their value ("Pixel 9" before
// "Pixel 10", "iOS 9.3" before "iOS 18.2", leading zeros ignored), the rest letter by letter, case
// folded when asked. Written out because the system collator's numeric mode gives nothing under
// the C locale, and the lists must not change order with the user's locale.

#include <QString>

namespace bramblet {

// Negative, zero or positive as a comes before, with or after b; zero also for names that differ
// only in leading zeros (or, folded, in case).
int compareNatural(const QString &a, const QString &b, Qt::CaseSensitivity caseSensitivity);

} // namespace bramblet
