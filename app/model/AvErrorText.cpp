/*
 * Formats an FFmpeg error code through a fixed, zeroed buffer that av_strerror fills.
 */
#include "model/AvErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

namespace bramblet {

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace bramblet
