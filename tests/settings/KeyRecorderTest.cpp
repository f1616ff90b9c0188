// The key recorder with real key events: what it stores (codes through the key table both ways),
// what cancels, the process-wide flag while it records, and Escape left to it by the window.

#include "SettingsTestSupport.h"

#include "model/ConfirmationRequest.h"
#include "model/KeyCodes.h"
#include "model/ShortcutAction.h"
#include "settings/KeyRecorder.h"
#include "settings/SettingsDecisions.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Shows a widget in an active window so that keyboard focus works offscreen.
void activateRecorderWindow(QWidget *window)
{
    // The window must be shown before it can become active, and keys reach a focused child only in
    // an active window. The function returns void because the ASSERT macros need that.
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// One key press with its modifiers, and the binding it must store.
struct RecordedKeyCase {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::optional<KeyBinding> expected; // none: the recording is cancelled
};

// A binding lists its text, its key code, then Ctrl, Shift, Alt and Meta. Ctrl+Shift+K is thus k
// with code 40, true, true, false, false. The text is the key's plain character, so Shift leaves k
// in lower case.
const RecordedKeyCase recordedKeyCases[] = {
    {"ctrlS", Qt::Key_S, Qt::ControlModifier, KeyBinding{"s", 1, true, false, false, false}},
    {"ctrlShiftK", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, KeyBinding{"k", 40, true, true, false, false}},
    {"altPeriod", Qt::Key_Period, Qt::AltModifier, KeyBinding{".", 47, false, false, true, false}},
    {"metaSpace", Qt::Key_Space, Qt::MetaModifier, KeyBinding{" ", 49, false, false, false, true}},
    {"plainLetter", Qt::Key_J, Qt::NoModifier, KeyBinding{"j", 38, false, false, false, false}},
    {"ctrlReturn", Qt::Key_Return, Qt::ControlModifier, KeyBinding{"\r", 36, true, false, false, false}},
    {"escapeCancels", Qt::Key_Escape, Qt::NoModifier, std::nullopt},
    // Keys that type no text record with the stored form's private-use characters.
    {"ctrlF5", Qt::Key_F5, Qt::ControlModifier, KeyBinding{QString(QChar(0xF708)), 96, true, false, false, false}},
    {"altUpArrow", Qt::Key_Up, Qt::AltModifier, KeyBinding{QString(QChar(0xF700)), 126, false, false, true, false}},
    {"shiftForwardDelete", Qt::Key_Delete, Qt::ShiftModifier,
     KeyBinding{QString(QChar(0xF728)), 117, false, true, false, false}},
    {"ctrlBackspace", Qt::Key_Backspace, Qt::ControlModifier,
     KeyBinding{QString(QChar(0x7F)), 51, true, false, false, false}},
    {"ctrlPageDown", Qt::Key_PageDown, Qt::ControlModifier,
     KeyBinding{QString(QChar(0xF72D)), 121, true, false, false, false}},
    // A key with neither characters nor a stored code.
    {"keyWithoutCharactersCancels", Qt::Key_Insert, Qt::ControlModifier, std::nullopt},
};

class RecordedKeys : public ::testing::TestWithParam<RecordedKeyCase> {};

} // namespace

TEST_P(RecordedKeys, BecomeBindingsOrCancel)
{
    const RecordedKeyCase &c = GetParam();
    Theme theme;
    // The shortcut the recorder starts with. It differs from each one in the table, so the text at
    // the end shows whether it was kept or replaced.
    const KeyBinding before{"t", 17, true, false, false, false};
    QWidget window;
    // The window owns the recorder and deletes it. The theme is declared first so that it outlives
    // both.
    auto *recorder = new KeyRecorder(theme, before, &window);
    activateRecorderWindow(&window);
    std::optional<KeyBinding> got;
    // Nothing else sets the value, so a cancelled case, which expects none, also proves that no
    // signal was sent.
    QObject::connect(recorder, &KeyRecorder::recorded, [&](const KeyBinding &b) { got = b; });

    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    // The flag is static and covers every recorder in the process, so it is checked both while
    // recording and after.
    EXPECT_TRUE(KeyRecorder::isAnyRecording());
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Type shortcut (Esc cancel)"));
    QTest::keyClick(recorder, c.key, c.modifiers);
    // Work queued by the key press must run before the state is read.
    runPostedEvents();

    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(KeyRecorder::isAnyRecording());
    EXPECT_EQ(got, c.expected);
    // A cancelled recording has to show the earlier shortcut again and not the prompt.
    EXPECT_EQ(recorder->shownText(), (c.expected ? *c.expected : before).displayString());
    // This asks whether a code is present, not whether it is nonzero, since 0 is a code that
    // bindings use.
    if (c.expected && c.expected->keyCode) {
        // The stored code reads back as the key pressed.
        const std::optional<keycodes::QtKey> back = keycodes::qtKeyForKeyCode(*c.expected->keyCode);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->key, c.key == Qt::Key_Return ? Qt::Key_Return : c.key);
    }
}

