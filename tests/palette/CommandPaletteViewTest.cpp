// The palette over a real application state in the test's profile: what it lists when it opens,
// its keys through the search field, the empty states, one refresh for a burst of model changes,
// file search over 200,000 paths (one search after quick typing, no stale results), a quick
// command run from it that lands in state.json, and snapshots in two themes.

#include "RecordingPaletteActions.h"
#include "Snapshot.h"
#include "StateHarness.h"

#include "model/BuiltInTheme.h"
#include "palette/CommandPaletteMatching.h"
#include "palette/CommandPaletteView.h"
#include "palette/PaletteFileSearch.h"
#include "palette/PaletteFiles.h"
#include "palette/StatePaletteSources.h"
#include "state/CommandPaletteRecency.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "ui/Theme.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// An index that lists the same files for whatever roots it is asked for.
struct FakePaletteFiles : PaletteFiles {
    // files() returns this list whatever roots it is given. A test that assigns it before opening
    // the view has it in place without a signal.
    QList<IndexedFile> all;
    // One entry for each request() call, so a test can check both how often the view asked and for
    // which roots.
    QList<QStringList> requests;
    void request(const QStringList &roots) override { requests.append(roots); }
    QList<IndexedFile> files(const QStringList &) const override { return all; }
    void publish(QList<IndexedFile> files)
    {
        all = std::move(files);
        emit filesChanged();
    }
};

// The id is new on every call, so two commands with the same name still have different recency
// keys, which are built as "command:" plus the id. The braces value-initialise q, so the fields
// not set here do not hold garbage.
QuickCommand viewCommand(const QString &name, const QString &command)
{
    QuickCommand q{};
    q.id = QUuid::createUuid();
    q.name = name;
    q.command = command;
    q.icon = QStringLiteral("hammer");
    return q;
}

// Each test starts with workspace Store selected and its Frontend layout showing. Frontend holds
// the service web and Workers holds worker, so Lint (from the folder) and web's two commands
// belong to the current view, while worker's Flush queue belongs to another. Blog has no services.
class CommandPaletteViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = &h.make();
        h.load();
        folder.id = QUuid::createUuid();
        folder.name = QStringLiteral("shop");
        // The folder really exists on disk, inside the harness's directory, because one test
        // writes a file under it and expects the palette to find that file.
        folder.rootPath = h.dir.filePath(QStringLiteral("shop"));
        QDir().mkpath(folder.rootPath);
        folder.quickCommands = {viewCommand(QStringLiteral("Lint"), QStringLiteral("true"))};
        Service web = makeService(QStringLiteral("web"), QStringLiteral("sleep 30"));
        // projectId ties the service to the folder. That is how the folder's own command, Lint,
        // comes to be listed with web's commands in the Frontend view.
        web.projectId = folder.id;
        web.workingDirectory = folder.rootPath;
        web.quickCommands = {viewCommand(QStringLiteral("Build assets"), QStringLiteral("true")),
                             viewCommand(QStringLiteral("Deploy to production"), QStringLiteral("true"))};
        Service worker = makeService(QStringLiteral("worker"), QStringLiteral("sleep 30"));
        worker.projectId = folder.id;
        worker.quickCommands = {viewCommand(QStringLiteral("Flush queue"), QStringLiteral("true"))};
        webId = web.id;
        // The order matters: later tests reach web as store.projects[0] and worker as
        // store.projects[1] to work out the recency keys of their commands.
        store = makeWorkspace(QStringLiteral("Store"), {web, worker});
        store.folders = {folder};
        state->addWorkspace(store);
        Workspace blog = makeWorkspace(QStringLiteral("Blog"));
        blog.color = QStringLiteral("34D399");
        state->addWorkspace(blog);
        main = makeLayout(QStringLiteral("Frontend"), store.id, {web.id});
        Layout jobs = makeLayout(QStringLiteral("Workers"), store.id, {worker.id}, 1);
        state->setLayouts({main, jobs});
        state->rebuildLayoutIndex();
        // Both selections use ids set up above, so the workspace and its layouts have to be in the
        // state first. The selected layout gives the palette its "Frontend view" tag.
        state->selectionStore().setSelectedWorkspaceId(store.id);
        state->selectionStore().setSelectedLayoutId(main.id);
        StateHarness::settle();
    }

    // Without files the view gets a null index, which is enough for the tests that do not search
    // files. The caller owns the view, and a local view is destroyed before the fixture members it
    // was built from.
    std::unique_ptr<CommandPaletteView> open(PaletteFiles *files = nullptr)
    {
        CommandPaletteView::Sources sources;
        sources.actions = actions;
        sources.files = files;
        auto view = std::make_unique<CommandPaletteView>(*state, theme, std::move(sources));
        view->resize(900, 640);
        view->show();
        // The tests send keys to the search field and check its focus, so the view is handed over
        // only after this wait. A timeout is recorded with EXPECT because gtest's ASSERT macros
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return view->searchField()->hasFocus(); }));
        return view;
    }

    // Keeps the row order, so a test can compare whole runs of titles and not only whether one is
    // present.
    QStringList visibleTitles(const CommandPaletteView &view) const
    {
        QStringList titles;
        for (const CommandPaletteItem &item : view.items()) {
            titles.append(item.title);
        }
        return titles;
    }

    // Declared before the other members, so it is destroyed after them; state points at the object
    // that its make() returned.
    StateHarness h;
    AppState *state = nullptr;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    // Shared with the views that open() builds, so the test can read the recorded calls while the
    // view is still using the object.
    std::shared_ptr<RecordingPaletteActions> actions = std::make_shared<RecordingPaletteActions>();
    Project folder{};
    QUuid webId;
    Workspace store;
    Layout main = Layout::makeNew(QUuid());
};

