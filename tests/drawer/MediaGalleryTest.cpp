// Galleries on real files: batches delivered again unchanged or changed on disk, named sections
// refilled, the section cap, the shown item and the selection across adds, replacement notes,
// date labels; a folder's media listing and drops; and the store's gallery tabs, drops, the
// comparison, the viewer and what is written and restored.

#include "drawer/MediaGallery.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/MediaListing.h"
#include "drawer/OpenFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Built in local time because the labels show local clock times: an hour before it must read
// "Today 11:00". Passing it as the current time keeps the expected words fixed, whatever day the
// tests run.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);

// Writing the same name again is how a test changes a file on disk. The replacement contents used
// below differ in length from "pixels", so a change shows in the size even if both writes get the
// same modification time.
struct GalleryFiles {
    TempDir temp;
    QString file(const QString &name, const QByteArray &contents = "pixels") { return temp.write(name, contents); }
    // ReadWrite leaves the contents alone, where WriteOnly would empty the file, and setFileTime
    // needs the file open. A failed ASSERT only leaves this helper; the calling test goes on.
    void setModified(const QString &path, const QDateTime &when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
};

// Puts each section as "label:count" in gallery order, so one comparison checks order, wording and
// size together.
QStringList labels(const MediaGallery &gallery, const QDateTime &now = kNoon)
{
    QStringList result;
    for (const MediaSection &section : gallery.sections())
        result.append(section.label(now) + u':' + QString::number(section.entries.size()));
    return result;
}

// Records who the store asked to pause.
struct FakePlayback : MediaGallery::Playback {
    QStringList events;
    // The playback is shared by all galleries and held as a plain pointer, so this object has to
    // outlive the galleries it listens to. A test declares it before its store, which makes it the
    // last to be destroyed.
    FakePlayback() { MediaGallery::setPlayback(this); }
    // Unregistering keeps a gallery in a later test from calling an object that is gone.
    ~FakePlayback() override { MediaGallery::setPlayback(nullptr); }
    void pause(OpenFile &file) override { events.append("pause " + QFileInfo(file.path()).fileName()); }
    void toggle(OpenFile &file) override { events.append("toggle " + QFileInfo(file.path()).fileName()); }
    void playFromStartIfEnded(OpenFile &file) override { events.append("play " + QFileInfo(file.path()).fileName()); }
};

// Takes one gallery through three outcomes in turn: nothing new, one file moved out of a section
// that survives, and a section losing its last file. Each step builds on the sections left by the
// one before.
TEST(MediaGallery, ABatchDeliveredAgainUnchangedIsLeftOutAndAChangedFileMovesToTheNewBatch)
{
    GalleryFiles f;
    const QString a = f.file("a.png"), b = f.file("b.png"), c = f.file("c.png");
    MediaGallery gallery("Shots", {});
    const QDateTime first = kNoon.addSecs(-3600);
    // Naming a twice in one batch must still give one entry, which the paths below confirm.
    EXPECT_TRUE(gallery.add({a, b, a}, std::nullopt, MediaSection::Source::agent, first).changedSections);
    EXPECT_EQ(gallery.paths(), (QStringList{a, b}));

    // Neither file has changed since the first batch, so both are left out and no section is made
    // for them.
    const MediaGallery::Change again = gallery.add({a, b}, std::nullopt, MediaSection::Source::agent, kNoon);
    EXPECT_EQ(again.leftOut, (QStringList{a, b}));
    EXPECT_FALSE(again.changedSections);
    EXPECT_EQ(gallery.sections().size(), 1);
    // The two counters part here: after two adds the touch count is 2, but only the first add
    // altered the sections, so their revision stays at 1.
    EXPECT_EQ(gallery.touchRevision(), 2);
    EXPECT_EQ(gallery.sectionsRevision(), 1);

    // a changes on disk: it moves, and its old section remembers it.
    f.file("a.png", "new pixels");
    // Only a has new contents and c is unknown so far, so both are added, while the untouched b
    // stays behind as the one entry of the older section.
    const MediaGallery::Change moved = gallery.add({a, c}, QString("Run 2"), MediaSection::Source::agent, kNoon);
    EXPECT_EQ(moved.added, (QStringList{a, c}));
    EXPECT_EQ(moved.replacedIn, (QStringList{"Today 11:00"}));
    EXPECT_TRUE(moved.emptiedSections.isEmpty());
    EXPECT_EQ(labels(gallery), (QStringList{"Run 2:2", "Today 11:00:1"}));
    EXPECT_EQ(gallery.paths(), (QStringList{a, c, b}));
    const QList<ReplacedFile> replaced = gallery.sections().at(1).replaced;
    // The record holds the path, the name of the batch that took the file and that batch's time.
    // The note below is worded from these alone, so it needs nothing from the newer section.
    EXPECT_EQ(replaced, (QList<ReplacedFile>{{a, QString("Run 2"), kNoon}}));
    EXPECT_EQ(gallery.sections().at(1).replacementNotes(kNoon), (QStringList{"Run 2 replaced a.png."}));

    // b changes too: its old section empties and goes.
    f.file("b.png", "other pixels");
    // No name is given, so the new section is labelled by its date, and the user as source adds
    // the "Added by you" prefix.
    const MediaGallery::Change emptied = gallery.add({b}, std::nullopt, MediaSection::Source::user, kNoon);
    EXPECT_EQ(emptied.emptiedSections, (QStringList{"Today 11:00"}));
    EXPECT_EQ(labels(gallery), (QStringList{"Added by you, Today 12:00:1", "Run 2:2"}));
    // A location is the section index followed by the index inside that section. The order is now
    // [b], [a, c], so c is entry 1 of section 1, though it is third in the flat path list.
    EXPECT_EQ(gallery.location(c), std::make_pair(1, 1));
    EXPECT_EQ(gallery.sectionContaining(b)->addedBy, MediaSection::Source::user);
    EXPECT_FALSE(gallery.sectionContaining("/nowhere.png"));
}

// A batch name works as a key here: using it again fills the existing section rather than putting
// a second one in front.
TEST(MediaGallery, ANamedBatchRefillsItsSectionInPlaceOrRemovesItWhenNothingIsLeft)
{
    GalleryFiles f;
    const QString a = f.file("a.png"), b = f.file("b.png"), c = f.file("c.png");
    MediaGallery gallery("Shots", {});
    gallery.add({a}, QString("Before"), MediaSection::Source::agent, kNoon.addSecs(-60));
    gallery.add({b}, std::nullopt, MediaSection::Source::agent, kNoon.addSecs(-30));
    // Index 1, because the unnamed batch came later and stands in front. The id is kept to prove
    // that the refill reuses the section and does not build a new one at the same place.
    const QUuid before = gallery.sections().at(1).id;

    // Refilled with b (shown by the newer section) and c: b is compared with the other section's
    // version and left out, c replaces a without a replaced record.
    const MediaGallery::Change refill = gallery.add({b, c}, QString("Before"), MediaSection::Source::agent, kNoon);
    EXPECT_EQ(refill.leftOut, (QStringList{b}));
    EXPECT_EQ(refill.added, (QStringList{c}));
    EXPECT_EQ(gallery.sections().at(1).id, before);
    EXPECT_EQ(gallery.sections().at(1).paths(), (QStringList{c}));
    // The date moves to the time of the refill although the section keeps its place behind the
    // other one.
    EXPECT_EQ(gallery.sections().at(1).added, kNoon);
    EXPECT_TRUE(gallery.sections().at(1).replaced.isEmpty());

    // b is unchanged and shown by the unnamed section, so it is left out again and the batch has
    // nothing to put in "Before". The section goes, and c with it, which leaves b alone in the
    // gallery.
    const MediaGallery::Change removed = gallery.add({b}, QString("Before"), MediaSection::Source::agent, kNoon);
    EXPECT_TRUE(removed.removedSection);
    EXPECT_TRUE(removed.changedSections);
    EXPECT_EQ(gallery.paths(), (QStringList{b}));
    // One unnamed section is left, so there is nothing for a header to tell apart.
    EXPECT_FALSE(gallery.showsSectionHeaders());
}

TEST(MediaGallery, KeepsTwentySectionsAndTheShownItemAcrossAdds)
{
    GalleryFiles f;
    MediaGallery gallery("Shots", {});
    QStringList files;
    // One batch per file, each a second later than the last, until the cap is passed. New sections
    // go in front, so the one pushed out is the oldest, holding 0.png.
    for (int i = 0; i < 21; ++i) {
        files.append(f.file(QString("%1.png").arg(i)));
        gallery.add({files.last()}, std::nullopt, MediaSection::Source::agent, kNoon.addSecs(i));
    }
    EXPECT_EQ(gallery.sections().size(), MediaGallery::maximumSections);
    EXPECT_FALSE(gallery.paths().contains(files.first()));
    EXPECT_TRUE(gallery.showsSectionHeaders());

    // With the newest first the paths start 20.png, 19.png, 18.png, 17.png, so index 3 is 17.png.
    // The next add puts new.png in front and the shown index has to become 4 to stay on the same
    // file, which is why the path is compared and not the number.
    gallery.show(3);
    const QString shown = gallery.paths().at(3);
    gallery.add({f.file("new.png")}, std::nullopt, MediaSection::Source::agent, kNoon.addSecs(60));
    EXPECT_EQ(gallery.paths().at(gallery.shownIndex()), shown);

    // The shown file leaves (its newer version lands in a refilled named section that then goes).
    MediaGallery small("One", {});
    const QString only = f.file("only.png");
    small.add({only}, QString("N"), MediaSection::Source::agent, kNoon);
    small.show(0);
    // The refill drops only.png, the shown file, so there is no path left to follow. The index
    // must still be valid for the single new entry.
    small.add({f.file("x.png")}, QString("N"), MediaSection::Source::agent, kNoon);
    EXPECT_EQ(small.shownIndex(), 0);
    small.show(5); // out of range: ignored
    EXPECT_EQ(small.shownIndex(), 0);
}

// All four files come in one section, so gallery order is simply a, b, c, d.
TEST(MediaGallery, SelectionTogglesExtendsInGalleryOrderAndIsPrunedByAnAdd)
{
    GalleryFiles f;
    const QString a = f.file("a.png"), b = f.file("b.mp4"), c = f.file("c.svg"), d = f.file("d.png");
    MediaGallery gallery("Shots", {});
    gallery.add({a, b, c, d}, QString("N"), MediaSection::Source::agent, kNoon);

    gallery.extendSelection(b); // no anchor: only the clicked item
    EXPECT_EQ(gallery.selectedPaths(), (QStringList{b}));
    // A second toggle takes b out again. The next toggle, on a, gives the extension its starting
    // point, and extending to d then takes in everything between them.
    gallery.toggleSelection(b);
    EXPECT_TRUE(gallery.selectedPaths().isEmpty());
    gallery.toggleSelection(a);
    gallery.extendSelection(d);
    EXPECT_EQ(gallery.selectedPaths(), (QStringList{a, b, c, d}));
    // A PNG, a video, an SVG drawing and a PNG: two can be compared.
    EXPECT_EQ(gallery.comparableImages(), (QStringList{a, d}));

    // Refilling "N" with a alone removes b, c and d from the gallery, and a selection must not
    // name files that are no longer shown. The anchor is cleared too, although a, where the range
    // began, is still there.
    gallery.add({a}, QString("N"), MediaSection::Source::agent, kNoon);
    EXPECT_EQ(gallery.selectedPaths(), (QStringList{a}));
    EXPECT_EQ(gallery.selectionAnchor(), std::nullopt);
}

TEST(MediaGallery, ReplacementNotesGroupByBatchNewestFirst)
{
    MediaSection section;
    const QDateTime earlier = kNoon.addSecs(-7200);
    // The records are set by hand and the files need not exist, since a note uses only the file
    // name. They form three groups by name and time: "Run" at noon with 1, 3 and 4, an unnamed
    // batch at 11:59 with 5, and one at 10:00 with 2 and 6. One or two files are named, while
    // three become a count.
    section.replaced = {{"/m/1.png", QString("Run"), kNoon},
                        {"/m/2.png", std::nullopt, earlier},
                        {"/m/3.png", QString("Run"), kNoon},
                        {"/m/4.png", QString("Run"), kNoon},
                        {"/m/5.png", std::nullopt, kNoon.addSecs(-60)},
                        {"/m/6.png", std::nullopt, earlier}};
    EXPECT_EQ(section.replacementNotes(kNoon),
              (QStringList{"Run replaced 3 files.", "The section added Today 11:59 replaced 5.png.",
                           "The section added Today 10:00 replaced 2.png and 6.png."}));
}

TEST(MediaGallery, DateLabels)
{
    struct Case {
        QDateTime date;
        const char *label;
    };
    // The second date is 20:00 the day before, only 16 hours before noon, so "Yesterday" has to
    // follow the calendar day and not 24 hours gone by. A null label marks a date old enough to be
    // written out.
    const Case cases[] = {{kNoon.addSecs(-60), "Today 11:59"},
                          {kNoon.addDays(-1).addSecs(8 * 3600), "Yesterday 20:00"},
                          {kNoon.addDays(-7), nullptr}};
    for (const Case &c : cases) {
        // The date is handed over in UTC, so the label must turn it into local time before it
        // picks the day and the hour.
        const QString label = galleryDateLabel(c.date.toUTC(), kNoon);
        if (c.label != nullptr) {
            EXPECT_EQ(label, QString::fromUtf8(c.label));
        } else {
            EXPECT_FALSE(label.startsWith("Today") || label.startsWith("Yesterday")) << label.toStdString();
            EXPECT_TRUE(label.endsWith("12:00")) << label.toStdString();
            // Seven days before 10 March is 3 March. Only the day at the start and the time at the
            // end are checked, which leaves the wording between them open.
            EXPECT_TRUE(label.startsWith("3 ")) << label.toStdString();
        }
    }
    MediaSection user{QUuid::createUuid(), std::nullopt, kNoon, MediaSection::Source::user, {}, {}};
    EXPECT_EQ(user.label(kNoon), "Added by you, Today 12:00");
    user.addedBy = MediaSection::Source::agent;
    EXPECT_EQ(user.label(kNoon), "Today 12:00");
    // A name takes the place of the date label altogether.
    user.name = "Screens";
    EXPECT_EQ(user.label(kNoon), "Screens");
}

TEST(MediaListing, AFolderListsItsMediaInNaturalOrderOrNewestFirst)
{
    GalleryFiles f;
    // The names are created out of order. The hidden file, the Markdown file and the SVG must not
    // be listed, and file2 must come before file10, which plain text order would reverse.
    for (const char *name : {"file10.png", "file2.png", "B.mp4", ".hidden.png", "notes.md", "icon.svg", "song.mp3"})
        f.file(name);
    // A folder whose name looks like an image must not be listed as one.
    QDir().mkpath(f.temp.filePath("sub.png"));
    const QString folder = f.temp.path();
    auto names = [](const QStringList &paths) {
        QStringList result;
        for (const QString &path : paths)
            result.append(QFileInfo(path).fileName());
        return result;
    };
    EXPECT_EQ(names(mediaFilesInFolder(folder, false)), (QStringList{"B.mp4", "file2.png", "file10.png", "song.mp3"}));

    f.setModified(f.temp.filePath("file10.png"), kNoon);
    // Gives song.mp3 the same time as file10.png, so newest-first order needs a second rule for
    // the tie: the two fall back to natural order, file10 before song.
    f.setModified(f.temp.filePath("song.mp3"), kNoon);
    f.setModified(f.temp.filePath("B.mp4"), kNoon.addDays(-1));
    f.setModified(f.temp.filePath("file2.png"), kNoon.addDays(1));
    EXPECT_EQ(names(mediaFilesInFolder(folder, true)), (QStringList{"file2.png", "file10.png", "song.mp3", "B.mp4"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(mediaFilesInFolder(f.temp.filePath("missing"), false).isEmpty());
}

TEST(MediaListing, ADropSortsFilesFromMediaOnceAndCutsThem)
{
    GalleryFiles f;
    QDir().mkpath(f.temp.filePath("shots"));
    const QString shot = f.file("shots/one.png");
    const QString notes = f.file("notes.md");
    // Of the five paths, the folder and the missing file are dropped and the second notes.md is a
    // repeat, which leaves one file to open and one picture.
    const FileDrawerDrop drop =
        FileDrawerDrop::make({f.temp.filePath("shots"), shot, notes, notes, f.temp.filePath("gone.png")});
    EXPECT_EQ(drop, (FileDrawerDrop{{notes}, {shot}}));

    QStringList many;
    for (int i = 0; i < 12; ++i)
        many.append(f.file(QString("t%1.txt").arg(i)));
    for (int i = 0; i < 150; ++i)
        many.append(f.file(QString("shots/%1.jpg").arg(i)));
    // The two kinds are cut separately: 12 text files become 10 and 150 pictures become 100, so
    // many pictures do not use up the places for files.
    const FileDrawerDrop cut = FileDrawerDrop::make(many);
    EXPECT_EQ(cut.files.size(), 10);
    EXPECT_EQ(cut.media.size(), 100);
    // Paths that all lead nowhere give a drop equal to an empty one.
    EXPECT_EQ(FileDrawerDrop::make({f.temp.filePath("none1"), f.temp.filePath("none2")}), FileDrawerDrop{});
}

// A store with its callbacks recorded. Restoring an empty state in the constructor hands the store
// its writer, so what a test does afterwards lands in writes.
struct GalleryStore {
    GalleryFiles files;
    FileDrawerStore store;
    QList<FileDrawerState> writes;
    QStringList guideTasks;
    GalleryStore()
    {
        // Adds one entry per call whichever task is reported, so tests can only look at the number
        // of calls.
        store.completeGuideTask = [this](GuideTask) { guideTasks.append("done"); };
        store.restore({}, [this](const FileDrawerState &state) { writes.append(state); });
    }
    QStringList tabTitles() const
    {
        QStringList result;
        // A tab holds either a gallery or a file. A null gallery() means file() can be used, so
        // the order of this check matters.
        for (const DrawerTab &tab : store.tabs())
            result.append(tab.gallery() ? tab.gallery()->title() : QFileInfo(tab.file()->path()).fileName());
        return result;
    }
    QString activeTitle() const
    {
        const std::optional<DrawerTab> tab = store.activeTab();
        if (!tab)
            return {};
        return tab->gallery() ? tab->gallery()->title() : QFileInfo(tab->file()->path()).fileName();
    }
};

TEST(FileDrawerGalleries, AddingFindsTheTabByExactTitleOrMakesItInFront)
{
    GalleryStore g;
    const QString a = g.files.file("a.png"), b = g.files.file("b.png");
    // Opened first so that the test can see the new gallery tab go in front of an existing one.
    g.store.openFile(g.files.file("notes.md"));
    const FileDrawerStore::GalleryOpening made =
        g.store.addToGallery("Shots", {a, a, b}, std::nullopt, MediaSection::Source::agent);
    EXPECT_TRUE(made.isNew);
    EXPECT_EQ(made.change.added, (QStringList{a, b}));
    EXPECT_EQ(g.tabTitles(), (QStringList{"Shots", "notes.md"}));
    EXPECT_EQ(g.activeTitle(), "Shots");
    // The lookup is case-sensitive: "shots" does not find "Shots".
    EXPECT_EQ(g.store.galleryTab("shots"), nullptr);

    g.store.selectTab(g.store.tabs().at(1).id());
    // Another tab is made active and an offset stored, so that the second add has something to
    // undo: it must bring the gallery forward and start it at the top.
    g.store.setScrollOffset("gallery:Shots", 40);
    g.files.file("b.png", "changed");
    const FileDrawerStore::GalleryOpening again =
        g.store.addToGallery("Shots", {b}, QString("Later"), MediaSection::Source::agent);
    EXPECT_FALSE(again.isNew);
    // The same object is handed back, so a pointer taken from the first add still refers to the
    // gallery in the tab.
    EXPECT_EQ(again.gallery, made.gallery);
    // b was rewritten after the first batch, so it moves to "Later" and the first section is
    // reported as the one that lost it.
    EXPECT_EQ(again.change.replacedIn.size(), 1);
    EXPECT_EQ(g.activeTitle(), "Shots");
    EXPECT_EQ(g.store.savedScrollOffset("gallery:Shots"), 0);
}

TEST(FileDrawerGalleries, DropsOpenFilesInOrderAndMediaInTheActiveGalleryOrDroppedFiles)
{
    GalleryStore g;
    const QString a = g.files.file("A.txt"), b = g.files.file("B.txt"), c = g.files.file("C.txt");
    const QString shot = g.files.file("shot.png");
    // The tabs keep the order of the drop and the first file ends up active, unlike three separate
    // openings, which would each go in front.
    g.store.openDropped({{a, b, c}, {}});
    EXPECT_EQ(g.tabTitles(), (QStringList{"A.txt", "B.txt", "C.txt"}));
    EXPECT_EQ(g.activeTitle(), "A.txt");
    EXPECT_EQ(g.guideTasks.size(), 3);

    // A file tab is active: the media go to "Dropped Files".
    g.store.openDropped({{}, {shot}});
    EXPECT_EQ(g.activeTitle(), "Dropped Files");
    g.store.addToGallery("Agent", {g.files.file("agent.png")}, std::nullopt, MediaSection::Source::agent);
    const QString dropped = g.files.file("dropped.png");
    // A mixed drop: the picture joins the gallery that was active when it landed, and opening
    // D.txt must not leave the gallery hidden behind the file.
    g.store.openDropped({{g.files.file("D.txt")}, {dropped}});
    EXPECT_EQ(g.activeTitle(), "Agent");
    EXPECT_EQ(g.store.galleryTab("Agent")->sectionContaining(dropped)->addedBy, MediaSection::Source::user);

    // With the guide open, media no longer go to "Agent", although it was the last active gallery,
    // but to "Dropped Files" as with a file tab.
    g.store.openGuide();
    const QString guided = g.files.file("guided.png");
    g.store.openDropped({{}, {guided}});
    EXPECT_TRUE(g.store.galleryTab("Dropped Files")->paths().contains(guided));

    const qsizetype writes = g.writes.size();
    // An empty drop must not cause a write.
    g.store.openDropped({});
    EXPECT_EQ(g.writes.size(), writes);
}

TEST(FileDrawerGalleries, ComparesTwoToFourImagesAndTheViewerPausesOnlyAnotherItem)
{
    FakePlayback playback;
    GalleryStore g;
    QStringList images;
    for (int i = 0; i < 5; ++i)
        images.append(g.files.file(QString("%1.png").arg(i)));
    const QString clip = g.files.file("clip.mp4");
    MediaGallery *gallery =
        g.store.addToGallery("Shots", images + QStringList{clip}, std::nullopt, MediaSection::Source::agent).gallery;

    // One image is too few, and compare leaves the store without a comparison.
    gallery->toggleSelection(images.at(0));
    g.store.compare(gallery);
    EXPECT_FALSE(g.store.comparison());
    // Now all five images are selected, one above the limit of four, and compare refuses again
    // without cutting the list.
    for (int i = 1; i < 5; ++i)
        gallery->toggleSelection(images.at(i));
    g.store.compare(gallery);
    EXPECT_FALSE(g.store.comparison());
    gallery->toggleSelection(images.at(4));
    gallery->toggleSelection(images.at(3));
    // Images 0, 1 and 2 stay selected and the clip joins them. The video does not count towards
    // the limit and is left out of the comparison.
    gallery->toggleSelection(clip);
    g.store.compare(gallery);
    ASSERT_TRUE(g.store.comparison());
    EXPECT_EQ(g.store.comparison()->paths, images.mid(0, 3));

    gallery->play(clip);
    EXPECT_EQ(playback.events, (QStringList{"play clip.mp4"}));
    const int clipIndex = int(gallery->paths().indexOf(clip));
    // The clip is already playing, so the viewer takes over the same open file and no pause is
    // sent.
    g.store.openViewer(gallery, clipIndex);
    EXPECT_EQ(g.store.viewedGallery(), gallery);
    EXPECT_EQ(gallery->shownFile(), gallery->playing());
    EXPECT_EQ(playback.events.size(), 1);
    // Moving on to an image is what pauses the clip, and one open item is left afterwards.
    g.store.openViewer(gallery, 0);
    EXPECT_EQ(playback.events.last(), "pause clip.mp4");
    ASSERT_NE(gallery->shownFile(), nullptr);
    EXPECT_EQ(gallery->items().size(), 1);
    // The same call reaches the playback as a toggle this time, where the first one started the
    // clip.
    gallery->play(clip);
    EXPECT_EQ(playback.events.last(), "toggle clip.mp4");

    // Set by hand to show that closing the viewer also ends a drag. Closing pauses the shown item
    // even though it is an image, and lets go of the open items.
    g.store.isDraggingFromViewer = true;
    g.store.closeViewer();
    EXPECT_EQ(playback.events.last(), "pause 0.png");
    EXPECT_TRUE(gallery->items().isEmpty());
    EXPECT_FALSE(g.store.isDraggingFromViewer);
    EXPECT_EQ(g.store.viewedGallery(), nullptr);

    // The gallery has six entries, so 99 is out of range and no viewer opens.
    g.store.openViewer(gallery, 99);
    EXPECT_EQ(g.store.viewedGallery(), nullptr);
    g.store.openViewer(gallery, 1);
    // Closing the tab must clear the viewer and the comparison, as both depend on the gallery in
    // it.
    g.store.closeTab(gallery->id());
    EXPECT_EQ(g.store.viewedGallery(), nullptr);
    EXPECT_FALSE(g.store.comparison());
}

TEST(FileDrawerGalleries, AGalleryIsWrittenWithItsSectionsAndRestoredWithTheSameVersions)
{
    GalleryStore g;
    const QString a = g.files.file("a.png"), b = g.files.file("b.png");
    g.store.addToGallery("Shots", {a}, std::nullopt, MediaSection::Source::agent);
    g.files.file("a.png", "changed");
    g.store.addToGallery("Shots", {a, b}, QString("Second"), MediaSection::Source::agent);
    g.store.openFile(g.files.file("notes.md"));
    const FileDrawerState written = g.writes.last();
    // notes.md was opened last and is in front, so the gallery is the second stored tab.
    const auto *stored = std::get_if<FileDrawerState::Tab::Gallery>(&written.tabs.at(1).value);
    ASSERT_NE(stored, nullptr);
    ASSERT_TRUE(stored->sections);
    ASSERT_EQ(stored->sections->size(), 1); // the first section lost its only file
    EXPECT_EQ(stored->sections->first().paths, (QStringList{a, b}));
    // The size is stored with the entry. Without stored details of the version, a restored gallery
    // could not tell an unchanged file from a new one.
    EXPECT_TRUE(stored->sections->first().entries->first().size.has_value());

    // Through JSON and back: the same files delivered again are recognised as shown.
    const FileDrawerState reread = FileDrawerState::fromJson(written.toJson());
    // Removed between writing and restoring: the stored list still names b, and the restored
    // gallery must leave it out.
    QFile::remove(b);
    FileDrawerStore restored;
    restored.restore(reread, [](const FileDrawerState &) {});
    MediaGallery *gallery = restored.galleryTab("Shots");
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->paths(), (QStringList{a}));
    // a is left out only if the version read back from JSON matches the file on disk, so this
    // checks the whole round trip.
    EXPECT_EQ(restored.addToGallery("Shots", {a}, std::nullopt, MediaSection::Source::agent).change.leftOut,
              (QStringList{a}));
}

TEST(FileDrawerGalleries, AnOlderGalleryWithoutSectionsBecomesOneAgentSectionAndKeepsItsScroll)
{
    GalleryFiles f;
    const QString a = f.file("a.png"), b = f.file("b.png");
    // a is both the first path and the later of the two, and its time is the date expected for the
    // section made on restoring.
    f.setModified(a, kNoon);
    f.setModified(b, kNoon.addSecs(-60));
    FileDrawerState stored;
    using Tab = FileDrawerState::Tab;
    // No section list, only paths, is the older form. "Old" loses the missing file, and "Empty"
    // has no file left and gets no tab at all.
    stored.tabs = {Tab{Tab::Gallery{"Old", {a, b, f.temp.filePath("gone.png")}, std::nullopt}},
                   Tab{Tab::Gallery{"Empty", {f.temp.filePath("gone.png")}, std::nullopt}}};
    // The older key is the title followed by every path, the missing one included. It has to be
    // recognised before gone.png is dropped, and is then shortened to "gallery:Old".
    stored.scrollOffsets = {{"gallery:Old\n" + a + "\n" + b + "\n" + f.temp.filePath("gone.png"), 12}};
    FileDrawerStore store;
    QList<FileDrawerState> writes;
    store.restore(stored, [&writes](const FileDrawerState &state) { writes.append(state); });
    ASSERT_EQ(store.tabs().size(), 1);
    const MediaGallery *gallery = store.tabs().first().gallery();
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(gallery->sections().size(), 1);
    EXPECT_EQ(gallery->sections().first().addedBy, MediaSection::Source::agent);
    EXPECT_EQ(gallery->sections().first().added, kNoon.toUTC());
    EXPECT_EQ(gallery->paths(), (QStringList{a, b}));
    // Restoring writes once on its own, so the converted form is stored without waiting for the
    // user to change something.
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first().scrollOffsets, (QMap<QString, double>{{"gallery:Old", 12}}));
}

} // namespace
} // namespace bramblet::test
