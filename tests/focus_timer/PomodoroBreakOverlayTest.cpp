// The break overlay over a timer on hand-moved clocks: what it shows and offers in every state,
// its keys, the look's dots, and the host that puts it over a window while the timer asks.

#include "Snapshot.h"
#include "focus_timer/PomodoroAmbientBackground.h"
#include "focus_timer/PomodoroBreakOverlayHost.h"
#include "focus_timer/PomodoroBreakOverlayView.h"
#include "focus_timer/PomodoroStore.h"
#include "focus_timer/PomodoroStyleDots.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The store and the view run on two clocks that pass moves by hand, so a 25-minute round takes no
// real time. The view is declared after the store and so is destroyed first, while the store it
// was built on still exists. The callbacks capture this, so a fixture has to stay where it was
// constructed; moving one would leave them pointing at the old object.
struct OverlayFixture {
    // Milliseconds, while the tests count in seconds: pass adds 1000 for one second.
    qint64 monotonic = 5'000'000;
    QDateTime wall = QDateTime(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<PomodoroStore> store;
    int persists = 0;
    QList<PomodoroVisualStyle> chosen;
    std::unique_ptr<PomodoroBreakOverlayView> view;

    // The settings come by value because the takeover is switched on here before the store is
    // built, whatever the test passed in. The other fields reach the store as given.
    explicit OverlayFixture(PomodoroSettings settings = {})
    {
        settings.showBreakTakeover = true;
        // The clocks are lambdas that read the fields when called, so a later change to monotonic
        // or wall reaches the store without being handed over again.
        store = std::make_unique<PomodoroStore>(
            settings, PomodoroStore::Clocks{[this] { return monotonic; }, [this] { return wall; }});
        store->onPersistedStateChange = [this](const PomodoroStore::PersistedState &) { ++persists; };
        PomodoroBreakOverlayView::Options options;
        // A picked look is recorded in chosen and then goes through the store. The new settings
        // start as a copy of the store's current ones, since a default object would also reset
        // durations and the takeover switch.
        options.setVisualStyle = [this](PomodoroVisualStyle style) {
            chosen.append(style);
            PomodoroSettings next = this->store->settings();
            next.visualStyle = style;
            this->store->updateSettings(next);
        };
        view = std::make_unique<PomodoroBreakOverlayView>(*store, options);
        // EachLook counts pixels from x 450 to 649 and y 300 to 459, a block around the middle
        // (550, 380) of this size. Change one and the other has to follow.
        view->resize(1100, 760);
    }
    // Both clocks move by the same amount before the tick, so the store sees one consistent
    // moment. Calling the tick directly means a passed deadline is handled before this returns,
    // with no wait for a real timer.
    void pass(qint64 seconds)
    {
        monotonic += seconds * 1000;
        wall = wall.addSecs(seconds);
        store->tick();
    }
    // Lands exactly on the deadline: with 1500 seconds left, monotonic moves by 1,500,000 and the
    // tick ends the phase. The phase must be running, because a paused one ignores the clock.
    void runOut() { pass(store->remainingSeconds()); }
    QStringList buttons() const
    {
        QStringList titles;
        for (PomodoroButton *b : view->buttons())
            titles.append(b->text());
        return titles;
    }
    // Gives null when no button has this title. Look the button up again after a state change
    // instead of keeping the pointer, because the row is rebuilt with the state.
    PomodoroButton *button(const QString &title) const
    {
        for (PomodoroButton *b : view->buttons())
            if (b->text() == title)
                return b;
        return nullptr;
    }
};

} // namespace