TEST_F(CommandPaletteViewTest, OpensOnTheViewsCommandsWithEverythingReset)
{
    auto view = open();
    EXPECT_EQ(view->query(), QString());
    EXPECT_EQ(view->selectedIndex(), 0);
    EXPECT_FALSE(view->groupFilter().has_value());
    EXPECT_EQ(view->viewTagText(), QStringLiteral("Frontend view"));
    const QStringList titles = visibleTitles(*view);
    // The view's commands first (its folder's and its service's), then the others, with no agents.
    ASSERT_GE(titles.size(), 4);
    // Lint comes from the folder and the other two from web. Flush queue follows at index 3, since
    // its service is only in the Workers layout.
    EXPECT_EQ(
        titles.mid(0, 3),
        (QStringList{QStringLiteral("Lint"), QStringLiteral("Build assets"), QStringLiteral("Deploy to production")}));
    EXPECT_EQ(view->items()[3].title, QStringLiteral("Flush queue"));
    EXPECT_EQ(view->items()[3].views.size(), 1); // shown in the Workers view
    for (const CommandPaletteItem &item : view->items()) {
        EXPECT_NE(item.kind, CommandPaletteItem::Kind::newAgent);
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Blog")));
    // A layout is listed under its workspace's name and its own, joined by a middle dot, which
    // tells apart layouts with equal names in different workspaces.
    EXPECT_TRUE(titles.contains(QStringLiteral("Store \u00B7 Workers")));
    EXPECT_EQ(view->footerText(), QStringLiteral("\u2191\u2193 move | \u21B5 run | \u21E5 filter by type | esc close"));

    // Typing narrows by every word; the selection goes back to the first row.
    view->setSelectedIndex(2);
    // Neither case nor word order counts: "prod" is found in "production" and "DEP" in "Deploy",
    // so this one row is left.
    QTest::keyClicks(view->searchField(), QStringLiteral("prod DEP"));
    EXPECT_EQ(visibleTitles(*view), (QStringList{QStringLiteral("Deploy to production")}));
    EXPECT_EQ(view->selectedIndex(), 0);
    // The title matches word by word, but "prod DEP" as a whole is not a stretch of it, so there
    // is no range to highlight.
    EXPECT_EQ(palette::highlightedRange(QStringLiteral("Deploy to production"), view->query()), std::nullopt);
}

TEST_F(CommandPaletteViewTest, KeysMoveWrapFilterAndRun)
{
    auto view = open();
    QLineEdit *field = view->searchField();
    const int n = int(view->items().size());
    // With at least three rows, the last index differs from both 0 and 1, so wrapping cannot be
    // mistaken for an ordinary step.
    ASSERT_GE(n, 3);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(view->selectedIndex(), 1);
    // The first Up goes from 1 to 0 and the second wraps to n - 1. The Down after it wraps the
    // other way, back to 0.
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(view->selectedIndex(), n - 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(view->selectedIndex(), 0);
    EXPECT_EQ(field->text(), QString()); // the keys never reach the text
    EXPECT_TRUE(field->hasFocus());      // Tab does not move the focus

    // Tab steps through every group and back to none.
    QList<std::optional<CommandPaletteGroup>> seen;
    // Nine groups and the unfiltered state make a cycle of ten. seen[0] is the first group,
    // seen[8] the ninth, and seen[9] is empty again.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(field, Qt::Key_Tab);
        seen.append(view->groupFilter());
        EXPECT_TRUE(field->hasFocus());
    }
    EXPECT_EQ(seen.first(), CommandPaletteGroup::viewCommands);
    EXPECT_EQ(seen[8], CommandPaletteGroup::goTo);
    EXPECT_FALSE(seen.last().has_value());
    // A group with nothing in it still shows its tag, and the empty state.
    while (view->groupFilter() != CommandPaletteGroup::worktrees) {
        QTest::keyClick(field, Qt::Key_Tab);
    }
    // The fixture sets up no worktrees, so this group is empty. Nothing is typed either, which is
    // why the text quotes no query.
    EXPECT_TRUE(view->items().isEmpty());
    EXPECT_EQ(view->emptyText(), QStringLiteral("Nothing to show"));
    QTest::keyClick(field, Qt::Key_Return); // nothing to run
    EXPECT_TRUE(actions->calls.isEmpty());
    // Worktrees is the fourth stop of the ten, so six more Tabs lead back to no filter. The check
    // after the loop is an ASSERT because the rest needs the full list.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(field, Qt::Key_Tab);
    }
    ASSERT_FALSE(view->groupFilter().has_value());

    // Return runs the selected item once; a held key's repeats do not run it again.
    QTest::keyClick(field, Qt::Key_Down);
    // Copied before Return is sent, so the expected key stays the same even if running the item
    // changes the list.
    const CommandPaletteItem second = view->items()[1];
    // Built by hand to send a press with no release, as when the key is held down. The last
    // argument of the second event, true, marks it as an auto-repeat.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(field, &repeat);
    // The use is recorded before the palette closes. Only the first two calls are compared, and
    // the count of "close" below shows that the repeat did not run the item again.
    EXPECT_EQ(actions->calls.mid(0, 2),
              (QStringList{QStringLiteral("recordUse ") + second.recencyKey(), QStringLiteral("close")}));
    EXPECT_EQ(actions->calls.count(QStringLiteral("close")), 1);
}

