// Views read from the profile folder come back cleaned up: no pane hidden where nothing could show
// it again, device panes paired with their service panes; the files themselves are left alone.

#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

const QUuid kWorkspace(QStringLiteral("44444444-4444-4444-8444-444444444444"));

// Pads the number to twelve decimal digits: 20 gives 00000000-0000-4000-8000-000000000020. Equal
// numbers give equal ids, so panes, sessions, services, splits and views draw on different numbers
// within a test.
QUuid numberedId(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The id is that of the pane itself; the content carries an id of its own. panel(10, agent(100))
// is pane 10 showing session 100.
QJsonObject panel(int panelId, const QJsonObject &content, bool minimized = false)
{
    return {{QStringLiteral("type"), QStringLiteral("panel")},
            {QStringLiteral("panel"),
             QJsonObject{{QStringLiteral("id"), json::uuidText(numberedId(panelId))},
                         {QStringLiteral("content"), content},
                         {QStringLiteral("isMinimized"), minimized}}}};
}

QJsonObject agent(int session)
{
    return {{QStringLiteral("type"), QStringLiteral("agent")},
            {QStringLiteral("id"), json::uuidText(numberedId(session))}};
}

// A service pane is stored under the type "project". Its id is what a device's serviceId refers
// to, and that link is what pairs the two.
QJsonObject serviceJson(int serviceId)
{
    return {{QStringLiteral("type"), QStringLiteral("project")},
            {QStringLiteral("id"), json::uuidText(numberedId(serviceId))}};
}

// Here paneId goes into the content, not the panel around it: panel(20, device(200, 300)) is pane
// 20 with content 200, tied to service 300.
QJsonObject device(int paneId, int serviceId)
{
    return {{QStringLiteral("type"), QStringLiteral("device")},
            {QStringLiteral("id"), json::uuidText(numberedId(paneId))},
            {QStringLiteral("deviceId"), QStringLiteral("UDID-1")},
            {QStringLiteral("serviceId"), json::uuidText(numberedId(serviceId))}};
}

// The stored ratio is 0.5 in every split, so any other ratio found after loading was worked out
// during the load.
QJsonObject split(int splitId, const char *axis, const QJsonObject &first, const QJsonObject &second)
{
    return {{QStringLiteral("type"), QStringLiteral("split")},
            {QStringLiteral("split"),
             QJsonObject{{QStringLiteral("id"), json::uuidText(numberedId(splitId))},
                         {QStringLiteral("axis"), QString::fromLatin1(axis)},
                         {QStringLiteral("ratio"), 0.5},
                         {QStringLiteral("first"), first},
                         {QStringLiteral("second"), second}}}};
}

// The times are fixed and only `order` differs in meaning between the views, so it alone can
// explain their sequence after loading.
QByteArray viewFile(int viewId, const char *name, int order, const QJsonObject &root)
{
    const QJsonObject object{{QStringLiteral("id"), json::uuidText(numberedId(viewId))},
                             {QStringLiteral("name"), QString::fromLatin1(name)},
                             {QStringLiteral("workspaceId"), json::uuidText(kWorkspace)},
                             {QStringLiteral("order"), order},
                             {QStringLiteral("root"), root},
                             {QStringLiteral("createdAt"), 700000000.0},
                             {QStringLiteral("updatedAt"), 700000000.0}};
    return QJsonDocument(object).toJson();
}

} // namespace

TEST(FolderStorageLayoutNormalization, LoadedViewsAreNormalizedAndSorted)
{
    test::TempDir dir;
    FolderStorageManager storage(dir.filePath(QStringLiteral("profile")));
    const QString views = storage.workspaceFolder(kWorkspace) + QStringLiteral("/views/");
    // The files are written past the storage, so their folder has to be made first.
    fileops::makeFolder(views);

    // A view whose only pane was left minimized.
    const QByteArray minimized = viewFile(1, "Minimized", 5, panel(10, agent(100), true));
    // Device 20 (for service 300) over agent 21, beside service 300's pane over agent 23.
    const QByteArray pairing =
        viewFile(2, "Pairing", 1,
                 split(30, "horizontal", split(31, "vertical", panel(20, device(200, 300)), panel(21, agent(101))),
                       split(32, "vertical", panel(22, serviceJson(300)), panel(23, agent(102)))));
    const QString minimizedFile = views + json::uuidText(numberedId(1)) + QStringLiteral(".json");
    fileops::writeAtomically(minimizedFile, minimized);
    fileops::writeAtomically(views + json::uuidText(numberedId(2)) + QStringLiteral(".json"), pairing);

    const QList<Layout> layouts = storage.loadLayouts(kWorkspace);
    ASSERT_EQ(layouts.size(), 2);
    // The orders are 1 and 5, so "Pairing" comes first although its id, and with it its file name,
    // sorts after that of "Minimized".
    EXPECT_EQ(layouts[0].name, QStringLiteral("Pairing"));
    EXPECT_EQ(layouts[1].name, QStringLiteral("Minimized"));

    // The lone pane shows again.
    const LayoutNode &lone = layouts[1].root;
    ASSERT_TRUE(lone.isPanel());
    EXPECT_EQ(lone.id(), numberedId(10));
    EXPECT_FALSE(lone.asPanel()->isMinimized);

    // The service pane moved under its device pane as one unit; agent 23 took its column.
    const LayoutNode &root = layouts[0].root;
    const auto *top = root.asSplit();
    // asSplit() gives null for a pane, so each level is asserted before it is dereferenced.
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->id, numberedId(30));
    // Split 32 is gone: with its service pane moved away only agent 23 was left, and it now stands
    // directly in split 30.
    EXPECT_EQ(top->second->id(), numberedId(23));
    const auto *column = top->first->asSplit();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->id, numberedId(31));
    // The ratios multiply down the tree. The unit gets 31/43 of the column and the device pane
    // 19/31 of that, which is 19/43. The service pane gets 12/43, and agent 21 the remaining
    // 12/43.
    EXPECT_DOUBLE_EQ(column->ratio, 31.0 / 43.0);
    EXPECT_EQ(column->second->id(), numberedId(21));
    // The new split takes the place of pane 20 inside column 31, so the column keeps its id and
    // agent 21 stays its second child.
    const auto *unit = column->first->asSplit();
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->isUnit);
    EXPECT_EQ(unit->axis, SplitAxis::vertical);
    EXPECT_EQ(unit->first->id(), numberedId(20));
    EXPECT_EQ(unit->second->id(), numberedId(22));
    EXPECT_DOUBLE_EQ(unit->ratio, 19.0 / 31.0);

    // Reading changes no file.
    EXPECT_EQ(fileops::read(minimizedFile), minimized);
}
