#pragma once

// Bounds on the texts a JSON body may hand to the routes that store what they are given. A name of
// megabytes, a command or a folder path of 15 MiB is never what a person meant, and each such value
// costs the window time wherever it is shown or compared; such a body is answered 400 before the
// route runs, and nothing is stored. The same pass refuses a string that holds half of a UTF-16
// surrogate pair ("\ud800" without its partner): it is no character, and would be stored and
// written out as text that other programs cannot read.
//
// The body is scanned as it came, without building a document: a body of megabytes costs one pass
// over its bytes. A body that is not valid JSON passes through untouched; the route's own parse
// answers it.

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace bramblet::jsonlimits {

constexpr qsizetype kMaxName = 256;               // "name", "label", "title", "branch"
constexpr qsizetype kMaxURL = 8192;               // "url", "link", "address"
constexpr qsizetype kMaxCommand = 16384;          // "command", "testCommand", "program"
constexpr qsizetype kMaxPath = 4096;              // "workingDirectory", "folder", "path", ...
constexpr qsizetype kMaxEnvironmentValue = 32768; // a value inside "environment"
constexpr qsizetype kMaxKey = 1024;               // any member name
constexpr qsizetype kMaxOtherText = 262144;       // every other string: prompts, descriptions, notes

// The most UTF-16 code units a string stored under `key` may hold; `containerKey` is the member
// name the enclosing object or array sits under (for an array element, `key` is the array's).
qsizetype limitFor(QByteArrayView key, QByteArrayView containerKey);

// The refusal text for the first string in `body` that is too long or holds a lone surrogate, or
// nothing.
std::optional<QString> refusal(QByteArrayView body);

} // namespace bramblet::jsonlimits
