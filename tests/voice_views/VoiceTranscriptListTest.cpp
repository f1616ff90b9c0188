// The dictation history list over a real history store: search and filter, the detail line,
// paging by 50, the empty states, the hover buttons a record offers, and drawn rows.

#include "voice_views/VoiceTranscriptList.h"
#include "voice_views/TranscriptionHistoryView.h"

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "VoiceViewsTestSupport.h"
#include "model/Json.h"
#include "support/EventLoop.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Builds dictation records with fixed length and word count and checks the list at two levels. The
// static functions for searching, filtering and formatting run on plain records, while the widget
// cases fill the harness's history store and look at the rows built from it. The record added last
// is the first row, which the button and delete checks rely on. Cases that read formatted numbers
// first set an English default locale.
QString uuidFileName(const QUuid &id)
{
    return json::uuidText(id) + QStringLiteral(".m4a");
}

// The fixed values feed the detail line: 75.9 seconds shows that fractions are cut, and 1234 words
// is large enough to need a thousands separator. Only a successful record gets words; the id is
// new each time, so records made from the same text stay distinct.
TranscriptionRecord dictation(const QString &text, bool success, bool pending = false,
                              std::optional<QString> project = {}, std::optional<QString> error = {})
{
    TranscriptionRecord r;
    r.id = QUuid::createUuid();
    r.timestamp = QDateTime::currentDateTimeUtc().addSecs(-300);
    r.transcription = text;
    r.success = success;
    r.isPending = pending;
    r.projectName = project;
    r.errorMessage = error;
    r.recordingDuration = 75.9;
    r.wordCount = success ? 1234 : 0;
    return r;
}

TEST(VoiceTranscriptList, SearchesTextProjectAndErrorAndFiltersByOutcome)
{
    const QList<TranscriptionRecord> history{
        dictation(QStringLiteral("Fix the LOGIN page"), true, false, QStringLiteral("abc-web")),
        dictation(QString(), false, false, std::nullopt, QStringLiteral("Network timeout")),
        dictation(QString(), false, true, QStringLiteral("api")),
    };
    using F = VoiceTranscriptList::Filter;
    // Only the first record's project name, abc-web, matches, so this covers both the project
    // field and upper against lower case.
    EXPECT_EQ(VoiceTranscriptList::searched(history, QStringLiteral("ABC")).size(), 1);
    EXPECT_EQ(VoiceTranscriptList::searched(history, QStringLiteral("login")).size(), 1);
    EXPECT_EQ(VoiceTranscriptList::searched(history, QStringLiteral("timeout")).size(), 1);
    // A search of nothing but white space counts as no search and keeps all three records.
    EXPECT_EQ(VoiceTranscriptList::searched(history, QStringLiteral(" \n ")).size(), 3);
    EXPECT_EQ(VoiceTranscriptList::searched(history, QStringLiteral("missing")).size(), 0);
    // Position i holds the expected answer for history[i]. The third record is neither successful
    // nor failed: a record without success counts as pending when its mark is set and as failed
    // when it is not.
    const QList<bool> successful{true, false, false}, failed{false, true, false}, pending{false, false, true};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(VoiceTranscriptList::includes(F::all, history[i]));
        EXPECT_EQ(VoiceTranscriptList::includes(F::successful, history[i]), successful[i]);
        EXPECT_EQ(VoiceTranscriptList::includes(F::failed, history[i]), failed[i]);
        EXPECT_EQ(VoiceTranscriptList::includes(F::pending, history[i]), pending[i]);
    }
    // A successful record counts as successful whatever its pending mark says.
    EXPECT_TRUE(VoiceTranscriptList::includes(F::successful, dictation(QStringLiteral("x"), true, true)));
}

TEST(VoiceTranscriptList, DetailLineNamesLengthWordsAndCost)
{
    // The comma in 1,234 depends on the default locale, which is put back when this object leaves
    // scope.
    EnglishLocale english;
    TranscriptionRecord r = dictation(QStringLiteral("hello"), true);
    r.estimatedCost = 0.0076;
    // 75.9 seconds becomes 1:15, and the cost keeps four decimals, since two would turn 0.0076
    // into 0.01.
    EXPECT_EQ(VoiceTranscriptList::detailLine(r), QString::fromUtf16(u"1:15  \u00B7  1,234 words  \u00B7  $0.0076"));
    // A cost of zero drops the whole cost part, its separator included.
    r.estimatedCost = 0;
    EXPECT_EQ(VoiceTranscriptList::detailLine(r), QString::fromUtf16(u"1:15  \u00B7  1,234 words"));
    // wordCount still holds 1234 at this point, so the words disappear because the record failed
    // and not because the count is zero.
    r.success = false;
    r.estimatedCost.reset();
    EXPECT_EQ(VoiceTranscriptList::detailLine(r), QStringLiteral("1:15"));
    EXPECT_EQ(VoiceTranscriptList::durationText(5), QStringLiteral("0:05"));
}

TEST(VoiceTranscriptList, EmptyHistoryAndEmptySearch)
{
    EnglishLocale english;
    VoiceViewHarness harness;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceTranscriptList list(theme, *harness.manager);
    EXPECT_EQ(list.emptyTexts(), QStringList{QStringLiteral("No transcriptions yet")});
    using F = VoiceTranscriptList::Filter;
    EXPECT_EQ(list.filterLabel(F::all), QStringLiteral("All 0"));
    EXPECT_EQ(list.filterLabel(F::pending), QStringLiteral("Pending 0"));
    // With no search text, the empty message follows the chosen filter.
    list.setFilter(F::failed);
    EXPECT_EQ(list.emptyTexts(), QStringList{QStringLiteral("No failed transcriptions")});
    // Blanks are not a search, so the filter's message stays.
    list.setSearchText(QStringLiteral("   "));
    EXPECT_EQ(list.emptyTexts(), QStringList{QStringLiteral("No failed transcriptions")});
    // A real search takes precedence over the filter, which is still set to failed, and adds a
    // second line of advice.
    list.setSearchText(QStringLiteral("zebra"));
    EXPECT_EQ(list.emptyTexts(),
              (QStringList{QStringLiteral("No transcriptions match your search"),
                           QStringLiteral("Try a different search.")}));
}