TEST(BreakOverlay, ShowsAndOffersWhatEachStateNeeds)
{
    struct Case {
        const char *name;
        // Drives a fresh fixture from the paused start of a focus phase into the state under test,
        // using store calls alone; the view has to follow by itself.
        std::function<void(OverlayFixture &)> reach;
        QString headline, time, label;
        QStringList buttons;
        bool fullArc;
    };
    const QList<Case> cases{
        {"focus round complete",
         [](OverlayFixture &f) {
             f.store->toggleRunning();
             f.runOut();
         },
         "Focus Complete",
         "05:00",
         "READY FOR BREAK",
         {"Start Break", "Skip Break", "Dismiss"},
         true},
        {"break run out",
         [](OverlayFixture &f) {
             f.store->toggleRunning();
             f.runOut();
             // A finished phase waits, so the break has to be started by hand before it can run
             // out.
             f.store->continueToNextPhase();
             f.runOut();
         },
         "Break Over",
         "00:00",
         "BREAK COMPLETE",
         {"Start Focus", "Dismiss"},
         true},
        {"short break running",
         [](OverlayFixture &f) {
             f.store->toggleRunning();
             f.runOut();
             f.store->continueToNextPhase();
             // One of the five break minutes passes: 300 - 60 = 240 seconds, shown as 04:00.
             f.pass(60);
         },
         "Short Reset",
         "04:00",
         "SHORT BREAK",
         {"Pause", "Finish Early", "Dismiss"},
         false},
        {"short break paused",
         [](OverlayFixture &f) {
             f.store->toggleRunning();
             f.runOut();
             f.store->continueToNextPhase();
             // The break started running on the line above, so this toggle pauses it with no time
             // spent and the dial still reads 05:00.
             f.store->toggleRunning();
         },
         "Short Reset",
         "05:00",
         "SHORT BREAK",
         {"Resume", "Finish Early", "Dismiss"},
         false},
    };
    for (const Case &c : cases) {
        OverlayFixture f;
        c.reach(f);
        EXPECT_EQ(f.view->headline(), c.headline) << c.name;
        EXPECT_EQ(f.view->dial()->timeText(), c.time) << c.name;
        // Upper-casing both ways of writing the label keeps the test on the words and not on their
        // case.
        EXPECT_EQ(f.view->dial()->label().toUpper(), c.label) << c.name;
        EXPECT_EQ(f.buttons(), c.buttons) << c.name;
        // An exact comparison on purpose: a finished phase must report precisely 1.0, and a break
        // that has just begun or is paused must not.
        EXPECT_EQ(f.view->dial()->progress() == 1.0, c.fullArc) << c.name;
        // Stops here if the row is empty, since first() on an empty list is undefined.
        ASSERT_FALSE(f.view->buttons().isEmpty());
        EXPECT_TRUE(f.view->buttons().first()->isPrimary()) << c.name;
    }
}

TEST(BreakOverlay, ALongBreakAndAFocusPhaseHaveTheirOwnWords)
{
    PomodoroSettings oneRound;
    // With one round in the cycle, the first finished focus phase already leads to the long break,
    // so four rounds need not be played through.
    oneRound.roundsBeforeLongBreak = 1;
    OverlayFixture f(oneRound);
    f.store->toggleRunning();
    f.runOut();
    f.store->continueToNextPhase();
    EXPECT_EQ(f.store->phase(), PomodoroPhase::longBreak);
    EXPECT_EQ(f.view->headline(), "Deep Rest");
    EXPECT_EQ(f.view->dial()->label().toUpper(), "LONG BREAK");
    EXPECT_EQ(f.buttons(), (QStringList{"Pause", "Finish Early", "Dismiss"}));

    OverlayFixture focus;
    focus.store->toggleRunning();
    EXPECT_EQ(focus.view->headline(), "Deep Focus");
    EXPECT_EQ(focus.view->dial()->label().toUpper(), "FOCUS");
    EXPECT_EQ(focus.buttons(), (QStringList{"Pause", "Dismiss"}));
    EXPECT_GT(focus.view->dial()->progress(), -1);
}

TEST(BreakOverlay, ButtonsAndKeysMoveTheTimer)
{
    OverlayFixture f;
    f.store->toggleRunning();
    f.runOut();
    ASSERT_TRUE(f.store->isBreakTakeoverVisible());
    f.view->show();
    QTest::mouseClick(f.button("Start Break"), Qt::LeftButton, {}, f.button("Start Break")->rect().center());
    // The click may take effect a turn of the event loop later, so the test waits for the state
    // itself, up to a deadline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.store->isRunning(); }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(f.store->phase(), PomodoroPhase::shortBreak);

    // Space toggles again on every repeat while held; Return once.
    QTest::keyClick(f.view.get(), Qt::Key_Space);
    EXPECT_FALSE(f.store->isRunning());
    // QTest::keyClick sends no auto-repeat, so the event is built by hand with its last argument
    // set to true. It finds the timer paused by the first Space and must start it again.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(f.view.get(), &repeat);
    EXPECT_TRUE(f.store->isRunning());
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    EXPECT_FALSE(f.store->isRunning());

    // Escape hides the overlay, writes the state once and leaves the timer as it was.
    const qint64 remaining = f.store->remainingSeconds();
    // Taken after the toggles above, which may have written records of their own, so that the
    // comparison counts what Escape alone causes.
    const int before = f.persists;
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    EXPECT_FALSE(f.store->isBreakTakeoverVisible());
    EXPECT_EQ(f.persists, before + 1);
    EXPECT_EQ(f.store->remainingSeconds(), remaining);
    EXPECT_EQ(f.store->phase(), PomodoroPhase::shortBreak);
}

