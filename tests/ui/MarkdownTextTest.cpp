/*
 * Builds MarkdownText widgets from short Markdown strings and checks the rows, labels and pixels
 * that come out, under contrasting themes. Most tests read geometry through rows() and named child
 * widgets, and several also render the view, or a stage around it, and compare pixels with the
 * theme's colours. Layout has to be settled before pixels are read, by resizing and showing the
 * view or by activating the stage's layout and running posted events. The table test goes further
 * and asks the MarkdownTableLayout for its column widths and row heights. Snapshots are saved
 * along the way, but no assertion reads them.
 */
#include "ui/MarkdownText.h"
#include "support/EventLoop.h"
#include "ui/MarkdownTableLayout.h"
#include "ui/Theme.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::anyPixelIs;
using bramblet::test::NamedTheme;
using bramblet::test::pixelIs;

namespace {

class MarkdownView : public test::ThemedTest {};

// A snapshot of the Markdown as a view shows it: on the pane colour, at a fixed width, at 1x, 1.5x
// and 2x.
void snapshotOnPane(Theme &theme, const QString &markdown, int width, const QString &name)
{
    // Without a snapshot directory the result would go nowhere, so the second widget isn't built
    // at all.
    if (test::snapshotDirectory().isEmpty())
        return;
    test::Stage stage(theme.pane(), 12);
    stage.hold(new MarkdownText(theme, markdown, 13))->setFixedWidth(width);
    stage.show();
    // Layout requests are posted events in Qt, so they have to run before the stage is saved at
    // its final size.
    test::runPostedEvents();
    test::saveSnapshot(&stage, name);
}

// The gap above a block is kept as the top margin of its row's layout, so spacing can be checked
// without showing the view.
int topPadding(QWidget *row)
{
    return row->layout()->contentsMargins().top();
}

TEST_P(MarkdownView, SpacingBetweenBlocks)
{
    MarkdownText view(theme, "# Title\n\nText\n\n- a\n- b\n\nafter", 13);
    const auto rows = view.rows();
    ASSERT_EQ(rows.size(), 5);
    // The first row gets no gap, separate blocks stand 12 apart, and items of one list 6. Here the
    // 6 belongs to "b", which follows "a"; "after" is a new block and gets 12 again.
    const int expected[] = {0, 12, 12, 6, 12};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(topPadding(rows[i]), expected[i]) << i;
    MarkdownText empty(theme, "", 13);
    EXPECT_TRUE(empty.rows().isEmpty());
}

TEST_P(MarkdownView, ListsQuotesAndIndents)
{
    MarkdownText view(theme, "- one\n  - two\n    - three\n\n> > quoted", 13);
    const auto rows = view.rows();
    ASSERT_EQ(rows.size(), 4);
    // Each nesting level adds 20 pixels to the left margin of the list widget inside the row, so
    // the third level starts at 40.
    const int indents[] = {0, 20, 40};
    for (int i = 0; i < 3; ++i) {
        auto *listRow = rows[i]->layout()->itemAt(0)->widget();
        EXPECT_EQ(listRow->layout()->contentsMargins().left(), indents[i]);
        auto *marker = listRow->findChild<QLabel *>("markdownMarker");
        ASSERT_NE(marker, nullptr);
        EXPECT_GE(marker->minimumWidth(), 14);
    }
    auto *quote = rows[3]->layout()->itemAt(0)->widget();
    EXPECT_EQ(quote->layout()->contentsMargins().left(), 10);
    // The quote is nested two deep, yet it makes one row with one bar and a left margin of 10.
    EXPECT_EQ(quote->findChildren<QWidget *>("markdownQuoteBar").size(), 1);
    view.resize(300, view.heightForWidth(300));
    view.show();
    const QImage image = test::render(&view);
    test::Stage stage(theme.pane(), 12);
    MarkdownText *shown = stage.hold(new MarkdownText(theme, "- one\n  - two\n    - three\n\n> > quoted", 13));
    shown->setFixedWidth(300);
    stage.layout()->activate();
    test::saveSnapshot(&stage, snap("MarkdownText-lists"));
    auto *bar = quote->findChild<QWidget *>("markdownQuoteBar");
    // The bar is sampled at its left edge, halfway down. mapTo turns that point into view
    // coordinates, which match the image because the view itself was rendered.
    EXPECT_TRUE(pixelIs(image, bar->mapTo(&view, QPoint(0, bar->height() / 2)), theme.hairline()));
}

TEST_P(MarkdownView, CodeRuleAndHeadingLooks)
{
    // The last argument colours paragraphs red, a colour chosen to stand out from the theme so
    // that the checks at the end can tell who uses it.
    MarkdownText view(theme, "## Heading\n\n```\nlet x = 1\n```\n\n---\n\nend", 13, QFont::Normal, QColor("#FF0000"));
    view.resize(320, view.sizeHint().height());
    view.show();
    const QImage image = test::render(&view);
    snapshotOnPane(theme, "## Heading\n\n```\nlet x = 1\n```\n\n---\n\nend", 320, snap("MarkdownText-blocks"));
    auto *code = view.findChild<QLabel *>("markdownCode");
    ASSERT_NE(code, nullptr);
    // Code is set one pixel smaller than the base size of 13, and the second-level heading further
    // down one pixel larger, at 14.
    EXPECT_EQ(code->font().pixelSize(), 12);
    EXPECT_EQ(code->width(), 320);
    // Two pixels in from the corner the sample hits the code block's background rather than its
    // text.
    EXPECT_TRUE(pixelIs(image, code->mapTo(&view, QPoint(2, 2)), theme.control()));
    auto *rule = view.findChild<QWidget *>("markdownRule");
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->height(), 1);
    EXPECT_EQ(rule->width(), 320);
    EXPECT_TRUE(pixelIs(image, rule->mapTo(&view, QPoint(100, 0)), theme.hairline()));
    // The heading ignores the paragraph colour; the paragraph takes it.
    auto *heading = view.rows()[0]->findChild<QLabel *>();
    EXPECT_EQ(heading->font().pixelSize(), 14);
    EXPECT_EQ(heading->palette().color(QPalette::WindowText), theme.textStrong());
    // Rows follow the source order: heading 0, code 1, rule 2, paragraph 3.
    auto *paragraph = view.rows()[3]->findChild<QLabel *>();
    EXPECT_EQ(paragraph->palette().color(QPalette::WindowText), QColor("#FF0000"));
}

