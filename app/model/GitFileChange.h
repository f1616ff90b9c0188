#pragma once

#include "model/EnumText.h"

#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

// One changed file with its line counts, as git reports it.
struct GitFileChange {
    enum class Status { added, modified, deleted, renamed, copied, typeChanged, untracked };

    QString path; // for renames and copies the new path
    std::optional<QString> originalPath;
    Status status = Status::modified;
    std::optional<qint64> addedLines; // none for binary files ("-") or without a count
    std::optional<qint64> removedLines;
    bool isUncounted = false;

    const QString &id() const { return path; }

    // "A", "D", "R", "C", "T", "?"; any other character is modified.
    static Status statusFromCode(QChar code);

    // `git status --porcelain=v1 -z -uall --ignore-submodules=...`
    static QList<GitFileChange> parseStatusPorcelain(const QString &output);
    // `git diff -M --name-status -z ...` and the same diff with --numstat instead.
    static QList<GitFileChange> parseNumstat(const QString &nameStatus, const QString &numstat);

    bool operator==(const GitFileChange &) const = default;
};

size_t qHash(const GitFileChange &change, size_t seed = 0);

EnumNames<GitFileChange::Status> enumNames(GitFileChange::Status);

} // namespace bramblet
