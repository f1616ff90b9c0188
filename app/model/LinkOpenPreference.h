#pragma once

#include "model/EnumText.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace bramblet {

// Where web links open: ask each time, in a built-in browser pane, or in the system browser.
enum class LinkOpenPreference { ask, panel, browser };

EnumNames<LinkOpenPreference> enumNames(LinkOpenPreference);

} // namespace bramblet
