#pragma once

// Which feature flags the installed Codex program knows. Codex refuses to start when a
// "-c features.<name>=..." override names a feature it does not have (versions drop and rename
// them), so launches pass feature settings only for names the program itself lists with
// "codex features list". The answer is kept per program file (path, size and modification time)
// for the rest of the run; asking runs the program and blocks, so it belongs on a worker thread.

#include <QSet>
#include <QString>

#include <optional>

namespace bramblet::CodexFeatures {

// The feature names of "codex features list" output: the first word of every line that has one.
QSet<QString> parseList(const QString &output);

// The remembered answer for the program at `executable`; none until asked (or when it changed).
std::optional<QSet<QString>> known(const QString &executable);

// Runs "<executable> features list" with a time-out, remembers and returns the answer; none when
// the program cannot say.
std::optional<QSet<QString>> ask(const QString &executable);

// ask() on a worker thread, unless an answer is remembered or a question is already out.
void askInBackground(const QString &executable);

} // namespace bramblet::CodexFeatures
