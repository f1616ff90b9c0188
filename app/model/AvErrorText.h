#pragma once

// The text FFmpeg's libraries give for one of their error codes ("Invalid data found when
// processing input"), for the messages of the recorders and decoders that use them.

#include <QString>

namespace bramblet {

QString avErrorText(int code);

} // namespace bramblet
