#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace bramblet {

// A named address of a service or a project folder. The address is not validated.
struct ProjectLink {
    QUuid id;
    QString label;
    QString url;

    static ProjectLink fromJson(const QJsonObject &object); // every key required
    QJsonObject toJson() const;

    static constexpr const char *kTransferType = "dev.bramblet.projectLink";

    bool operator==(const ProjectLink &) const = default;
};

size_t qHash(const ProjectLink &link, size_t seed = 0);

} // namespace bramblet
