// The item review kit: the flattened Markdown and both long-text estimates as tables, the closing
// explanations, and the views offscreen: help and disclosure tooltips, Show more / Show less,
// agent text that looks like markup shown as text, links that open only through the caller, the
// reason box's keys; then snapshots of each box in a dark and a light theme at 1x and 1.5x.

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "UiTestSupport.h"

#include "job_views/JobDiffText.h"
#include "job_views/JobItemCheckCircle.h"
#include "job_views/JobItemReviewKit.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/MarkdownText.h"
#include "ui/ThemeFill.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Calls the review kit's text functions with tables of input and drives its widgets with clicks,
// key presses and directly emitted signals. kitOpensHttps is the link rule handed to the Markdown
// functions and the detail view, so the tests themselves decide which addresses become links.
// Widgets under test mostly live on the stack below a local Theme; the snapshot tests instead give
// heap widgets to kitSnapshotColumn, whose returned stage owns them, and draw that stage at two
// scales. The diff view keeps what it has read in a cache shared by its instances, so the test
// that counts on a fresh read empties it first.
bool kitOpensHttps(const QUrl &url)
{
    return url.scheme() == QStringLiteral("https");
}

QString kitRepeat(QChar c, int count)
{
    // This QString constructor takes the length first and the fill character second, the reverse
    // of the helper's own parameters.
    return QString(count, c);
}

} // namespace

TEST(JobItemKitMarkdown, FlattensBlocksIntoLines)
{
    struct Case {
        const char *name;
        QString markdown;
        // For the bullets case this value isn't used: the loop below builds the expected text from
        // the markers the parser returned.
        QString flat;
    };
    // The blank line between two paragraphs becomes a single line feed. In the table case the
    // header cells are joined by a middle dot, while the empty second body cell adds neither a dot
    // nor a space, so "| 1 |   |" comes out as just "1".
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"paragraphs", QStringLiteral("One.\n\nTwo."), QStringLiteral("One.\nTwo.")},
        {"bullets", QStringLiteral("- apples\n- pears"), QStringLiteral("\u2022 apples\n\u2022 pears")},
        {"numbers", QStringLiteral("1. first\n2. second"), QStringLiteral("1. first\n2. second")},
        {"table", QStringLiteral("| A | B |\n|---|---|\n| 1 |   |"), QStringLiteral("A \u00B7 B\n1")},
        {"heading level dropped", QStringLiteral("## Title\n\nBody"), QStringLiteral("Title\nBody")},
        {"refused link keeps its address", QStringLiteral("[see](http://example.com/x)"),
         QStringLiteral("see (http://example.com/x)")},
    };
    for (const Case &c : cases) {
        const AttributedText flat = JobItemDetailText::markdownRuns(c.markdown, kitOpensHttps);
        QString expected = c.flat;
        // The parser's bullet is whatever marker it gives; compare with it in place.
        if (QString(c.name) == QStringLiteral("bullets")) {
            const auto blocks = MarkdownBlock::parse(c.markdown, kitOpensHttps);
            // The next statement indexes blocks 0 and 1 and dereferences their markers, so a
            // different number of blocks has to stop the test here.
            ASSERT_EQ(blocks.size(), 2u);
            expected =
                *blocks[0].listMarker + QStringLiteral(" apples\n") + *blocks[1].listMarker + QStringLiteral(" pears");
        }
        EXPECT_EQ(flat.string(), expected) << c.name;
    }
}

TEST(JobItemKitMarkdown, AcceptedLinksKeepTheirAddress)
{
    const AttributedText flat =
        JobItemDetailText::markdownRuns(QStringLiteral("Read [the notes](https://example.com/n) now."), kitOpensHttps);
    int linked = 0;
    // Looks for the link among all runs, so the test doesn't depend on how the text around it is
    // split. The link text must stay in one run, though: split in two, it would be counted twice
    // and neither part would equal "the notes".
    for (const AttributedText::Run &run : flat.runs())
        if (run.attributes.hasLink()) {
            ++linked;
            EXPECT_EQ(run.attributes.link, QUrl(QStringLiteral("https://example.com/n")));
            // A run's start and length are positions in the flattened text, not in the Markdown.
            // Here the run starts at 5, after "Read ", and is 9 characters long; the brackets and
            // the address take up no positions.
            EXPECT_EQ(flat.string().mid(run.start, run.length), QStringLiteral("the notes"));
        }
    EXPECT_EQ(linked, 1);
}

