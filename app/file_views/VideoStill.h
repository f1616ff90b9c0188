#pragma once

// One picture out of a video file, decoded with FFmpeg: the gallery's thumbnails and the first
// frame a video shows before it is played. Blocking: call it on a worker thread, never on the GUI
// thread. A file that is no video FFmpeg can read gives a null image; reading gives up after a
// bounded number of packets, so a damaged file cannot keep a worker busy.

#include <QImage>
#include <QString>

namespace bramblet {

namespace VideoStill {

// The first frame at or after `seconds` (held to the first half of the video), scaled so that it
// covers `side` x `side` pixels keeping its shape (0: its own size). The display aspect and the
// rotation the file asks for are applied.
QImage read(const QString &path, int side, double seconds = 0);

} // namespace VideoStill

} // namespace bramblet