TEST(VoiceTranscriptList, BuildsFiftyRowsAtATimeAndStartsAgainOnANewSearch)
{
    EnglishLocale english;
    VoiceViewHarness harness;
    // 120 records make two full pages and a remainder of 20, so the last showMore() has to stop at
    // the end of the history.
    for (int i = 0; i < 120; ++i)
        harness.manager->history().add(dictation(QStringLiteral("note %1").arg(i), true));
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceTranscriptList list(theme, *harness.manager);
    EXPECT_EQ(list.rows().size(), 50);
    EXPECT_EQ(list.filterLabel(VoiceTranscriptList::Filter::all), QStringLiteral("All 120"));
    list.showMore();
    EXPECT_EQ(list.rows().size(), 100);
    list.showMore();
    EXPECT_EQ(list.rows().size(), 120);
    // Every text starts with "note", so the search still matches all 120 records. The drop to 50
    // rows therefore comes from paging starting again, not from fewer matches.
    list.setSearchText(QStringLiteral("n"));
    EXPECT_EQ(list.displayedCount(), 50);
    EXPECT_EQ(list.rows().size(), 50);
    // Scrolling to the end of the built rows builds the next page.
    list.resize(600, 400);
    list.show();
    // The scroll bar has a useful range only after the layout has run, and that waits in posted
    // events. Without this step the maximum could still be 0 and setting it would scroll nowhere.
    runPostedEvents();
    list.scrollArea()->verticalScrollBar()->setValue(list.scrollArea()->verticalScrollBar()->maximum());
    EXPECT_EQ(list.rows().size(), 100);
}

TEST(VoiceTranscriptList, RowsOfferWhatTheirRecordAllows)
{
    EnglishLocale english;
    VoiceViewHarness harness;
    // A failed record whose recording is still there, one whose recording is gone, a success.
    TranscriptionRecord kept = dictation(QString(), false, true, QStringLiteral("web"), QStringLiteral("Timed out"));
    const QString name = uuidFileName(kept.id);
    // audio/ is the recording folder the harness gives to its manager, so this file makes the
    // recording of kept exist. The content is never played, so a few bytes will do.
    harness.dir.write(QStringLiteral("audio/") + name, "audio");
    kept.audioFilePath = name;
    TranscriptionRecord gone = dictation(QString(), false);
    // Names a recording that is never written, so the record points at a missing file.
    gone.audioFilePath = uuidFileName(gone.id);
    // The order of adding decides the rows: the success added last becomes row 0, kept becomes row
    // 1 and gone becomes row 2.
    harness.manager->history().add(gone);
    harness.manager->history().add(kept);
    harness.manager->history().add(
        dictation(QStringLiteral("Ship the release notes today"), true, false, QStringLiteral("web")));
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme theme(builtInThemeColors(which));
        TranscriptionHistoryView view(theme, *harness.manager, [](const QString &) { return std::nullopt; });
        view.resize(640, 760);
        view.show();
        runPostedEvents();
        const QList<QWidget *> rows = view.list()->rows();
        ASSERT_EQ(rows.size(), 3);
        // findChildren returns the buttons in the order of the child tree, so the expected lists
        // fix their order as well as their names.
        const auto buttonsOf = [](QWidget *row) {
            QStringList names;
            for (QAbstractButton *button : row->findChildren<QAbstractButton *>())
                names.append(button->objectName());
            return names;
        };
        // Only the successful record has text, and it alone offers copy.
        EXPECT_EQ(buttonsOf(rows[0]), (QStringList{QStringLiteral("copy"), QStringLiteral("delete")}));
        // Retry needs the recording on disk, which only this failed record has.
        EXPECT_EQ(buttonsOf(rows[1]), (QStringList{QStringLiteral("retry"), QStringLiteral("delete")}));
        EXPECT_EQ(buttonsOf(rows[2]), QStringList{QStringLiteral("delete")});
        // Under the pointer the buttons show; away from it they go again.
        QEvent enter(QEvent::HoverEnter);
        // sendEvent delivers the event before it returns, so the result can be checked at once and
        // does not depend on where the real pointer is.
        QCoreApplication::sendEvent(rows[1], &enter);
        // isVisibleTo asks whether the button would show if its row did, which keeps the state of
        // the window out of the check.
        EXPECT_TRUE(rows[1]->findChild<QAbstractButton *>(QStringLiteral("retry"))->isVisibleTo(rows[1]));
        saveSnapshot(render(&view), QStringLiteral("TranscriptionHistoryView-") + themeSuffix(which));
        QEvent leave(QEvent::HoverLeave);
        QCoreApplication::sendEvent(rows[1], &leave);
        EXPECT_FALSE(rows[1]->findChild<QAbstractButton *>(QStringLiteral("retry"))->isVisibleTo(rows[1]));
    }
    // Delete goes through the manager, and the list follows.
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceTranscriptList list(theme, *harness.manager);
    list.rows()[0]->findChild<QAbstractButton *>(QStringLiteral("delete"))->click();
    // The deletion may reach the list through the event loop, so the row count is waited for.
    ASSERT_TRUE(waitUntil([&] { return list.rows().size() == 2; }));
    // The store is checked too: a list that merely hid the row would still leave three records
    // here.
    EXPECT_EQ(harness.manager->history().history().size(), 2);
}

} // namespace
