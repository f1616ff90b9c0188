#pragma once

// Where an agent program's session file keeps a value: the file's name, a key path in the whole
// file as JSON, or a key path in its first line as JSON. Harness files write it as "filename",
// "json:a.b" or "firstLine:a.b".

#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

struct HarnessFieldLocation {
    enum class Kind { json, firstLine, filename };

    Kind kind = Kind::filename;
    QStringList keyPath; // never empty for json and firstLine

    static std::optional<HarnessFieldLocation> parse(const QString &text);
    // The value in one session file; none on any failure.
    std::optional<QString> value(const QString &filePath) const;

    bool operator==(const HarnessFieldLocation &) const = default;
};

} // namespace bramblet
