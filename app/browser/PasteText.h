#pragma once

// Text from a page that goes into an agent's terminal (the inspector's "send to agent", the
// agents' browser tools). A page's console can hold anything, so everything a terminal would act
// on is taken out: C0 controls but line feed and tab (a carriage return would submit the prompt),
// DEL and the C1 controls; and the text is cut to a length a prompt can take.

#include <QString>

namespace bramblet {

inline constexpr qsizetype pasteTextLimit = 100000;

QString cleanPageTextForTerminal(const QString &text, qsizetype limit = pasteTextLimit);

} // namespace bramblet
