#include "ui/MarkdownText.h"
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

int topPadding(QWidget *row)
{
    return row->layout()->contentsMargins().top();
}

TEST_P(MarkdownView, SpacingBetweenBlocks)
{
    MarkdownText view(theme, "# Title\n\nText\n\n- a\n- b\n\nafter", 13);
    const auto rows = view.rows();
    ASSERT_EQ(rows.size(), 5);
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
    EXPECT_EQ(quote->findChildren<QWidget *>("markdownQuoteBar").size(), 1);
    view.resize(300, view.sizeHint().height());
    view.show();
    const QImage image = test::render(&view);
    test::saveSnapshot(image, snap("MarkdownText-lists"));
    auto *bar = quote->findChild<QWidget *>("markdownQuoteBar");
    EXPECT_TRUE(pixelIs(image, bar->mapTo(&view, QPoint(0, bar->height() / 2)), theme.hairline()));
}

TEST_P(MarkdownView, CodeRuleAndHeadingLooks)
{
    MarkdownText view(theme, "## Heading\n\n```\nlet x = 1\n```\n\n---\n\nend", 13, QFont::Normal, QColor("#FF0000"));
    view.resize(320, view.sizeHint().height());
    view.show();
    const QImage image = test::render(&view);
    test::saveSnapshot(image, snap("MarkdownText-blocks"));
    auto *code = view.findChild<QLabel *>("markdownCode");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->font().pixelSize(), 12);
    EXPECT_EQ(code->width(), 320);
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
    auto *paragraph = view.rows()[3]->findChild<QLabel *>();
    EXPECT_EQ(paragraph->palette().color(QPalette::WindowText), QColor("#FF0000"));
}

TEST_P(MarkdownView, LinksFollowTheCallersTest)
{
    QList<QUrl> opened;
    MarkdownText plain(theme, "[docs](https://docs.example)", 13);
    EXPECT_EQ(MarkdownBlock::plainText(plain.blocks()[0].text), "docs (https://docs.example)");
    EXPECT_FALSE(plain.activateLink(QUrl("https://docs.example")));

    auto accept = [](const QUrl &u) { return u.host() == "docs.example"; };
    MarkdownText linked(theme, "[docs](https://docs.example)", 13, QFont::Normal, std::nullopt, accept,
                        [&](const QUrl &u) { opened << u; });
    auto *label = linked.rows()[0]->findChild<QLabel *>();
    EXPECT_TRUE(label->text().contains(theme.accent().name()));
    EXPECT_TRUE(linked.activateLink(QUrl("https://docs.example")));
    EXPECT_FALSE(linked.activateLink(QUrl("https://elsewhere.example")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://docs.example")});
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
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_EQ(layout->sizeHint().height(), heights[0] + heights[1] + heights[2] + 2);
    EXPECT_EQ(layout->count(), 3 * 2 + 2);
    view.resize(400, view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();
    const QImage image = test::render(&view);
    test::saveSnapshot(image, snap("MarkdownText-table"));
    const QPoint origin = scroll->widget()->mapTo(&view, QPoint(0, 0));
    EXPECT_TRUE(pixelIs(image, origin + QPoint(2, heights[0]), theme.hairline()));
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);

    const QString longCell = QString("word ").repeated(80);
    MarkdownText wide(theme, "| " + longCell + " | " + longCell + " |\n|---|---|\n| x | y |", 13);
    auto *wideLayout =
        static_cast<MarkdownTableLayout *>(wide.findChild<QScrollArea *>("markdownTableScroll")->widget()->layout());
    EXPECT_EQ(wideLayout->columnWidths(), (std::vector<int>{280, 280}));
    wide.resize(300, 400);
    wide.show();
    QCoreApplication::processEvents();
    EXPECT_GT(wide.findChild<QScrollArea *>("markdownTableScroll")->horizontalScrollBar()->maximum(), 0);

    MarkdownText single(theme, "| only |\n|---|", 13);
    auto *singleLayout =
        static_cast<MarkdownTableLayout *>(single.findChild<QScrollArea *>("markdownTableScroll")->widget()->layout());
    EXPECT_EQ(singleLayout->count(), 1);
    EXPECT_EQ(singleLayout->sizeHint().height(), singleLayout->rowHeights(singleLayout->columnWidths())[0]);
}

INSTANTIATE_TEST_SUITE_P(Themes, MarkdownView, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