INSTANTIATE_TEST_SUITE_P(KeyRecorder, RecordedKeys, ::testing::ValuesIn(recordedKeyCases), caseName);

TEST(KeyRecorderModifiers, HeldModifiersShowAndRecordNothing)
{
    Theme theme;
    QWidget window;
    auto *recorder = new KeyRecorder(theme, KeyBinding{"t", 17, true, false, false, false}, &window);
    activateRecorderWindow(&window);
    // A count shows how many signals came, and it must stay at none through two presses and two
    // releases.
    int recordings = 0;
    QObject::connect(recorder, &KeyRecorder::recorded, [&] { ++recordings; });
    QTest::mouseClick(recorder, Qt::LeftButton);
    // The modifiers passed with each event are those held once it has happened: Ctrl, then Ctrl
    // and Shift, then Ctrl again, then none.
    QTest::keyPress(recorder, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(recorder, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    // In the order of the finished shortcut, so the text grows into it.
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Ctrl+Shift+…"));
    QTest::keyRelease(recorder, Qt::Key_Shift, Qt::ControlModifier);
    QTest::keyRelease(recorder, Qt::Key_Control, Qt::NoModifier);
    runPostedEvents();
    // Letting go of the modifiers neither finishes nor cancels; the recorder goes on waiting for a
    // key.
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recordings, 0);
    // Recording is ended here because isAnyRecording is shared by the whole process and other
    // tests check it.
    recorder->cancelRecording();
}

TEST(KeyRecorderDrawing, ThePromptAndLongHeldModifiersFitTheField)
{
    Theme theme;
    QWidget window;
    auto *recorder = new KeyRecorder(theme, KeyBinding{"t", 17, true, false, false, false}, &window);
    activateRecorderWindow(&window);
    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    // Draws the recorder into an image and finds the leftmost and rightmost columns with text. The
    // argument names the state in a failure's message.
    const auto check = [&](const char *what) {
        const QImage image = recorder->grab().toImage();
        // Text in the accent; the frame's own line is left out, a column in from each side.
        int left = image.width(), right = -1;
        // The left edge starts at the image's width and the right one at -1, so the first matching
        // pixel sets both. Three rows are skipped at the top and bottom to keep the frame out.
        for (int y = 3; y < image.height() - 3; ++y) {
            for (int x = 2; x < image.width() - 2; ++x) {
                const QColor c = image.pixelColor(x, y);
                // The differences of the three channels are added, so smoothed edges of letters
                // count too. A pixel 30 off in each channel sums to 90 and matches; one 40 off
                // reaches 120 and doesn't.
                if (qAbs(c.red() - theme.accent().red()) + qAbs(c.green() - theme.accent().green()) +
                        qAbs(c.blue() - theme.accent().blue()) <
                    120) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // This must come first. With no text found, left is the width and right is -1, so their
        // sum is only 1 away from the width and the centring check would pass on an empty field.
        ASSERT_GE(right, 0) << what;
        // The text stands clear of both ends: it is drawn whole, not cut at the field's edges.
        EXPECT_GE(left, KeyRecorder::textInset - 1) << what;
        EXPECT_LE(right, image.width() - KeyRecorder::textInset) << what;
        // Centred text has about as much room on both sides: in a field 200 wide, text from 40 to
        // 159 sums to 199, which is 1 off. A limit of 4 lets the middle move by about two pixels.
        EXPECT_LE(qAbs((left + right) - image.width()), 4) << what << ": centred";
    };
    check("prompt");
    // Each press adds one modifier until all four are held, which gives a much longer text than a
    // single one.
    QTest::keyPress(recorder, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(recorder, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyPress(recorder, Qt::Key_Shift, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyPress(recorder, Qt::Key_Meta,
                    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Ctrl+Alt+Shift+Meta+…"));
    check("four modifiers");
    recorder->cancelRecording();
}

TEST(KeyRecorderFocus, LosingTheFocusOrAnotherRecorderCancels)
{
    Theme theme;
    QWidget window;
    auto *first = new KeyRecorder(theme, KeyBinding{"a", 0, true, false, false, false}, &window);
    auto *second = new KeyRecorder(theme, KeyBinding{"b", 11, true, false, false, false}, &window);
    // There is no layout, so without these moves the children would all lie at the window's top
    // left corner.
    second->move(0, 40);
    auto *other = new QLineEdit(&window);
    other->move(0, 80);
    activateRecorderWindow(&window);

    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(first->isRecording());
    // The click both starts the second recorder and ends the first, so the shared flag stays true
    // throughout while its owner changes.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(first->isRecording());
    EXPECT_TRUE(second->isRecording());
    EXPECT_TRUE(KeyRecorder::isAnyRecording());
    // Moving the focus is enough to cancel, with no key or click. The checks follow directly, so
    // the recorder has to stop during the focus change itself.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(second->isRecording());
    EXPECT_FALSE(KeyRecorder::isAnyRecording());
}

TEST(SettingsWindowEscape, ClosesTheWindowUnlessARecorderRecords)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    // The recorder is looked up in the current page, so the shortcuts page has to be opened first.
    view.sidebarRow(SettingsSection::shortcuts)->click();
    activateRecorderWindow(&view);
    auto *recorder = view.currentPage()->findChild<KeyRecorder *>(QStringLiteral("shortcut-newView"));
    ASSERT_NE(recorder, nullptr);

    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    // The key goes to the focused widget, as one from a keyboard would. The recorder has to use it
    // up, or the window would close as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(view.isVisible());

    // After the cancelled recording the focus may be on no widget, and the view itself then gets
    // the key. This second Escape finds no recorder at work and closes the window.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
}

TEST(ShortcutsPage, ARecordedShortcutIsStoredAndATakenOneIsRefused)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    view.sidebarRow(SettingsSection::shortcuts)->click();
    activateRecorderWindow(&view);
    auto *recorder = view.currentPage()->findChild<KeyRecorder *>(QStringLiteral("shortcut-newView"));
    ASSERT_NE(recorder, nullptr);

    QTest::mouseClick(recorder, Qt::LeftButton);
    QTest::keyClick(recorder, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    // Overrides are stored under the action's name, so this entry shows that the recording reached
    // the settings.
    ASSERT_TRUE(waitUntil([&] { return f.state->settings().keyBindings.overrides.contains("newView"); }));
    EXPECT_EQ(f.state->settings().keyBindings.binding(ShortcutAction::newView),
              (KeyBinding{"y", 16, true, false, true, false}));
    // The stored file is read as well, so the code must be written out and not just kept in
    // memory.
    EXPECT_EQ(valueAt(f.storedSettings(), "keyBindings.overrides.newView.keyCode").toInt(), 16);

    // Ctrl+W is Close Pane's: refused, the old shortcut stays and shows again.
    EXPECT_EQ(recordShortcut(*f.model, ShortcutAction::newView, KeyBinding{"w", 13, true, false, false, false}),
              ShortcutAction::closePane);
    EXPECT_EQ(f.state->settings().keyBindings.binding(ShortcutAction::newView),
              (KeyBinding{"y", 16, true, false, true, false}));
    EXPECT_EQ(shortcutConflictRequest(ShortcutAction::closePane).message,
              QStringLiteral("This shortcut is already used by \"Close Pane\"."));

    // The button depends on there being an override: it is enabled with the one recorded above and
    // disabled once the reset has removed it.
    auto *resetAll = view.currentPage()->findChild<QPushButton *>(QStringLiteral("resetAllShortcuts"));
    ASSERT_NE(resetAll, nullptr);
    EXPECT_TRUE(resetAll->isEnabled());
    resetAll->click();
    EXPECT_TRUE(f.state->settings().keyBindings.overrides.isEmpty());
    EXPECT_FALSE(resetAll->isEnabled());
    // The recorder that is already open must follow the reset without the page being built again.
    EXPECT_EQ(recorder->shownText(), defaultBinding(ShortcutAction::newView).displayString());
}
