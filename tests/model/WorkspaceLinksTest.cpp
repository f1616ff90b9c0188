// A workspace's own links (those a removed folder leaves behind) in the stored form: a file written
// before workspaces had links reads and writes as before, and a file with links keeps them in order
// while an older reader, which knows no "links" key, still finds the record it knows.

#include "model/Error.h"
#include "model/Json.h"
#include "model/Workspace.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>

using namespace bramblet;

namespace {

QByteArray oldWorkspaceFile()
{
    QFile file(QStringLiteral(BRAMBLET_FIXTURES_DIR "/model/profile/workspace.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

QJsonObject withLinks(QJsonObject object, const QJsonArray &links)
{
    object.insert(QStringLiteral("links"), links);
    return object;
}

const QJsonArray twoLinks{
    QJsonObject{{"id", "AAAAAAAA-0000-4000-8000-000000000001"}, {"label", "Docs"}, {"url", "https://docs.example"}},
    QJsonObject{{"id", "AAAAAAAA-0000-4000-8000-000000000002"}, {"label", "Local"}, {"url", "localhost:3000"}},
};

struct StoredLinksCase {
    const char *name;
    QJsonArray links; // empty: the file has no "links" key at all
    QStringList labels;
};

class WorkspaceStoredLinks : public ::testing::TestWithParam<StoredLinksCase> {};

TEST_P(WorkspaceStoredLinks, RoundTripThroughARealFile)
{
    const StoredLinksCase &c = GetParam();
    QJsonObject source = json::parseObject(oldWorkspaceFile());
    if (!c.links.isEmpty())
        source = withLinks(source, c.links);

    const Workspace first = Workspace::fromJson(source);
    test::TempDir dir;
    dir.write(QStringLiteral("workspace.json"), json::profileBytes(first.toJson()));
    const QByteArray written = dir.read(QStringLiteral("workspace.json"));
    const QJsonObject writtenObject = json::parseObject(written);
    const Workspace second = Workspace::fromJson(writtenObject);

    QStringList labels;
    for (const ProjectLink &link : second.links)
        labels.append(link.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(second.links, first.links);
    // A file without links gains no key, so it reads the same in every version.
    EXPECT_EQ(writtenObject.contains(QStringLiteral("links")), !c.labels.isEmpty());
    EXPECT_EQ(json::profileBytes(second.toJson()), written);

    // What an older reader sees: the same record as the workspace without its links.
    QJsonObject olderView = writtenObject;
    olderView.remove(QStringLiteral("links"));
    Workspace withoutLinks = first;
    withoutLinks.links.clear();
    EXPECT_EQ(json::profileBytes(olderView), json::profileBytes(withoutLinks.toJson()));
}

INSTANTIATE_TEST_SUITE_P(Files, WorkspaceStoredLinks,
                         ::testing::Values(StoredLinksCase{"OldFileWithoutLinks", {}, {}},
                                           StoredLinksCase{"FileWithTwoLinks", twoLinks, {"Docs", "Local"}}),
                         test::caseName);

TEST(WorkspaceStoredLinks, ADamagedLinkIsReportedNotDropped)
{
    QJsonArray damaged = twoLinks;
    damaged.append(QJsonObject{{"id", "AAAAAAAA-0000-4000-8000-000000000003"}, {"label", "No address"}});
    const QJsonObject source = withLinks(json::parseObject(oldWorkspaceFile()), damaged);
    try {
        Workspace::fromJson(source);
        FAIL() << "a link without an address was read";
    } catch (const JsonError &error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("links[2]"))) << error.description().toStdString();
    }
}

} // namespace