TEST_F(CommandPaletteViewTest, ShiftTabStepsTheGroupToo)
{
    auto view = open();
    // Qt reports Shift+Tab as Key_Backtab. From the unfiltered state it lands on the first group,
    // just as Tab does, and not on the last one.
    QTest::keyClick(view->searchField(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view->groupFilter(), CommandPaletteGroup::viewCommands);
    EXPECT_TRUE(view->searchField()->hasFocus());
}

TEST_F(CommandPaletteViewTest, ThePointerSelectsOnlyWhenItMovesAndAClickRuns)
{
    auto view = open();
    // A QListView gets its mouse events through its viewport, and visualRect() answers in the
    // viewport's coordinates, so both the events and the point use it.
    QWidget *viewport = view->listView()->viewport();
    const QRect third = view->listView()->visualRect(view->listView()->model()->index(2, 0));
    ASSERT_TRUE(third.isValid());
    const QPointF at = third.center();
    // The local and global positions are passed separately so that a test can keep the pointer
    // over the same row and still choose whether it moved on the screen.
    const auto move = [&](QPointF local, QPointF global) {
        QMouseEvent event(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    move(at, QPointF(500, 500));
    EXPECT_EQ(view->selectedIndex(), 2);
    // The keys move the selection; rows passing under a resting pointer do not take it back.
    QTest::keyClick(view->searchField(), Qt::Key_Up);
    EXPECT_EQ(view->selectedIndex(), 1);
    // The same screen position as before, so this does not count as movement and the row chosen by
    // key stays selected. One pixel further, at 501, the pointer takes the selection again.
    move(at, QPointF(500, 500));
    EXPECT_EQ(view->selectedIndex(), 1);
    move(at, QPointF(501, 500));
    EXPECT_EQ(view->selectedIndex(), 2);

    const CommandPaletteItem clicked = view->items()[2];
    QMouseEvent press(QEvent::MouseButtonPress, at, QPointF(501, 500), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // On a release, the button that caused the event is the left one, but the set of buttons still
    // held is already empty.
    QMouseEvent release(QEvent::MouseButtonRelease, at, QPointF(501, 500), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    EXPECT_EQ(actions->calls.mid(0, 2),
              (QStringList{QStringLiteral("recordUse ") + clicked.recencyKey(), QStringLiteral("close")}));
}

TEST_F(CommandPaletteViewTest, EmptyStatesQuoteTheQueryAsTyped)
{
    auto view = open();
    QTest::keyClicks(view->searchField(), QStringLiteral("zzqq"));
    EXPECT_TRUE(view->items().isEmpty());
    EXPECT_EQ(view->emptyText(), QStringLiteral("No matches for \u201Czzqq\u201D"));
    // The list is hidden, not just left without rows, while the empty text is shown.
    EXPECT_TRUE(view->listView()->isHidden());
    view->setQuery(QStringLiteral("  "));
    // Blanks only: as nothing typed for the list, but quoted as typed.
    EXPECT_FALSE(view->items().isEmpty());
    // Leading and doubled blanks are ignored when matching but have to survive in the message, so
    // the text must come from the raw query and not from its normalised form.
    view->setQuery(QStringLiteral("  qq  qq"));
    EXPECT_EQ(view->emptyText(), QStringLiteral("No matches for \u201C  qq  qq\u201D"));
}

TEST_F(CommandPaletteViewTest, ABurstOfModelChangesRefreshesOnce)
{
    auto view = open();
    // Works off whatever opening the view left queued, so that a late refresh from it is not
    // counted as part of the burst.
    runPostedEvents();
    const int before = view->refreshCount();
    for (int i = 0; i < 20; ++i) {
        Workspace renamed = workspaceIn(*state, store.id);
        renamed.name = QStringLiteral("Store %1").arg(i);
        // The whole list is read, changed and set again, which makes each of the 20 rounds a
        // separate model change. Index 0 is Store, the first workspace that SetUp adds.
        QList<Workspace> all = state->workspaces();
        all[0] = renamed;
        state->setWorkspaces(all);
    }
    // Nothing has refreshed yet although 20 changes were made: the refresh is put off until the
    // event loop runs.
    EXPECT_EQ(view->refreshCount(), before);
    ASSERT_TRUE(waitUntil([&] { return view->refreshCount() > before; }));
    // The wait ends at the first refresh. Running the posted events once more gives a second
    // queued refresh the chance to show up before the exact count is checked.
    runPostedEvents();
    EXPECT_EQ(view->refreshCount(), before + 1);
    // The refresh saw the last name; the selection stays where it was.
    EXPECT_TRUE(visibleTitles(*view).contains(QStringLiteral("Store 19 \u00B7 Workers")));
}

TEST_F(CommandPaletteViewTest, FileSearchWaitsForTypingToRestAndDropsStaleResults)
{
    FakePaletteFiles files;
    QList<IndexedFile> paths;
    paths.reserve(200000);
    // The same form of the path that the view asks the index for; the request check below compares
    // the two directly.
    const QString root = palette::standardisedRoot(folder.rootPath);
    for (int i = 0; i < 200000; ++i) {
        // For i = 1999 this gives pkg59/src/module986/file1999.ts. No generated path contains the
        // letter "a", so "rea" can match only README.md, which is added after the loop.
        paths.append(
            IndexedFile::make(root, QStringLiteral("pkg%1/src/module%2/file%3.ts").arg(i % 97).arg(i % 1013).arg(i)));
    }
    paths.append(IndexedFile::make(root, QStringLiteral("README.md")));
    files.all = paths;
    auto view = open(&files);
    // Opening the view asks for the files once, and only for the root of the one folder.
    ASSERT_EQ(files.requests.size(), 1);
    EXPECT_EQ(files.requests[0], QStringList{root});

    // Every file list shown matches the query of its moment.
    int mismatches = 0;
    // The check runs at each change signal, not just at the end, so a stale list that is soon
    // replaced still counts. The view is also the context object, so the connection ends with it.
    QObject::connect(view.get(), &CommandPaletteView::fileItemsChanged, view.get(), [&] {
        const QString query = palette::normalisedQuery(view->query());
        const QStringList words = palette::queryWords(view->query());
        for (const CommandPaletteItem &item : view->fileItems()) {
            // The negation asks whether there is a score at all. A score of 0 is the best match
            // and does not count as a mismatch. An empty query is skipped, because there is
            // nothing to match against.
            if (!query.isEmpty() && !palette::fileMatchScore(*item.file, query, words)) {
                ++mismatches;
            }
        }
    });
    const int searchesBefore = view->fileSearchCount();
    QTest::keyClicks(view->searchField(), QStringLiteral("rea"));
    ASSERT_TRUE(waitUntil([&] { return !view->fileItems().isEmpty(); }));
    // A search for each key would have raised the count by three.
    EXPECT_EQ(view->fileSearchCount(), searchesBefore + 1); // one match for three keystrokes
    EXPECT_EQ(view->fileItems()[0].title, QStringLiteral("README.md"));

    // A search under way, then another query: its result never shows.
    view->setQuery(QStringLiteral("file1999"));
    // More than enough files match: file1999, file19990 to file19999 and file199900 to file199999
    // are already 111, so the list is cut at its limit.
    ASSERT_TRUE(waitUntil([&] { return view->fileItems().size() == palette::kMaxFileResults; }));
    view->setQuery(QStringLiteral("module1012 file"));
    // The list was already full for the previous query, so its size cannot show that the new
    // result has arrived. The wait looks for module1012 in the first row instead, which
    // file1999.ts, in module986, does not have.
    ASSERT_TRUE(waitUntil([&] {
        return !view->fileItems().isEmpty() && view->fileItems()[0].title.startsWith(QStringLiteral("file")) &&
            view->fileItems()[0].subtitle.contains(QStringLiteral("module1012"));
    }));
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(view->fileItems().size(), palette::kMaxFileResults);
    // Nothing typed and no group: at most 5 files listed, and only remembered ones.
    view->setQuery(QString());
    // This test records no file use, so there is nothing remembered to list and the count has to
    // be 0.
    int fileRows = 0;
    for (const CommandPaletteItem &item : view->items()) {
        fileRows += item.kind == CommandPaletteItem::Kind::file ? 1 : 0;
    }
    EXPECT_EQ(fileRows, 0);
}

TEST_F(CommandPaletteViewTest, RecentFilesComeBackFirstWhileTheyExist)
{
    const QString root = palette::standardisedRoot(folder.rootPath);
    // The file is really written, and the returned path goes into the recency key. The path in
    // "gone" is never created.
    const QString kept = h.dir.write(QStringLiteral("shop/notes/kept.md"), "x");
    const QString gone = root + QStringLiteral("/gone.md");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The missing file has the newer stamp, by 60 seconds, so it would come first if the disk were
    // not checked.
    paletteRecency::recordUse(state->configManager(), QStringLiteral("file:") + gone, now);
    paletteRecency::recordUse(state->configManager(), QStringLiteral("file:") + kept, now.addSecs(-60));
    // The index stays empty, so the one file listed can only come from the recorded uses.
    FakePaletteFiles files;
    auto view = open(&files);
    ASSERT_EQ(view->fileItems().size(), 1);
    EXPECT_EQ(view->fileItems()[0].id, QStringLiteral("file:") + kept);
    EXPECT_EQ(view->fileItems()[0].subtitle, QStringLiteral("shop \u00B7 notes/"));
}

TEST_F(CommandPaletteViewTest, AQuickCommandRunFromThePaletteLandsInStateJson)
{
    CommandPaletteView::Sources sources;
    // The real actions in place of the recording ones, so that running an item changes the
    // application state itself.
    auto live = std::make_shared<StatePaletteActions>(*state, LinkOpener{}, nullptr);
    sources.actions = live;
    // The palette's visibility is kept in the store, apart from the view built below. It is
    // switched on first so that the check after Return can see the run switch it off.
    state->panelUIStore().toggleCommandPalette();
    ASSERT_TRUE(state->panelUIStore().isCommandPaletteVisible());
    CommandPaletteView view(*state, theme, std::move(sources));
    view.resize(900, 640);
    view.show();
    QTest::keyClicks(view.searchField(), QStringLiteral("flush"));
    ASSERT_EQ(view.items().size(), 1);
    const QString key = QStringLiteral("command:") + palette::uuidText(store.projects[1].quickCommands[0].id);
    EXPECT_EQ(view.items()[0].recencyKey(), key);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    EXPECT_FALSE(state->panelUIStore().isCommandPaletteVisible());
    // The stamp is in memory right after the key press. Writing it to disk is a separate, delayed
    // step, tested next.
    EXPECT_TRUE(state->configManager().transientState().commandPaletteLastUsed.contains(key));

    // The runner stamps the command again when it starts it; each stamp restarts the 300 ms save.
    const QString path = h.profile() + QStringLiteral("/state.json");
    ASSERT_TRUE(waitUntil([&] {
        // Each poll moves the harness's clock by 400 ms, past the 300 ms delay. A single advance
        // could come before the second stamp, which would start the delay again.
        h.clock->advance(std::chrono::milliseconds(400));
        QFile file(path);
        // Until the file exists, open() fails and the wait polls again. Content that does not
        // parse gives an empty object, which also means "not yet".
        return file.open(QIODevice::ReadOnly) &&
            QJsonDocument::fromJson(file.readAll())
                .object()
                .value(QStringLiteral("commandPaletteLastUsed"))
                .toObject()
                .contains(key);
    }));

    // Reopened, the command shows when it last ran.
    CommandPaletteView::Sources reopened;
    // A new Sources object is needed, since the first one was moved into the earlier view.
    reopened.actions = live;
    CommandPaletteView again(*state, theme, std::move(reopened));
    QString text;
    for (const CommandPaletteItem &item : again.items()) {
        if (item.recencyKey() == key) {
            // The texts are keyed by the item's id and not by its recency key. If the command has
            // no entry, text stays empty and the comparison below fails.
            text = again.lastRunTexts().value(item.id);
        }
    }
    EXPECT_EQ(text, QStringLiteral("last run just now"));
}

TEST_F(CommandPaletteViewTest, LinksLeaveOnlyThroughTheLinkOpener)
{
    QStringList opened;
    QStringList asked;
    bool answer = false;
    LinkOpener links;
    links.openExternally = [&](const QUrl &url) {
        opened.append(url.toString());
        return true;
    };
    // Replies at once with the value that answer has at that moment, so changing the variable
    // later changes the next reply. The links object is filled in before it is passed to the
    // actions.
    links.ask = [&](const QUrl &url, QWidget *, std::function<void(bool)> reply) {
        asked.append(url.toString());
        reply(answer);
    };
    auto live = std::make_shared<StatePaletteActions>(*state, links, nullptr);

    CommandPaletteItem item;
    item.id = QStringLiteral("link:X");
    item.kind = CommandPaletteItem::Kind::link;
    ProjectLink link{};
    link.id = QUuid::createUuid();
    link.url = QStringLiteral("https://example.test/docs");
    item.link = ProjectLinkItem{link, std::nullopt};
    // An https address goes straight out, without a question.
    palette::runItem(item, false, live);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.test/docs")});
    EXPECT_TRUE(asked.isEmpty());

    // Any other scheme is shown to the user first; declined, nothing opens.
    link.url = QStringLiteral("vscode://file/etc/passwd");
    item.link = ProjectLinkItem{link, std::nullopt};
    palette::runItem(item, false, live);
    EXPECT_EQ(asked, QStringList{QStringLiteral("vscode://file/etc/passwd")});
    // Still only the https link: the question was asked and declined.
    EXPECT_EQ(opened.size(), 1);
    answer = true;
    palette::runItem(item, true, live);
    EXPECT_EQ(opened.last(), QStringLiteral("vscode://file/etc/passwd"));
}

// The footer's ordering line is drawn whole or left out as the palette narrows, never cut.
TEST_F(CommandPaletteViewTest, FooterOrderingLineIsWholeOrLeftOut)
{
    auto view = open();
    // The shortcut part is read from the settings, so the expected text follows the current key
    // binding.
    const QString whole = QStringLiteral("Ranked by recent use \u00B7 ") +
        state->settings().keyBindings.binding(ShortcutAction::commandPalette).displayString();
    auto *footer = view->findChild<QWidget *>(QStringLiteral("commandPaletteFooter"));
    ASSERT_NE(footer, nullptr);
    // Only the two ends are fixed: at 900 the line must be there and at 400 it must be gone. Where
    // it disappears in between depends on the font, so there both outcomes are allowed but a
    // shortened text is not.
    for (const int width : {900, 600, 560, 520, 480, 440, 400}) {
        view->resize(width, 640);
        QCoreApplication::processEvents();
        // Rendering the footer makes it paint at the new width before the line it shows is read.
        footer->grab();
        const QString shown = view->rankedLineShown();
        if (width == 900)
            EXPECT_EQ(shown, whole);
        else if (width == 400)
            EXPECT_EQ(shown, QString()) << "no room for it";
        else
            EXPECT_TRUE(shown == whole || shown.isEmpty()) << width << ": " << shown.toStdString();
    }
}

// The palette over a window-coloured, dimmed background, as the main window shows it.
class PaletteSnapshotFrame : public QWidget {
public:
    explicit PaletteSnapshotFrame(Theme &theme)
        : m_theme(theme)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_theme.window());
        // Black with an alpha of 153 out of 255 covers 60 percent, so the window colour still
        // shows through.
        p.fillRect(rect(), QColor(0, 0, 0, 153));
    }

private:
    // Held by reference, so the theme has to outlive the frame, and painting uses the colours it
    // has at that time.
    Theme &m_theme;
};

TEST_F(CommandPaletteViewTest, SnapshotsInTwoThemes)
{
    // The images are only written on request. GTEST_SKIP also returns, so nothing below runs
    // without a directory.
    if (snapshotDirectory().isEmpty()) {
        GTEST_SKIP() << "BRAMBLET_SNAPSHOT_DIR is not set";
    }
    // Marks "Deploy to production", the second command of web, as used 7200 seconds (two hours)
    // ago, so the pictures include a command that has run before.
    paletteRecency::recordUse(state->configManager(),
                              QStringLiteral("command:") + palette::uuidText(store.projects[0].quickCommands[1].id),
                              QDateTime::currentDateTimeUtc().addSecs(-7200));
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        theme.setColors(builtInThemeColors(which));
        PaletteSnapshotFrame frame(theme);
        frame.resize(820, 560);
        CommandPaletteView::Sources sources;
        sources.actions = actions;
        // The frame is the parent and deletes the view at the end of each round. No layout manages
        // the view, so its geometry is set by hand to cover the frame.
        auto *view = new CommandPaletteView(*state, theme, std::move(sources), &frame);
        view->setGeometry(frame.rect());
        frame.show();
        QTest::keyClick(view->searchField(), Qt::Key_Down);
        QTest::keyClick(view->searchField(), Qt::Key_Down);
        saveSnapshot(&frame, QStringLiteral("CommandPalette-") + builtInThemeId(which));
        QTest::keyClicks(view->searchField(), QStringLiteral("de"));
        saveSnapshot(&frame, QStringLiteral("CommandPalette-typed-") + builtInThemeId(which));
        // Typed after "de", so the query becomes "dexyz", which matches nothing and brings up the
        // empty state.
        QTest::keyClicks(view->searchField(), QStringLiteral("xyz"));
        saveSnapshot(&frame, QStringLiteral("CommandPalette-empty-") + builtInThemeId(which));
    }
}

} // namespace
} // namespace bramblet::test