TEST_P(MarkdownView, LinksFollowTheCallersTest)
{
    QList<QUrl> opened;
    MarkdownText plain(theme, "[docs](https://docs.example)", 13);
    // With no test for links passed in, the link is flattened to its label followed by the address
    // in brackets, and activating it is refused.
    EXPECT_EQ(MarkdownBlock::plainText(plain.blocks()[0].text), "docs (https://docs.example)");
    EXPECT_FALSE(plain.activateLink(QUrl("https://docs.example")));

    auto accept = [](const QUrl &u) { return u.host() == "docs.example"; };
    MarkdownText linked(theme, "[docs](https://docs.example)", 13, QFont::Normal, std::nullopt, accept,
                        [&](const QUrl &u) { opened << u; });
    auto *label = linked.rows()[0]->findChild<QLabel *>();
    // An accepted link is coloured inside the label's rich text, so the accent's hex name has to
    // appear in the markup.
    EXPECT_TRUE(label->text().contains(theme.accent().name()));
    EXPECT_TRUE(linked.activateLink(QUrl("https://docs.example")));
    EXPECT_FALSE(linked.activateLink(QUrl("https://elsewhere.example")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://docs.example")});
    // An accepted address isn't enough: without a handler to call, activateLink still reports
    // false.
    MarkdownText noHandler(theme, "[docs](https://docs.example)", 13, QFont::Normal, std::nullopt, accept);
    EXPECT_FALSE(noHandler.activateLink(QUrl("https://docs.example")));
}

TEST_P(MarkdownView, TableColumnsSeparatorsAndScrolling)
{
    MarkdownText view(theme, "| a | b |\n|:-:|--:|\n| 1 | 2 |\n| 3 | 4 |", 13);
    auto *scroll = view.findChild<QScrollArea *>("markdownTableScroll");
    ASSERT_NE(scroll, nullptr);
    auto *layout = static_cast<MarkdownTableLayout *>(scroll->widget()->layout());
    const auto widths = layout->columnWidths();
    const auto heights = layout->rowHeights(widths);
    // The header and two body rows make three; the delimiter line of the Markdown sets alignment
    // and adds no row.
    ASSERT_EQ(heights.size(), 3u);
    // Rows are divided by one-pixel separators, two for three rows. They are layout items as well,
    // which is why the count below is 6 cells plus 2.
    EXPECT_EQ(layout->sizeHint().height(), heights[0] + heights[1] + heights[2] + 2);
    EXPECT_EQ(layout->count(), 3 * 2 + 2);
    view.resize(400, view.sizeHint().height());
    view.show();
    test::runPostedEvents();
    const QImage image = test::render(&view);
    snapshotOnPane(theme, "| a | b |\n|:-:|--:|\n| 1 | 2 |\n| 3 | 4 |", 400, snap("MarkdownText-table"));
    const QPoint origin = scroll->widget()->mapTo(&view, QPoint(0, 0));
    // The first separator lies directly under the header, so its y within the table equals the
    // header's height.
    EXPECT_TRUE(pixelIs(image, origin + QPoint(2, heights[0]), theme.hairline()));
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);

    const QString longCell = QString("word ").repeated(80);
    MarkdownText wide(theme, "| " + longCell + " | " + longCell + " |\n|---|---|\n| x | y |", 13);
    auto *wideLayout =
        static_cast<MarkdownTableLayout *>(wide.findChild<QScrollArea *>("markdownTableScroll")->widget()->layout());
    // Both columns would be far wider than this; each is capped at 280. Together they need at
    // least 560 pixels, so at a view width of 300 the table has to scroll.
    EXPECT_EQ(wideLayout->columnWidths(), (std::vector<int>{280, 280}));
    wide.resize(300, 400);
    wide.show();
    test::runPostedEvents();
    EXPECT_GT(wide.findChild<QScrollArea *>("markdownTableScroll")->horizontalScrollBar()->maximum(), 0);

    MarkdownText single(theme, "| only |\n|---|", 13);
    auto *singleLayout =
        static_cast<MarkdownTableLayout *>(single.findChild<QScrollArea *>("markdownTableScroll")->widget()->layout());
    // A lone header row has nothing to be divided from, so its single cell is the whole layout.
    EXPECT_EQ(singleLayout->count(), 1);
    EXPECT_EQ(singleLayout->sizeHint().height(), singleLayout->rowHeights(singleLayout->columnWidths())[0]);
}

// The lowest pixel row of `area` that holds ink of (nearly) `color`, or -1.
int lowestInkRow(const QImage &image, const QRect &area, const QColor &color)
{
    // Clipping keeps the scan inside the image. An area wholly outside it becomes empty, the loop
    // never runs and the result is -1.
    const QRect r = area.intersected(image.rect());
    for (int y = r.bottom(); y >= r.top(); --y)
        if (anyPixelIs(image, QRect(r.left(), y, r.width(), 1), color, 40))
            return y;
    return -1;
}

TEST_P(MarkdownView, NarrowViewShowsEveryLine)
{
    const QString markdown = "A paragraph long enough to wrap onto several lines when the view is narrow.\n\n"
                             "- a list item that also wraps onto more than one line\n"
                             "- short\n\n"
                             "> a quoted remark that wraps as well, and its bar follows it down\n\n"
                             "The last line.";
    test::Stage stage(theme.pane());
    MarkdownText &view = *stage.hold(new MarkdownText(theme, markdown, 13));
    ASSERT_TRUE(view.hasHeightForWidth());
    EXPECT_GT(view.heightForWidth(180), view.heightForWidth(600));
    view.setFixedWidth(180);
    stage.layout()->activate();
    stage.show();
    test::runPostedEvents();
    EXPECT_GE(view.height(), view.heightForWidth(180));
    // Every wrapped text got the height its width needs: nothing is cut off.
    for (QLabel *label : view.findChildren<QLabel *>()) {
        // Labels without word wrap have no height that depends on width, so they are left out.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    for (qreal scale : {1.0, 2.0}) {
        const QImage image = test::renderAt(&stage, scale);
        // The last paragraph's text is drawn within the view.
        QLabel *last = view.rows().last()->findChild<QLabel *>();
        // Widget geometry is in logical pixels and the image in device pixels, so position and
        // size are both multiplied: at 2x a label at x 10 is searched from x 20.
        const QRect lastArea(last->mapTo(&stage, QPoint(0, 0)) * scale, last->size() * scale);
        EXPECT_GE(lowestInkRow(image, lastArea, theme.text()), 0) << scale;
    }
    test::saveSnapshot(&stage, snap("MarkdownText-narrow"));
}

TEST_P(MarkdownView, ListMarkersSitOnTheFirstBaseline)
{
    test::Stage stage(theme.pane());
    MarkdownText &view =
        *stage.hold(new MarkdownText(theme, "1. 1234 and a second line of text that wraps\n2. 5678", 13));
    view.setFixedWidth(160);
    stage.layout()->activate();
    stage.show();
    test::runPostedEvents();
    for (qreal scale : {1.0, 2.0}) {
        const QImage image = test::renderAt(&stage, scale);
        for (QWidget *row : view.rows()) {
            auto *marker = row->findChild<QLabel *>("markdownMarker");
            ASSERT_NE(marker, nullptr);
            QLabel *text = nullptr;
            // A row holds the marker and its text as labels; the one that isn't the marker is the
            // text.
            for (QLabel *l : row->findChildren<QLabel *>())
                if (l != marker)
                    text = l;
            ASSERT_NE(text, nullptr);
            const QRect markerArea(marker->mapTo(&stage, QPoint(0, 0)) * scale, marker->size() * scale);
            // Only the first line of the text: digits, which stand on the baseline.
            const int firstLine = QFontMetrics(text->font()).lineSpacing() + 4;
            // The area is cut to the width of four digits, because a letter with a descender would
            // push the lowest ink below the baseline.
            const QRect textArea(text->mapTo(&stage, QPoint(0, 0)) * scale,
                                 QSize(QFontMetrics(text->font()).horizontalAdvance("1234"), firstLine) * scale);
            const int markerBase = lowestInkRow(image, markerArea, theme.textSecondary());
            const int textBase = lowestInkRow(image, textArea, theme.text());
            ASSERT_GE(markerBase, 0);
            ASSERT_GE(textBase, 0);
            // The tolerance is one logical pixel, which is 1 device pixel at 1x and 2 at 2x.
            EXPECT_NEAR(markerBase, textBase, scale) << "scale " << scale;
        }
    }
    test::saveSnapshot(&stage, snap("MarkdownText-markers"));
}

INSTANTIATE_TEST_SUITE_P(Themes, MarkdownView, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