// Each state's buttons sit below the dial at their full width, also after a click changed them
// while the overlay was on screen (the new row joins the column a turn after it is built).
TEST(BreakOverlay, ButtonsKeepTheirRowBelowTheDialAsTheStateChanges)
{
    OverlayFixture f;
    f.store->toggleRunning();
    f.runOut();
    f.view->show();
    // Positions and sizes mean something once the window is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    // Dial and buttons may have different parents, so both are mapped into the view's coordinates
    // before they are compared. An empty row counts as not clear, which keeps the wait going while
    // a new row is still on its way.
    const auto clear = [&] {
        const QRect dial(f.view->dial()->mapTo(f.view.get(), QPoint()), f.view->dial()->size());
        for (PomodoroButton *b : f.view->buttons()) {
            const QRect face(b->mapTo(f.view.get(), QPoint()), b->size());
            if (!b->isVisible() || face.top() < dial.bottom() || b->width() < b->sizeHint().width())
                return false;
        }
        return !f.view->buttons().isEmpty();
    };
    // The order follows the states: Start Break leads to a running break with Pause, Pause leads
    // to a paused one that still has Finish Early, and that last click ends the break.
    for (const QString &title :
         {QStringLiteral("Start Break"), QStringLiteral("Pause"), QStringLiteral("Finish Early")}) {
        ASSERT_TRUE(QTest::qWaitFor(clear, bramblet::test::kProgramDeadlineMs)) << f.buttons().join(", ").toStdString();
        PomodoroButton *button = f.button(title);
        ASSERT_NE(button, nullptr) << title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // Waiting for the clicked title to vanish proves the row was replaced; without it the next
        // round could measure the old buttons.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.button(title) == nullptr; }, bramblet::test::kProgramDeadlineMs));
    }
    EXPECT_TRUE(QTest::qWaitFor(clear, bramblet::test::kProgramDeadlineMs)) << f.buttons().join(", ").toStdString();
    saveSnapshot(renderAt(f.view.get(), 1.0), QStringLiteral("BreakOverlay-afterClicks@1x"));
}

TEST(BreakOverlay, LongRemainingTimesShowThreeMinuteDigits)
{
    PomodoroSettings long100;
    // 100 minutes are 6000 seconds. The minutes are not carried over into hours, so the dial needs
    // room for six characters.
    long100.focusMinutes = 100;
    OverlayFixture f(long100);
    EXPECT_EQ(f.view->dial()->timeText(), "100:00");
}

TEST(BreakOverlay, TheDotsChooseTheLook)
{
    OverlayFixture f;
    const QList<PomodoroStyleDot *> &dots = f.view->styleDots()->dots();
    QStringList tips;
    for (PomodoroStyleDot *dot : dots)
        tips.append(dot->toolTip());
    // The order matters beyond the display: the clicks below use int(style) as an index into the
    // dots.
    EXPECT_EQ(tips, (QStringList{"Floating Bubbles", "Soft Pulsate", "Ethereal Drift", "Gentle Glow"}));
    const PomodoroVisualStyle start = f.store->settings().visualStyle;
    for (PomodoroStyleDot *dot : dots)
        EXPECT_EQ(dot->isSelected(), dot->style() == start);

    dots[int(start)]->click();
    EXPECT_TRUE(f.chosen.isEmpty()) << "the chosen look again changes nothing";
    dots[int(PomodoroVisualStyle::etherealDrift)]->click();
    EXPECT_EQ(f.chosen, QList<PomodoroVisualStyle>{PomodoroVisualStyle::etherealDrift});
    // The view was not told directly. The click went through setVisualStyle into the store, and
    // the background took the look from the changed settings.
    EXPECT_EQ(f.view->background()->style(), PomodoroVisualStyle::etherealDrift);
    EXPECT_TRUE(dots[int(PomodoroVisualStyle::etherealDrift)]->isSelected());
    EXPECT_FALSE(dots[int(start)]->isSelected());
}

