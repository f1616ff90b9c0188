#pragma once

// The rows a person reviews before confirming a job: one per setting of a definition, with a stable
// key, a title and the value as text, and the pairing of the confirmed rows with the current ones
// into the changes shown side by side. Every setting reaches a row whose text changes with it:
// list entries that hold the separator are quoted, and when the definitions differ in a way no row
// shows, an "Other settings" row names the settings that differ.

#include "jobs/JobDefinition.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

struct JobDefinitionEntry {
    QString key;
    QString title;
    QString value;
    bool isLongText = false;
    bool isCapability = false;
    bool operator==(const JobDefinitionEntry &) const = default;
};

struct JobDefinitionChange {
    QString key;
    QString title;
    std::optional<QString> old; // none only without a confirmed definition
    QString new_;
    bool isLongText = false;
    bool isCapability = false;
    bool operator==(const JobDefinitionChange &) const = default;
};

// A project's name; the job's own project when no identifier is given.
using JobProjectNameLookup = std::function<std::optional<QString>(const std::optional<QUuid> &projectId)>;

QList<JobDefinitionEntry> definitionEntries(const JobDefinition &definition, const JobProjectNameLookup &projectName);
// Capability changes first, then the others, each group in row order.
QList<JobDefinitionChange> definitionReviewEntries(const JobDefinition &current,
                                                   const std::optional<JobDefinition> &confirmed,
                                                   const JobProjectNameLookup &projectName);

} // namespace bramblet
