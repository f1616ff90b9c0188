// The find bar's state: debounced searches, the counter, and answers that arrive too late.

#include "ui/FindInPageState.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct FindBarRecorder {
    FindInPageState state;
    QStringList searches;
    QList<quint64> generations;
    QStringList moves;
    int clears = 0;
    FindBarRecorder()
    {
        state.setDebounceIntervalForTesting(40);
        state.onFind = [this](const QString &text, quint64 generation) {
            searches.append(text);
            generations.append(generation);
        };
        state.onNext = [this](quint64 generation) {
            moves.append(QStringLiteral("next"));
            generations.append(generation);
        };
        state.onPrevious = [this](quint64 generation) {
            moves.append(QStringLiteral("previous"));
            generations.append(generation);
        };
        state.onClear = [this] { ++clears; };
    }
    // Lets the debounce run out: a later search is sent only after it has.
    bool settleSearches(qsizetype count)
    {
        return waitUntil([&] { return searches.size() >= count; });
    }
};

} // namespace

TEST(FindInPageState, TypingSendsOneSearchForTheWholeWord)
{
    FindBarRecorder f;
    f.state.show();
    for (const QString &typed : {QStringLiteral("b"), QStringLiteral("br"), QStringLiteral("bra")}) {
        f.state.setSearchText(typed);
    }
    ASSERT_TRUE(f.settleSearches(1));
    EXPECT_EQ(f.searches, QStringList{QStringLiteral("bra")});
    // A changed and restored last letter sends nothing new; emptying the field sends one empty search.
    f.state.setSearchText(QStringLiteral("brx"));
    f.state.setSearchText(QStringLiteral("bra"));
    f.state.setSearchText(QString());
    ASSERT_TRUE(f.settleSearches(2));
    EXPECT_EQ(f.searches, (QStringList{QStringLiteral("bra"), QString()}));
}

TEST(FindInPageState, CounterTexts)
{
    FindBarRecorder f;
    EXPECT_EQ(f.state.counterText(), QString());
    f.state.setSearchText(QStringLiteral("x"));
    ASSERT_TRUE(f.settleSearches(1));
    EXPECT_EQ(f.state.counterText(), QStringLiteral("No matches"));
    ASSERT_TRUE(f.state.reportResult(f.generations.last(), 0, 5));
    EXPECT_EQ(f.state.counterText(), QStringLiteral("1 of 5"));
    ASSERT_TRUE(f.state.reportResult(f.generations.last(), -1, 3));
    EXPECT_EQ(f.state.counterText(), QStringLiteral("0 of 3"));
    f.state.next();
    f.state.previous();
    EXPECT_EQ(f.moves, (QStringList{QStringLiteral("next"), QStringLiteral("previous")}));
}

TEST(FindInPageState, AnAnswerAfterCloseOrANewerRequestIsDropped)
{
    FindBarRecorder f;
    f.state.show();
    f.state.setSearchText(QStringLiteral("needle"));
    ASSERT_TRUE(f.settleSearches(1));
    const quint64 search = f.generations.last();
    f.state.close();
    EXPECT_EQ(f.clears, 1);
    EXPECT_FALSE(f.state.isVisible());
    // The page answers the search only now: the reopened bar stays empty.
    EXPECT_FALSE(f.state.reportResult(search, 0, 5));
    f.state.show();
    EXPECT_EQ(f.state.searchText(), QString());
    EXPECT_EQ(f.state.currentIndex(), -1);
    EXPECT_EQ(f.state.totalCount(), 0);
    EXPECT_EQ(f.state.counterText(), QString());
    // The empty search that closing sends is answered; an older move's answer is not.
    ASSERT_TRUE(f.settleSearches(2));
    f.state.setSearchText(QStringLiteral("pin"));
    ASSERT_TRUE(f.settleSearches(3));
    const quint64 searchPin = f.generations.last();
    f.state.next();
    EXPECT_FALSE(f.state.reportResult(searchPin, 0, 2));
    EXPECT_TRUE(f.state.reportResult(f.generations.last(), 1, 2));
    EXPECT_EQ(f.state.counterText(), QStringLiteral("2 of 2"));
}
