#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace bramblet::ShellWords {

// One word ready for a shell command line: a non-empty word of letters, digits and "-_./:@+=,"
// stays as it is; anything else (the empty word too) goes in single quotes, an inner single quote
// written as '\''. Every word of a generated command that does not come from us goes through here.
QString quote(const QString &word);

// The words quoted and joined with blanks.
QString join(const QStringList &words);

// One word or operator of a one-line command, as the shell's simplest level splits it: quotes
// removed, backslash escapes resolved, nothing expanded. `begin` and `end` are the positions of its
// raw text in the command (quotes included), so a caller can replace it in place.
struct Token {
    QString text; // for an operator the operator itself: "&&", "||", ";", "|" or "&"
    qsizetype begin = 0;
    qsizetype end = 0;
    bool operator==(const Token &) const = default;
};

QList<Token> tokens(const QString &command);
// The texts of the tokens, operators included.
QStringList words(const QString &text);

} // namespace bramblet::ShellWords
