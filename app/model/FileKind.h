#pragma once

// How a file is shown, from its path's extension: Markdown and code by fixed extension sets, SVG
// by name, then image, video or audio by the type the system's MIME database gives the extension,
// and plain text for everything else. Pure; any thread.

#include <QString>

#include <optional>

namespace bramblet {

enum class FileKind { markdown, code, text, svg, image, video, audio };

namespace filekind {

FileKind fromPath(const QString &path);
// image, video or audio for a lower-case extension, or none. Images are the formats the program's
// image reader decodes; SVG is never an image here.
std::optional<FileKind> fromExtensionType(const QString &extension);
// The symbol a file of this kind shows beside its name (tabs, palette rows, gallery tiles).
QString symbolName(FileKind kind);

} // namespace filekind

} // namespace bramblet
