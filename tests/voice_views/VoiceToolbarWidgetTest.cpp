// The microphone over a real manager recording from a file-fed capture: what it shows in each
// dictation state, when it takes no room, and its tooltip with the person's binding.

#include "voice_views/VoiceToolbarWidget.h"

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "VoiceViewsTestSupport.h"

#include <QPainter>
#include <QtMath>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Checks the elapsed-time text as a plain function first, then takes one widget through a whole
// dictation: hidden, idle, rebound to another key, recording, failed and idle again. The widget
// learns the bar's visibility and the key binding from callbacks over local variables, so the test
// changes a variable and calls refresh() before looking again. Changes of the manager's state are
// checked without a refresh() call. Each phase starts from the state the one before it left, so
// their order matters.
struct RunningTimeCase {
    const char *name;
    double seconds;
    const char *text;
};

class MicrophoneRunningTime : public testing::TestWithParam<RunningTimeCase> {};

TEST_P(MicrophoneRunningTime, ShowsWholeMinutesAndSeconds)
{
    EXPECT_EQ(VoiceToolbarWidget::runningTime(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

// Fractions are cut, not rounded: 59.9 stays at 0:59. There is no hours field, so 3725 seconds,
// which is 62 * 60 + 5, reads 62:05.
INSTANTIATE_TEST_SUITE_P(Cases, MicrophoneRunningTime,
                         testing::Values(RunningTimeCase{"start", 0, "0:00"}, RunningTimeCase{"almost", 59.9, "0:59"},
                                         RunningTimeCase{"minute", 60, "1:00"},
                                         RunningTimeCase{"pastAnHour", 3725, "62:05"}),
                         caseName);

// The widget has no fill of its own: drawn on the status bar's colour.
QImage micOnBar(QWidget &widget, const QColor &fill)
{
    QImage out(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill must come before any painting.
    out.fill(fill);
    QPainter painter(&out);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which is on by default and would
    // paint the widget's background over the bar's colour.
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

TEST(VoiceToolbarWidget, FollowsTheDictationAndTakesNoRoomWhileTheBarIsHidden)
{
    // Locals are destroyed in reverse order, so the widget goes before the manager, theme and
    // variables it was given.
    VoiceViewHarness harness;
    harness.useProgram("hello");
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    bool barShown = false;
    int toggles = 0;
    VoiceViewContext context;
    // The first two flags together read as Ctrl+Shift in the tooltip below, and the third one
    // alone reads as Alt.
    KeyBinding binding{QStringLiteral("m"), std::nullopt, true, true, false, false};
    // Captures by reference and builds the settings anew on each call, so a later assignment to
    // binding is seen at the next lookup.
    context.keyBindings = [&] {
        KeyBindingsSettings bindings;
        bindings.overrides.insert(QStringLiteral("toggleVoiceRecording"), binding);
        return bindings;
    };
    VoiceToolbarWidget widget(theme, *harness.manager, harness.manager->recorder(), context,
                              {[&] { ++toggles; }, [&] { return barShown; }});
    EXPECT_TRUE(widget.isEmpty());
    EXPECT_EQ(widget.sizeHint(), QSize(0, 0));
    // A click while the widget is empty must not reach the toggle callback, so the count stays at
    // 0.
    widget.click();
    EXPECT_EQ(toggles, 0);

    barShown = true;
    widget.refresh();
    EXPECT_FALSE(widget.isEmpty());
    EXPECT_EQ(widget.look(), VoiceToolbarWidget::Look::microphone);
    EXPECT_EQ(widget.sizeHint().height(), 20);
    EXPECT_EQ(widget.toolTip(), QStringLiteral("Voice Input (Ctrl+Shift+M)"));
    EXPECT_EQ(widget.symbolColor(), theme.textSecondary());
    widget.click();
    EXPECT_EQ(toggles, 1);
    binding = KeyBinding{QStringLiteral("k"), std::nullopt, false, false, true, false};
    widget.refresh();
    EXPECT_EQ(widget.toolTip(), QStringLiteral("Voice Input (Alt+K)"));

    // Recording shows even with the bar hidden, in red with its running time.
    barShown = false;
    // The state is read right after the call, with no wait, so recording has to begin before
    // toggleRecording returns.
    harness.manager->toggleRecording(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(harness.manager->state().kind, VoiceRecordingState::Kind::recording);
    EXPECT_FALSE(widget.isEmpty());
    EXPECT_EQ(widget.look(), VoiceToolbarWidget::Look::recording);
    EXPECT_EQ(widget.runningTimeText(), QStringLiteral("0:00"));
    EXPECT_EQ(widget.symbolColor(), theme.fixed(FixedColor::errorRed));
    EXPECT_EQ(widget.toolTip(), QStringLiteral("Stop Recording (Alt+K)"));
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme shown(builtInThemeColors(which));
        // These widgets are made while the recording is already running, so they must take their
        // look from the manager's present state rather than from a later change.
        VoiceToolbarWidget drawn(shown, *harness.manager, harness.manager->recorder(), context, {});
        drawn.resize(drawn.sizeHint());
        saveSnapshot(micOnBar(drawn, shown.chrome()),
                     QStringLiteral("VoiceToolbarWidget-recording-") + themeSuffix(which));
    }

    // A stop with voice input turned off meanwhile ends in the error state, which looks idle.
    harness.voice.whisperMethod = WhisperMethod::none;
    harness.manager->toggleRecording(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return harness.manager->state().kind == VoiceRecordingState::Kind::error; }));
    // barShown is still false here, so the error state alone does not make the widget visible.
    EXPECT_TRUE(widget.isEmpty());
    barShown = true;
    widget.refresh();
    EXPECT_EQ(widget.look(), VoiceToolbarWidget::Look::microphone);
    EXPECT_TRUE(widget.toolTip().startsWith(QStringLiteral("Voice Input")));
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme shown(builtInThemeColors(which));
        VoiceToolbarWidget drawn(shown, *harness.manager, harness.manager->recorder(), context, {});
        drawn.resize(drawn.sizeHint());
        saveSnapshot(micOnBar(drawn, shown.chrome()), QStringLiteral("VoiceToolbarWidget-idle-") + themeSuffix(which));
    }
}

} // namespace
