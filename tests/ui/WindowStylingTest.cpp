/*
 * Checks that window styling copies a theme's colours into a window's palette, does nothing when
 * they already match, and puts back a missing close button. Two tests call the static functions
 * directly, one of them counting palette events to tell a real change from a repeat. The last
 * builds a styler on a widget that has no window yet, then drives it only through Qt events and
 * theme changes and reads its effects from the palette, a callback and the captured log.
 */
#include "ui/WindowStyling.h"
#include "model/BuiltInTheme.h"
#include "model/Log.h"
#include "ui/Theme.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;

namespace {

// Counts palette changes, to see that restyling with the same values changes nothing.
struct PaletteChanges : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            ++count;
        // False lets the event go on to the window, so counting does not alter the change being
        // counted.
        return false;
    }
};

TEST(WindowStyling, ThemeGivesPaletteAndBackgroundOnlyWhenTheyDiffer)
{
    Theme theme;
    QWidget window;
    PaletteChanges changes;
    window.installEventFilter(&changes);

    WindowStyling::applyThemeToWindow(theme, &window, theme.pane());
    EXPECT_EQ(window.palette().color(QPalette::Window), theme.pane());
    EXPECT_EQ(window.palette().color(QPalette::WindowText), theme.text());
    EXPECT_TRUE(window.autoFillBackground());
    // A baseline and not a fixed number: one styling may raise more than one event, and the test
    // only needs the repeat to add none.
    const int afterFirst = changes.count;
    WindowStyling::applyThemeToWindow(theme, &window, theme.pane());
    EXPECT_EQ(changes.count, afterFirst);

    // Light and dark follow the theme; another dark theme changes the colours only.
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    WindowStyling::applyThemeToWindow(theme, &window, theme.paneHeader());
    EXPECT_EQ(window.palette().color(QPalette::Window), theme.paneHeader());
    EXPECT_EQ(window.palette().color(QPalette::Text), theme.text());
    EXPECT_GT(changes.count, afterFirst);
}

TEST(WindowStyling, CloseButtonComesBackOnCustomisedWindows)
{
    // CustomizeWindowHint switches off the default title bar buttons, so this window has a title
    // but no close button until the guard adds one. The second call then finds the flag set and
    // reports no change.
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    EXPECT_EQ(WindowStyling::ensureCloseButton(&window), QStringList{QStringLiteral("inserted the close button")});
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(WindowStyling::ensureCloseButton(&window).isEmpty());

    // A frameless window has no title bar to hold a button, so it must be left alone.
    QWidget frameless(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    EXPECT_TRUE(WindowStyling::ensureCloseButton(&frameless).isEmpty());

    // The window was repaired above, which is why the record says closable=true. Its title was
    // never set, hence the empty quotes.
    const QString record = WindowStyling::closeButtonRecord(&window, QStringLiteral("style first applied"),
                                                            {QStringLiteral("inserted the close button")});
    const QStringList lines = record.split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.first(), QStringLiteral("close button check, style first applied"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("window title=\"\" identifier=nil class=QWidget")));
    EXPECT_TRUE(lines.at(3).contains(QStringLiteral("closable=true titled=true")));
    EXPECT_EQ(lines.last(), QStringLiteral("guard changed: inserted the close button"));
}

TEST(ThemedWindowStyler, StylesItsWindowFollowsTheThemeAndLogsOnce)
{
    LogCapture log;
    Theme theme;
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Settings"));
    auto *content = new QWidget;
    QList<QWidget *> told;
    new ThemedWindowStyler(
        content, theme, [&theme] { return theme.pane(); }, [&](QWidget *w) { told.append(w); });
    // The styler was built while the content had no window, so it must notice the new parent by
    // itself.
    content->setParent(window.get());
    window->show();
    EXPECT_EQ(window->palette().color(QPalette::Window), theme.pane());
    EXPECT_TRUE(test::waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told.first(), window.get());

    theme.setColors(builtInThemeColors(BuiltInTheme::sand));
    EXPECT_EQ(window->palette().color(QPalette::Window), theme.pane());

    const QStringList records = log.lines();
    EXPECT_EQ(records.filter(QStringLiteral("[Window] close button check, style first applied")).size(), 1);
    ASSERT_FALSE(records.isEmpty());
    // One log entry holds the whole multi-line record, so the window line follows a newline inside
    // the first entry.
    EXPECT_TRUE(records.first().contains(QStringLiteral("\nwindow title=\"Settings\"")));
    // Re-attaching to the same window does not log "first applied" again.
    content->hide();
    content->show();
    EXPECT_EQ(log.lines().filter(QStringLiteral("style first applied")).size(), 1);
}

} // namespace
