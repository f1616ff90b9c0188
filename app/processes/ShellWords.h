#pragma once

#include <QString>
#include <QStringList>

namespace bramblet::ShellWords {

// One word ready for a shell command line: a non-empty word of letters, digits and "-_./:@+=,"
// stays as it is; anything else (the empty word too) goes in single quotes, an inner single quote
// written as '\''. Every word of a generated command that does not come from us goes through here.
QString quote(const QString &word);

// The words quoted and joined with blanks.
QString join(const QStringList &words);

} // namespace bramblet::ShellWords