TEST(JobItemKitLongText, Estimates)
{
    // One text and one line limit go to both estimates, because the Markdown and the plain one may
    // disagree about the same input.
    struct Case {
        const char *name;
        QString text;
        int lines;
        bool markdownLong;
        bool plainLong;
    };
    // Three paragraphs for the Markdown estimate, but five lines for the plain one: a, empty, b,
    // empty, c.
    const QString three = QStringLiteral("a\n\nb\n\nc");
    // The cases pin down a different line width for each estimate: 80 characters for Markdown and
    // 100 for plain text, with a started line counted in full. With a limit of 2, 200 characters
    // are three Markdown lines and so too long, but two plain lines, which fit; 201 are three
    // lines in both. A table counts as long in Markdown even under a limit of 50.
    const Case cases[] = {
        {"empty", QString(), 2, false, false},
        {"exactly the limit", three, 3, false, true}, // plain text counts the two empty lines too
        {"one paragraph more", three + QStringLiteral("\n\nd"), 3, true, true},
        {"80 characters", kitRepeat(u'x', 80), 1, false, false},
        {"81 characters", kitRepeat(u'x', 81), 1, true, false},
        {"160 characters count two", kitRepeat(u'x', 160), 2, false, false},
        {"200 characters count two plain", kitRepeat(u'x', 200), 2, true, false},
        {"201 characters count three plain", kitRepeat(u'x', 201), 2, true, true},
        {"a small table is long", QStringLiteral("| A |\n|---|\n| 1 |"), 50, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(JobItemDetailText::isLong(c.text, c.lines, kitOpensHttps), c.markdownLong) << c.name;
        EXPECT_EQ(JobLongText::isLong(c.text, c.lines), c.plainLong) << c.name;
    }
    // Two line feeds separate three empty lines, one more than the limit of 2, although there is
    // no visible text at all.
    EXPECT_TRUE(JobLongText::isLong(QStringLiteral("\n\n"), 2)) << "empty lines count one each";
}

TEST(JobItemKitClosing, Explanations)
{
    // The parts below end with a space and this one doesn't, so that they join into one paragraph.
    // The comparison is exact, so a changed space or word in the program's text fails the test.
    const QString tail = QStringLiteral(
        "The item stays listed, as dismissed, in the run that filed it. When a later run files the same item again, "
        "the item stays dismissed and Bramblet counts the new filings on it. A reason you type is kept with the item. "
        "Bramblet doesn't send the reason to any agent. When an action filed the item, Bramblet counts this as a "
        "rejection of that action's work. After 3 rejections in a row, Bramblet turns off the action's Run "
        "automatically.");
    const QString question = QStringLiteral("Bramblet removes the question's worktree, if the question has one. ");
    const QString dismiss = QStringLiteral("Dismiss marks the item dismissed and takes it out of the open items. ");
    const QString rejectItem = QStringLiteral(
        "Reject marks the item dismissed and takes it out of the open items. Bramblet copies and sends nothing. ");
    const QString rejectDiff = QStringLiteral(
        "Reject marks the change dismissed and takes it out of the open items. Bramblet removes the change's worktree, "
        "and its branch too when Delete branch too is on. Nothing is merged. ");
    struct Case {
        JobItemType type;
        JobItemClosing closing;
        QString expected;
    };
    // The worktree sentence for a question depends on the item's type and appears for both ways of
    // closing. A diff has its own wording for Reject, while Dismiss on a diff gives the general
    // sentence with nothing about its worktree. The four remaining types share the general Reject
    // text.
    const Case cases[] = {
        {JobItemType::question, JobItemClosing::dismiss, dismiss + question + tail},
        {JobItemType::question, JobItemClosing::reject, rejectItem + question + tail},
        {JobItemType::diff, JobItemClosing::reject, rejectDiff + tail},
        {JobItemType::diff, JobItemClosing::dismiss, dismiss + tail},
        {JobItemType::note, JobItemClosing::reject, rejectItem + tail},
        {JobItemType::draft, JobItemClosing::reject, rejectItem + tail},
        {JobItemType::images, JobItemClosing::reject, rejectItem + tail},
        {JobItemType::check, JobItemClosing::reject, rejectItem + tail},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jobItemClosingExplanation(c.type, c.closing), c.expected) << int(c.type) << " " << int(c.closing);
}

TEST(JobItemKitViews, TooltipsAndToggles)
{
    // Declared before the widgets so that it is destroyed after them, since locals go in reverse
    // order and the widgets are built with this theme.
    Theme theme;
    JobHelpButton help(theme, QStringLiteral("Explains."), QStringLiteral("Dismiss"));
    EXPECT_EQ(help.toolTip(), QStringLiteral("What Dismiss does"));
    // The fourth argument replaces the tooltip that would otherwise be made from the title, "What
    // Model does".
    JobHelpButton named(theme, QStringLiteral("Explains."), QStringLiteral("Model"),
                        QStringLiteral("More about Model"));
    EXPECT_EQ(named.toolTip(), QStringLiteral("More about Model"));
    help.show();
    help.click();
    // The popover pointer is tested before its visibility, and the wait lets events run until both
    // hold. The lines after it dereference the pointer, so a timeout must end the test.
    ASSERT_TRUE(waitUntil([&] { return help.popover() && help.popover()->isVisible(); }));
    const QList<QLabel *> labels = help.popover()->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Explains."));
    // With QLabel's default automatic format, an explanation that happened to contain tags could
    // be drawn as rich text.
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    // The same button closes its own popover again; the wait allows for a close that needs the
    // event loop.
    help.click();
    EXPECT_TRUE(waitUntil([&] { return !help.isShown(); }));

    JobDisclosureLine line(theme, QStringLiteral("Earlier"), false);
    EXPECT_EQ(line.toolTip(), QStringLiteral("Show"));
    int clicks = 0;
    QObject::connect(&line, &QAbstractButton::clicked, [&] { ++clicks; });
    line.click();
    EXPECT_EQ(clicks, 1);
    // Opening is up to the owner: it handles clicked and calls setOpen. If the line also flipped
    // itself, an owner that toggles on each click would undo the change.
    EXPECT_FALSE(line.isOpen()) << "the line only reports the click";
    line.setOpen(true);
    EXPECT_EQ(line.toolTip(), QStringLiteral("Hide"));
    // A tooltip given by the caller wins over the built-in pair. This line starts open, where the
    // built-in text would be "Hide".
    JobDisclosureLine helped(theme, QStringLiteral("Snoozed"), true, QStringLiteral("Show or hide"));
    EXPECT_EQ(helped.toolTip(), QStringLiteral("Show or hide"));

    JobLongText shortText(theme, QStringLiteral("one line"), 3);
    EXPECT_EQ(shortText.toggle(), nullptr);
    // Four lines against a limit of three, so a toggle must exist. The one-line text above fits
    // and gets none, which is why callers must check toggle() for null.
    JobLongText longText(theme, QStringLiteral("a\nb\nc\nd"), 3);
    ASSERT_NE(longText.toggle(), nullptr);
    EXPECT_EQ(longText.toggle()->text(), QStringLiteral("Show more"));
    longText.toggle()->click();
    EXPECT_TRUE(longText.showsAll());
    EXPECT_EQ(longText.toggle()->text(), QStringLiteral("Show less"));
}

TEST(JobItemKitViews, AgentTextIsNeverMarkup)
{
    Theme theme;
    const QString hostile = QStringLiteral("<a href=\"https://evil.example\">x</a> <img src=\"file:///etc/passwd\">");
    JobDraftText draft(theme, hostile);
    // A QLabel in its default format would recognise these tags and render them, so an unchanged
    // text() alone proves little. The format has to be plain as well.
    EXPECT_EQ(draft.label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(draft.label()->text(), hostile);
    JobLongText longText(theme, hostile, 2);
    EXPECT_EQ(longText.label()->textFormat(), Qt::PlainText);

    // Markup inside Markdown stays text in the collapsed form too.
    QList<QUrl> opened;
    // The table at the end makes the text count as long whatever the limit is, which is what gives
    // it a collapsed label to look at.
    JobItemDetailText detail(theme, hostile + QStringLiteral("\n\n| A |\n|---|\n| 1 |"), 2, kitOpensHttps,
                             [&](const QUrl &url) { opened.append(url); });
    ASSERT_NE(detail.collapsedLabel(), nullptr);
    EXPECT_FALSE(detail.collapsedLabel()->text().contains(QStringLiteral("<img")));
    // Unlike the two labels above, the collapsed label holds HTML, because it has to show links.
    // Agent text must therefore be escaped on its way in, and the image tag arrives as "&lt;img".
    EXPECT_TRUE(detail.collapsedLabel()->text().contains(QStringLiteral("&lt;img")));
    // With this property on, QLabel opens links by itself and doesn't emit linkActivated, so the
    // caller's function would never be asked.
    EXPECT_FALSE(detail.collapsedLabel()->openExternalLinks());
}

TEST(JobItemKitViews, DetailLinksOpenOnlyThroughTheCaller)
{
    Theme theme;
    QList<QUrl> opened;
    // One address the rule accepts and one it refuses, followed by a table that forces the
    // collapsed form.
    const QString markdown = QStringLiteral("See [docs](https://example.com/d) and [old](http://example.com/o).\n\n"
                                            "| A | B |\n|---|---|\n| 1 | |");
    JobItemDetailText detail(theme, markdown, 2, kitOpensHttps, [&](const QUrl &url) { opened.append(url); });
    ASSERT_NE(detail.toggle(), nullptr) << "a table always collapses";
    ASSERT_NE(detail.collapsedLabel(), nullptr);
    const QString html = detail.collapsedLabel()->text();
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.com/d\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("href=\"http://example.com/o\"")));
    // Emitting the signal does what a click on the link would do, without having to find its
    // position. The second emission carries an address that isn't in the HTML, which shows that
    // the rule is applied again when a link is activated and not just when the label is built.
    emit detail.collapsedLabel()->linkActivated(QStringLiteral("https://example.com/d"));
    emit detail.collapsedLabel()->linkActivated(QStringLiteral("http://example.com/o"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/d"))});

    detail.toggle()->click();
    EXPECT_EQ(detail.toggle()->text(), QStringLiteral("Show less"));
    ASSERT_NE(detail.markdownView(), nullptr);
    // Expanding swaps the label for the Markdown view, so collapsedLabel() is null from here on
    // and must be checked again after a toggle.
    EXPECT_EQ(detail.collapsedLabel(), nullptr);

    // Empty text isn't long: it gets the full Markdown view from the start, with no toggle. The
    // empty open function is fine here, since no link is activated.
    JobItemDetailText empty(theme, QString(), 2, kitOpensHttps, {});
    EXPECT_EQ(empty.toggle(), nullptr);
    EXPECT_NE(empty.markdownView(), nullptr);
}

TEST(JobItemKitWhyBox, KeysAndButtons)
{
    Theme theme;
    int confirms = 0, cancels = 0;
    QString typed;
    // Optional, so that a callback that never came can be told from one that reported false.
    std::optional<bool> branch;
    JobWhyBox::Options options;
    options.closing = JobItemClosing::dismiss;
    options.itemType = JobItemType::question;
    options.onTextChanged = [&](const QString &text) { typed = text; };
    options.onConfirm = [&] { ++confirms; };
    options.onCancel = [&] { ++cancels; };
    // Created after the counters and strings that its callbacks capture by reference, and so
    // destroyed before them.
    JobWhyBox box(theme, options);
    box.show();
    EXPECT_EQ(box.deleteBranch(), nullptr);
    EXPECT_EQ(box.confirmButton()->text(), QStringLiteral("Dismiss"));
    EXPECT_EQ(box.helpButton()->toolTip(), QStringLiteral("What Dismiss does"));
    EXPECT_EQ(box.field()->placeholderText(), QStringLiteral("Why? (optional)"));
    QTest::keyClick(box.field(), Qt::Key_Return);
    EXPECT_EQ(confirms, 1) << "an empty reason confirms";
    QTest::keyClick(box.field(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    // Return and Escape have both been pressed by now, and neither may reach the field as text.
    EXPECT_TRUE(typed.isEmpty());
    QTest::keyClicks(box.field(), QStringLiteral("dup"));
    // The callback receives the whole text each time, not the newly typed character; otherwise
    // typed would end as "p".
    EXPECT_EQ(typed, QStringLiteral("dup"));
    box.cancelButton()->click();
    // The box neither closes nor disables itself after confirming or cancelling. Both have already
    // happened once, and the buttons still raise each count to 2; closing the box is left to the
    // callbacks.
    box.confirmButton()->click();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(confirms, 2);

    options.closing = JobItemClosing::reject;
    options.itemType = JobItemType::diff;
    // Starts unticked, so the single click below has to report true. The earlier question box had
    // no such check box at all.
    options.deletesBranch = false;
    options.onDeletesBranchChanged = [&](bool on) { branch = on; };
    JobWhyBox reject(theme, options);
    ASSERT_NE(reject.deleteBranch(), nullptr);
    EXPECT_EQ(reject.deleteBranch()->text(), QStringLiteral("Delete branch too"));
    reject.deleteBranch()->click();
    EXPECT_EQ(branch, std::optional<bool>(true));
    EXPECT_EQ(reject.helpButton()->toolTip(), QStringLiteral("What Reject does"));
}

TEST(JobItemKitCheckCircle, RingColours)
{
    Theme theme;
    using Kind = JobItemCheckCircle::Kind;
    struct Case {
        Kind kind;
        bool canCheck;
        bool hovered;
        QColor expected;
    };
    // The expected red is written out because the failed ring has the same colour whatever the
    // theme.
    const QColor red(0xEF, 0x44, 0x44);
    // Dismissed and failed rings ignore hovering. An open ring takes the accent when it can be
    // checked and is hovered; with either one missing, it stays in the tertiary text colour.
    const Case cases[] = {
        {Kind::dismissed, true, true, theme.textFaint()},
        {Kind::failed, true, true, red},
        {Kind::failed, false, false, red},
        {Kind::open, true, true, theme.accent()},
        {Kind::open, false, true, theme.textTertiary()},
        {Kind::open, true, false, theme.textTertiary()},
        {Kind::done, true, true, theme.accent()},
    };
    // rgb() compares just red, green and blue. QColor's own comparison would also look at alpha
    // and at how the colour was specified.
    for (const Case &c : cases)
        EXPECT_EQ(JobItemCheckCircle::ringColor(theme, c.kind, c.canCheck, c.hovered).rgb(), c.expected.rgb())
            << int(c.kind);
    // The path is asked for at size 18. Element 0 is its starting point and element 2 its third
    // point; the one between them isn't checked.
    const QPainterPath tick = JobItemCheckCircle::tickPath(18);
    EXPECT_EQ(tick.elementAt(0), QPointF(5.6, 9.3));
    EXPECT_EQ(tick.elementAt(2), QPointF(12.5, 6.7));
}

TEST(JobItemKitCheckCircle, CheckingAndReducedMotion)
{
    Theme theme;
    // Neither flag is set, so the checked look and the full progress come from the done kind
    // alone. The last argument turns on reduced motion.
    JobItemCheckCircle done(theme, JobItemCheckCircle::Kind::done, false, false, QStringLiteral("Done"), true);
    EXPECT_TRUE(done.isCheckedLook());
    EXPECT_EQ(done.checkProgress(), 1.0);
    JobItemCheckCircle open(theme, JobItemCheckCircle::Kind::open, false, true, QStringLiteral("Mark done"), true);
    int checks = 0;
    QObject::connect(&open, &JobItemCheckCircle::checkRequested, [&] { ++checks; });
    open.show();
    QTest::mouseClick(&open, Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_EQ(checks, 1);
    // The click only asks for the check. The checking state comes back from the owner through
    // setState, and the progress is read straight after it, with no event loop in between, so a
    // running animation would still be short of 1.0.
    open.setState(JobItemCheckCircle::Kind::open, true, true, QStringLiteral("Mark done"));
    EXPECT_EQ(open.checkProgress(), 1.0) << "reduced motion shows the full disc at once";
    JobItemCheckCircle fixed(theme, JobItemCheckCircle::Kind::open, false, false, QStringLiteral("Running"), true);
    fixed.show();
    QTest::mouseClick(&fixed, Qt::LeftButton, {}, QPoint(9, 9));
    EXPECT_EQ(fixed.toolTip(), QStringLiteral("Running"));
    hover(&fixed, true);
    // The circle is hovered but can't be checked, so the accent must not appear and suggest that a
    // click would do something.
    EXPECT_EQ(JobItemCheckCircle::ringColor(theme, fixed.kind(), fixed.canCheck(), fixed.isHovered()),
              theme.textTertiary());

    // Drawn: the checked look fills the centre with the accent.
    const QImage image = render(&done);
    // Pixels 3 to 5 in both directions lie on the disc but clear of the tick, whose path starts at
    // (5.6, 9.3) for size 18, so the colour found is the fill.
    EXPECT_TRUE(anyPixelIs(image, QRect(3, 3, 3, 3), theme.accent()));
}

namespace {

// Stacks the widgets on a themed background, sized to fit the given width. The layout makes the
// widgets children of the stage, so the caller must delete the returned stage and nothing else.
QWidget *kitSnapshotColumn(Theme &theme, const QList<QWidget *> &content, int width)
{
    auto *stage = new ThemeFill(theme, [](const Theme &t) { return t.pane(); });
    // The program gives every widget the theme's palette; plain Qt controls (the closing box's
    // check box) draw their text from it.
    stage->setPalette(theme.palette());
    auto *layout = new QVBoxLayout(stage);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    for (QWidget *widget : content)
        layout->addWidget(widget);
    stage->setFixedWidth(width);
    // Showing the stage and running the posted events gives the children their styles and sizes
    // before the layout is asked for its height.
    stage->show();
    runPostedEvents();
    // Wrapped text needs more height in a narrower column, so the height is worked out for exactly
    // this width. The plain size hint serves when nothing in the column depends on its width.
    stage->resize(width,
                  layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height());
    // Lets the work caused by the resize finish, so that the caller doesn't draw a half laid out
    // stage.
    runPostedEvents();
    return stage;
}

} // namespace

class JobItemKitSnapshot : public ThemedTest {};

TEST_P(JobItemKitSnapshot, Boxes)
{
    auto *circles = new QWidget;
    auto *row = new QHBoxLayout(circles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    using Kind = JobItemCheckCircle::Kind;
    for (Kind kind : {Kind::open, Kind::failed, Kind::running, Kind::question, Kind::done, Kind::dismissed})
        row->addWidget(new JobItemCheckCircle(theme, kind, false, true, {}, true));
    // The same open kind once more, this time being checked, next to its resting look at the start
    // of the row.
    row->addWidget(new JobItemCheckCircle(theme, Kind::open, true, true, {}, true));
    row->addStretch(1);
    JobWhyBox::Options why;
    why.closing = JobItemClosing::reject;
    why.itemType = JobItemType::diff;
    why.text = QStringLiteral("Not the fix we need");
    why.deletesBranch = true;
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new JobDisclosureLine(theme, QStringLiteral("Earlier items"), false));
    headerRow->addWidget(new JobDisclosureLine(theme, QStringLiteral("Snoozed"), true));
    headerRow->addWidget(new JobHelpButton(theme, QStringLiteral("Explains."), QStringLiteral("Reject")));
    headerRow->addStretch(1);
    // The stage takes over the widgets created above, and the unique_ptr deletes them all with it.
    // The long text and the detail text both exceed their limit of two lines, so the pictures show
    // their collapsed forms.
    std::unique_ptr<QWidget> stage(kitSnapshotColumn(
        theme,
        {circles, header,
         new JobDraftText(theme,
                          QStringLiteral("Hi Sam,\n\nthe export works again since version 2.5.1. "
                                         "Thanks for waiting.\n\n<b>Ana</b>")),
         new JobLongText(theme, QStringLiteral("src/a.swift\nsrc/b.swift\nsrc/c.swift\nsrc/d.swift"), 2),
         new JobItemDetailText(
             theme,
             QStringLiteral("The build fails after **the update**. See [the log](https://example.com/l)."
                            "\n\n| Step | Time |\n|---|---|\n| build | 4 s |"),
             2, kitOpensHttps, {}),
         new JobWhyBox(theme, why)},
        520));
    saveSnapshot(renderAt(stage.get(), 1.0), snap(QStringLiteral("ItemReviewKit")) + QStringLiteral("@1x"));
    saveSnapshot(renderAt(stage.get(), 1.5), snap(QStringLiteral("ItemReviewKit")) + QStringLiteral("@1.5x"));
    // Six stacked boxes need far more than 200 pixels; a stage that never received its height
    // fails here.
    EXPECT_GT(stage->height(), 200);
}

// The theme's name becomes part of the test name, so it must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Themes, JobItemKitSnapshot, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(JobItemKitDiffText, LinesTintsAndCuts)
{
    // The first line starts with + but is a file header, so it stays plain. The tab in the second
    // line comes out as a single space.
    const JobDiffLines three = JobDiffLines::fromBytes("+++ b/a\n+added\tline\n-removed\n");
    ASSERT_EQ(three.lines.size(), 4) << "a file that ends with a line feed has a last, empty line";
    EXPECT_EQ(three.cutLines, 0);
    EXPECT_EQ(three.lines[0].tint, JobDiffLines::Tint::plain);
    EXPECT_EQ(three.lines[1], (JobDiffLines::Line{QStringLiteral("+added line"), JobDiffLines::Tint::added}));
    EXPECT_EQ(three.lines[2].tint, JobDiffLines::Tint::removed);
    // This and the height of 33 checked for an unloaded view fit 17 pixels a line plus 16: 4 x 17
    // + 16 = 84 and 17 + 16 = 33. At 2000 lines the sum would be 34016, so the cap of 360 applies.
    EXPECT_EQ(JobDiffText::boxHeight(4), 84);
    EXPECT_EQ(JobDiffText::boxHeight(2000), 360);
    struct Case {
        const char *line;
        JobDiffLines::Tint tint;
    };
    // The file header lines also begin with + or -, so the three-character prefixes have to be
    // recognised before the single ones.
    const Case tints[] = {{"+x", JobDiffLines::Tint::added},           {"+++ b/x", JobDiffLines::Tint::plain},
                          {"-x", JobDiffLines::Tint::removed},         {"--- a/x", JobDiffLines::Tint::plain},
                          {"@@ -1 +1 @@", JobDiffLines::Tint::header}, {"diff --git a b", JobDiffLines::Tint::header},
                          {" context", JobDiffLines::Tint::plain}};
    for (const Case &c : tints)
        EXPECT_EQ(JobDiffLines::tintOf(QString::fromUtf8(c.line)), c.tint) << c.line;
    QByteArray exact;
    // 1999 line feeds make 2000 lines with the empty one at the end, which is exactly the limit.
    // One line more gives 2001, of which one is cut.
    for (int i = 0; i < 1999; ++i)
        exact += "+a\n";
    EXPECT_EQ(JobDiffLines::fromBytes(exact).lines.size(), 2000);
    EXPECT_EQ(JobDiffLines::fromBytes(exact).cutLines, 0);
    EXPECT_EQ(JobDiffLines::fromBytes(exact + "+b\n").cutLines, 1);
    EXPECT_EQ(JobDiffLines::cutNote(1), QStringLiteral("1 more lines. Review Changes shows the whole diff."));
    // Empty input still gives one empty line, so there is a first line to index.
    EXPECT_EQ(JobDiffLines::fromBytes(QByteArray()).lines.size(), 1);
    // Past 2 MiB nothing is read.
    const QByteArray big = QByteArray(JobDiffLines::maximumBytes - 2, 'x') + "\n+yy\n+zz\n";
    const JobDiffLines cut = JobDiffLines::fromBytes(big);
    ASSERT_EQ(cut.lines.size(), 2);
    EXPECT_EQ(cut.lines[1].text, QStringLiteral("+"));
}

TEST(JobItemKitDiffText, ReadsARealGitDiffOffTheGuiThread)
{
    TempDir repo;
    // Passes a name and an address with each call, so that the commit works on a machine without a
    // git configuration, and runs git inside the temporary folder.
    const auto git = [&](const QStringList &arguments) {
        QStringList all{QStringLiteral("-c"), QStringLiteral("user.name=T"),
                        QStringLiteral("-c"), QStringLiteral("user.email=t@example.com"),
                        QStringLiteral("-C"), repo.path()};
        return runProgram(QStringLiteral("git"), all + arguments);
    };
    git({QStringLiteral("init"), QStringLiteral("-q")});
    repo.write(QStringLiteral("a.txt"), QByteArray("one\ntwo\nthree\n"));
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("first")});
    // Changing "two" to "2" counts as one line removed and one added, and "four" adds another.
    // That gives the 2 added and 1 removed expected below.
    repo.write(QStringLiteral("a.txt"), QByteArray("one\n2\nthree\nfour\n"));
    const QByteArray diff = git({QStringLiteral("diff")}).out;
    ASSERT_FALSE(diff.isEmpty());
    repo.write(QStringLiteral("saved.diff"), diff);

    Theme theme;
    // The cache outlives single views, so without this the first view might not have to read the
    // file at all.
    JobDiffText::clearCache();
    JobDiffText view(theme, repo.filePath(QStringLiteral("saved.diff")));
    // The file is read on another thread, and the result arrives through the event loop that
    // waitUntil runs. lines() is dereferenced next, so the test can't go on without it.
    ASSERT_TRUE(waitUntil([&] { return view.isLoaded(); }));
    const JobDiffLines &lines = *view.lines();
    EXPECT_EQ(lines.lines[0].tint, JobDiffLines::Tint::header);
    int added = 0, removed = 0;
    for (const JobDiffLines::Line &line : lines.lines) {
        added += line.tint == JobDiffLines::Tint::added;
        removed += line.tint == JobDiffLines::Tint::removed;
    }
    EXPECT_EQ(added, 2);
    EXPECT_EQ(removed, 1);
    // The view is never shown, so isVisible() would be false whatever the note's state.
    // isVisibleTo tells whether the note would appear together with the view.
    EXPECT_FALSE(view.note()->isVisibleTo(&view));
    // Shown again: taken from what was read, at once.
    JobDiffText again(theme, repo.filePath(QStringLiteral("saved.diff")));
    // Checked without waiting: a view for a path already read has its lines when the constructor
    // returns.
    EXPECT_TRUE(again.isLoaded());

    JobDiffText missing(theme, repo.filePath(QStringLiteral("gone.diff")));
    EXPECT_FALSE(missing.isLoaded());
    // Until something is loaded, the box keeps the height of a single line.
    EXPECT_EQ(missing.scrollArea()->height(), 33);
}

class JobDiffTextSnapshot : public ThemedTest {};

TEST_P(JobDiffTextSnapshot, ColouredLines)
{
    auto *view = new JobDiffText(theme, QString());
    // Set directly, with no file to read or wait for. The sample has lines of each tint: header,
    // plain, removed and added.
    view->setLines(JobDiffLines::fromBytes("diff --git a/src/app.c b/src/app.c\n--- a/src/app.c\n+++ b/src/app.c\n"
                                           "@@ -1,4 +1,4 @@\n int main(void) {\n-    return 1;\n+    return 0;\n }\n"));
    std::unique_ptr<QWidget> stage(kitSnapshotColumn(theme, {view}, 420));
    const QImage image = renderAt(stage.get(), 1.0);
    saveSnapshot(image, snap(QStringLiteral("WorktreeDiff")) + QStringLiteral("@1x"));
    saveSnapshot(renderAt(stage.get(), 1.5), snap(QStringLiteral("WorktreeDiff")) + QStringLiteral("@1.5x"));
    const QColor green = theme.fixed(FixedColor::successGreen);
    // The area begins at the stage's margin of 16. It is looked up in the 1x image, where layout
    // positions and pixels are the same and need no conversion.
    EXPECT_TRUE(anyPixelIs(image, QRect(16, 16, 200, 160), green));
}

INSTANTIATE_TEST_SUITE_P(Themes, JobDiffTextSnapshot, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });
