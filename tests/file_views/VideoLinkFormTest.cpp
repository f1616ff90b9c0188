// The video button's form over a real drawer store: Play alone while nothing plays, Play Now and
// Add to Queue after, the error line for text that is no link, Return queuing while something
// plays, rows that read "YouTube video" until the title comes, and Clear.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "file_views/VideoPlayerButton.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The store's three hooks are replaced by recorders, so the form runs against real store logic
// with no player and no network. Each test declares the rig before the form or button, so it is
// destroyed after them.
struct VideoFormRig {
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    QList<QString> loaded;
    // Look-ups still waiting for an answer, by video id. A second look-up for the same id would
    // replace the first.
    QMap<QString, std::function<void(std::optional<QString>)>> titleAnswers;
    int done = 0;

    VideoFormRig()
    {
        // Starts from an empty drawer state. The callback ignores the states it is handed, so
        // nothing is kept from one test to the next.
        store.restore({}, [](const FileDrawerState &) {});
        store.loadVideo = [this](const YouTubeLink &link, bool) { loaded.append(link.videoId.value_or(QString())); };
        store.unloadVideo = [] {};
        // The answer is stored instead of called, which leaves a row without its title until the
        // test chooses to deliver one.
        store.lookUpTitle = [this](const YouTubeLink &link, std::function<void(std::optional<QString>)> answer) {
            titleAnswers.insert(link.videoId.value_or(QString()), std::move(answer));
        };
    }
};

void videoFormType(VideoLinkForm &form, const QString &text)
{
    form.field()->setText(text);
}

TEST(VideoLinkFormTest, PlaysThenQueuesWithTheButtonsThatFit)
{
    VideoFormRig rig;
    VideoLinkForm form(rig.theme, rig.store, [&rig] { ++rig.done; });
    form.show();
    // The titles carry "(disabled)" in their text, so one comparison checks both which buttons
    // exist and whether they can be pressed.
    EXPECT_EQ(form.buttonTitles(), QStringList{QStringLiteral("Play (disabled)")});
    videoFormType(form, QStringLiteral("   "));
    EXPECT_EQ(form.buttonTitles(), QStringList{QStringLiteral("Play (disabled)")});
    // Return with blank text still answers, with the error line; the next edit hides it.
    emit form.field()->submitted();
    EXPECT_TRUE(form.showsError());
    videoFormType(form, QStringLiteral("not a link"));
    EXPECT_FALSE(form.showsError());
    // False asks to play and true to queue. Text that does not parse stays in the field so that it
    // can be corrected.
    form.submit(false);
    EXPECT_TRUE(form.showsError());
    EXPECT_EQ(form.field()->text(), QStringLiteral("not a link"));

    // The space and newline around a pasted link must be ignored, and 1m30s has to become 60 + 30
    // = 90 seconds.
    videoFormType(form, QStringLiteral(" youtu.be/dQw4w9WgXcQ?t=1m30s\n"));
    EXPECT_EQ(form.buttonTitles(), QStringList{QStringLiteral("Play")});
    form.submit(false);
    // The callback ran once, for the accepted link; the two refused submissions before it did not
    // count.
    EXPECT_EQ(rig.done, 1);
    EXPECT_EQ(rig.loaded, QStringList{QStringLiteral("dQw4w9WgXcQ")});
    ASSERT_TRUE(rig.store.nowPlaying());
    EXPECT_EQ(rig.store.nowPlaying()->startSeconds, 90);
    EXPECT_EQ(form.buttonTitles(),
              (QStringList{QStringLiteral("Play Now (disabled)"), QStringLiteral("Add to Queue (disabled)")}));

    // Return while something plays queues the link and keeps the form open and empty.
    videoFormType(form, QStringLiteral("https://www.youtube.com/playlist?list=PLabcdef123"));
    emit form.field()->submitted();
    EXPECT_EQ(rig.done, 1);
    EXPECT_TRUE(form.field()->text().isEmpty());
    EXPECT_EQ(form.rowTitles(), QStringList{QStringLiteral("YouTube playlist")});
    videoFormType(form, QStringLiteral("https://youtube.com/shorts/aaaaaaaaaaa"));
    form.submit(true);
    EXPECT_EQ(form.rowTitles(), (QStringList{QStringLiteral("YouTube playlist"), QStringLiteral("YouTube video")}));
    ASSERT_TRUE(rig.titleAnswers.contains(QStringLiteral("aaaaaaaaaaa")));
    // Delivering the stored answer renames the row already in the list; the playlist row keeps its
    // general name.
    rig.titleAnswers.value(QStringLiteral("aaaaaaaaaaa"))(QStringLiteral("A short"));
    EXPECT_EQ(form.rowTitles(), (QStringList{QStringLiteral("YouTube playlist"), QStringLiteral("A short")}));
    saveSnapshot(render(&form), QStringLiteral("VideoLinkForm-queue-graphite"));

    rig.store.clearVideoQueue();
    EXPECT_TRUE(form.rowTitles().isEmpty());
    // Clearing the queue does not stop the current video, so the form still offers two buttons.
    EXPECT_EQ(form.buttonTitles().size(), 2);
}

TEST(VideoLinkFormTest, TheButtonOpensAFreshFormAndPlayNowClosesIt)
{
    VideoFormRig rig;
    VideoPlayerButton button(rig.theme, rig.store);
    button.show();
    button.togglePopover();
    ASSERT_NE(button.form(), nullptr);
    EXPECT_TRUE(button.form()->field()->text().isEmpty());
    videoFormType(*button.form(), QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
    // The pointer turns null when the form is destroyed, which lets the wait below detect the
    // closing without touching a dead object.
    QPointer<VideoLinkForm> form = button.form();
    form->submit(false);
    ASSERT_TRUE(waitUntil([&] { return form == nullptr; }));
    EXPECT_TRUE(rig.store.nowPlaying());
}

} // namespace