TEST(BreakOverlay, AccentFollowsPhaseAndLook)
{
    struct Case {
        PomodoroPhase phase;
        PomodoroVisualStyle style;
        QRgb rgb;
    };
    using S = PomodoroVisualStyle;
    // The long break appears with two looks and two different colours, so the look counts as well
    // as the phase. The mask drops the alpha byte that QColor::rgb() sets to 0xFF, leaving
    // 0x7AA2FF from 0xFF7AA2FF.
    for (const Case &c : {Case{PomodoroPhase::focus, S::floatingBubbles, 0x7AA2FF},
                          Case{PomodoroPhase::shortBreak, S::etherealDrift, 0xFFD580},
                          Case{PomodoroPhase::longBreak, S::gentleGlow, 0xD4A0FF},
                          Case{PomodoroPhase::longBreak, S::softPulsate, 0xB8A0FF}})
        EXPECT_EQ(PomodoroBreakOverlayView::phaseAccent(c.phase, c.style).rgb() & 0xFFFFFF, c.rgb);
}

TEST(BreakOverlayHost, CoversTheWindowWhileTheTimerAsks)
{
    OverlayFixture f;
    QWidget window;
    window.resize(900, 600);
    window.show();
    PomodoroBreakOverlayHost::Options options;
    // Without animation the overlay comes and goes within the store call, which lets the checks
    // below read overlay() right after it.
    options.animated = false;
    options.reduceMotion = [] { return true; };
    // Declared last, so the host is destroyed before the window and the store it refers to.
    PomodoroBreakOverlayHost host(*f.store, &window, options);
    EXPECT_EQ(host.overlay(), nullptr);
    f.store->toggleRunning();
    f.runOut();
    ASSERT_NE(host.overlay(), nullptr);
    EXPECT_EQ(host.overlay()->geometry(), window.rect());
    EXPECT_TRUE(host.overlay()->background()->reducesMotion());
    // Reduced motion lowers the rate to 15 frames a second; the integer division gives 66 ms.
    EXPECT_EQ(host.overlay()->background()->frameInterval(), 1000 / 15);
    // The overlay has to follow a window that is resized while it is showing, not just take the
    // size it found when it was made.
    window.resize(1000, 700);
    EXPECT_EQ(host.overlay()->geometry(), window.rect());
    // The engine is created some time after the overlay, so it is waited for and not expected at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.overlay()->background()->engine() != nullptr; },
                                bramblet::test::kProgramDeadlineMs));
    f.store->dismissBreakTakeover();
    EXPECT_EQ(host.overlay(), nullptr);
    // The timer keeps going behind it; the next takeover makes a new overlay with a new arrangement.
    f.store->continueToNextPhase();
    // Dismissing holds for one phase end; going on to the break asks for the overlay again.
    ASSERT_NE(host.overlay(), nullptr);
}

TEST(BreakOverlaySnapshots, EachLook)
{
    for (PomodoroVisualStyle style : {PomodoroVisualStyle::floatingBubbles, PomodoroVisualStyle::softPulsate,
                                      PomodoroVisualStyle::etherealDrift, PomodoroVisualStyle::gentleGlow}) {
        PomodoroSettings settings;
        settings.visualStyle = style;
        OverlayFixture f(settings);
        f.store->toggleRunning();
        f.runOut();
        f.view->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->background()->engine() != nullptr; },
                                    bramblet::test::kProgramDeadlineMs));
        // Five short waits let the event loop run for about 100 ms, so that the background can
        // draw some frames before the picture is taken.
        for (int i = 0; i < 5; ++i)
            QTest::qWait(20);
        const QImage image = renderAt(f.view.get(), 1.0);
        // The dial's text is drawn: the middle of the window has white pixels.
        int white = 0;
        // 160 rows by 200 columns are 32,000 pixels. More than 50 of them above grey 200 is enough
        // to show that text was drawn, without depending on the font's exact shapes.
        for (int y = 300; y < 460; ++y)
            for (int x = 450; x < 650; ++x)
                white += qGray(image.pixel(x, y)) > 200;
        EXPECT_GT(white, 50) << int(style);
        // The number in the name is the enum value, so reordering the looks renames the pictures.
        saveSnapshot(image, QStringLiteral("BreakOverlay-%1@1x").arg(int(style)));
    }
}
