#pragma once

// The sweep that follows the kill of a job's tree: processes of this user that started during the
// work and work inside its folders (their working folder, or the program they run, lies there) are
// killed, and those still alive after the wait are named. It reaches what left the keeper's tree
// (a program handed to an already running server, a keeper that died), while the user's older
// processes in the same folder and this program's own children are left alone.
//
// Blocking (it sleeps between passes): call it off the GUI thread.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace bramblet {

struct JobFolderProcess {
    std::int32_t pid = 0;
    QString executable; // empty when the system doesn't give it
    bool operator==(const JobFolderProcess &) const = default;
};

// True when `path` is one of the folders or lies under one ("/x/a" is not under "/x/ab").
bool isPathInsideFolders(const QString &path, const QStringList &folders);

// One pass over the process table, no signals: this user's processes, other than this program and
// its direct children, that started at or after `threshold` and work in or run from the folders
// (given as canonical paths). In the order the system lists them.
QList<JobFolderProcess> listFolderProcesses(const QStringList &folders, const QDateTime &threshold);

// Kills the processes found inside the folders that started no earlier than one second before
// `start`, again every 50 ms until none is left or `waitSeconds` have passed; returns the
// survivors as "PID (EXECUTABLE)", empty when none was left.
QStringList processesInsideFolders(const QStringList &folders, const QDateTime &start, double waitSeconds);

// "PID (EXECUTABLE)", "unknown" for an empty path.
QString jobSurvivorText(const JobFolderProcess &process);

// The keeper's survivors that still live (the sweep may have ended them since), then the sweep's
// survivors that the keeper didn't name.
QStringList mergedJobSurvivors(const QStringList &keeper, const QStringList &sweep);

} // namespace bramblet
