// A sheet reads as a sheet on any desktop, a compositor or none: its window has a border of its
// own in both themes, and the window behind it is dimmed while it is shown and bright again once
// it is gone. Both ways a sheet opens are drawn: a kit sheet presented over a window, and a
// confirmation begun as a sheet.

#include "model/ConfirmationRequest.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ModalSheet.h"
#include "ui/SheetWindow.h"
#include "ui/Theme.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace bramblet::test {
namespace {

// A window behind the sheet, filled with the colour a sheet's content has: without an edge the
// two would run together.
class WindowBehind : public QWidget {
public:
    explicit WindowBehind(const Theme &theme)
        : m_theme(theme)
    {
        resize(700, 500);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_theme.pane());
    }

private:
    const Theme &m_theme;
};

struct Presenter {
    const char *name;
    // Opens a sheet over `window`; gives the sheet's window.
    std::function<SheetWindow *(Theme &, QWidget *window)> open;
};

const Presenter presenters[] = {
    {"modalSheet",
     [](Theme &theme, QWidget *window) -> SheetWindow * {
         auto *sheet = new ModalSheet(theme, QStringLiteral("Delete Project"), std::nullopt, 420);
         return qobject_cast<SheetWindow *>(sheet->presentAsSheet(window));
     }},
    {"confirmation",
     [](Theme &theme, QWidget *window) -> SheetWindow * {
         ConfirmationRequest request;
         request.title = QStringLiteral("Close this service pane?");
         request.buttons = {{QStringLiteral("Close"), ConfirmationButton::Role::destructive, {}},
                            {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
         auto *panel = new ConfirmationPanel(request, theme);
         panel->beginSheet(window, [](std::optional<int>, bool) {});
         return panel;
     }},
};

class SheetEdge : public ThemedTest {};

TEST_P(SheetEdge, TheSheetHasABorderAndDimsTheWindowBehindUntilItCloses)
{
    for (const Presenter &presenter : presenters) {
        SCOPED_TRACE(presenter.name);
        WindowBehind window(theme);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QPoint probe(20, 20);
        const QColor bright = render(&window).pixelColor(probe);

        QPointer<SheetWindow> sheet = presenter.open(theme, &window);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
        const QImage drawn = render(sheet);
        saveSnapshot(drawn, snap(QStringLiteral("SheetEdge-") + QLatin1String(presenter.name)));

        // Every edge is the border, which stands apart from the sheet's own colours.
        const QColor border = sheet->borderColor();
        const int right = drawn.width() - 1;
        const int bottom = drawn.height() - 1;
        for (const QPoint at : {QPoint(drawn.width() / 2, 0), QPoint(drawn.width() / 2, bottom),
                                QPoint(0, drawn.height() / 2), QPoint(right, drawn.height() / 2)})
            EXPECT_TRUE(pixelIs(drawn, at, border)) << at.x() << "," << at.y();
        for (const QColor inner : {theme.pane(), theme.paneHeader()})
            EXPECT_FALSE(pixelIs(QImage(drawn.copy(0, 0, 1, 1)), {0, 0}, inner, 6)) << "the border shows";

        // The window behind is dimmed while the sheet is shown.
        ASSERT_NE(sheet->backdrop(), nullptr);
        const QColor dimmed = render(&window).pixelColor(probe);
        const auto expected = [&](int channel) { return qRound(channel * (1 - SheetBackdrop::dimming)); };
        EXPECT_NEAR(dimmed.red(), expected(bright.red()), 2);
        EXPECT_NEAR(dimmed.green(), expected(bright.green()), 2);
        EXPECT_NEAR(dimmed.blue(), expected(bright.blue()), 2);

        sheet->close();
        ASSERT_TRUE(waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
        EXPECT_TRUE(pixelIs(render(&window), probe, bright)) << "bright again once the sheet is gone";
        delete sheet.data();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, SheetEdge, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
