#pragma once

// The three-way line merge used when a file with unsaved edits changes on disk: the last saved
// text is the base, the editor's text one side and the disk text the other. Changes of the two
// sides are both taken only when at least one untouched base line lies between them; changes that
// overlap, touch or insert different lines at one place make the merge fail. Texts are cut at every
// line feed, so a carriage return stays at the end of its line and joining gives the text back.
// Pure; any thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

namespace LineMerge {

// One contiguous change of a side against the base: base lines [start, end) replaced by `lines`.
struct Hunk {
    qsizetype start = 0;
    qsizetype end = 0;
    QStringList lines;
    bool operator==(const Hunk &) const = default;
};

QStringList lines(const QString &text);
// The changes that turn the base lines into the other lines, in base order.
QList<Hunk> hunks(const QStringList &base, const QStringList &other);
// The merged text, or nothing when the sides' changes conflict.
std::optional<QString> merge(const QString &base, const QString &mine, const QString &theirs);

} // namespace LineMerge

} // namespace bramblet
