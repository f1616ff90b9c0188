// The Markdown preview in the real engine: one page load, the theme before the text, renders only
// when something changed, raw HTML shown as text and no script but the page's own running, no
// request outside the previewed folder, task boxes ticked in the file on disk, the scroll offset
// recorded, and links handed to the drawer, the browser or nobody.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/MarkdownPreviewFiles.h"
#include "file_views/MarkdownPreviewView.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The scheme must be known before the application object exists, as in the program's main.
[[maybe_unused]] const bool previewSchemeRegistered = [] {
    // Initialisers at namespace scope run before main, which gives this call its early moment. The
    // bool exists only so that there is something to initialise.
    MarkdownPreviewFiles::registerScheme();
    return true;
}();

// Runs a script and waits for its value, since the engine answers asynchronously from another
// process. Without an answer the result is an invalid QVariant, which converts to 0, false or an
// empty string.
QVariant previewEval(MarkdownPreviewView &view, const QString &script)
{
    std::optional<QVariant> result;
    view.webView()->page()->runJavaScript(script, [&result](const QVariant &value) { result = value; });
    waitUntil([&] { return result.has_value(); });
    return result.value_or(QVariant());
}

// A file that cannot be opened reads as empty, so a test polling for some text simply keeps
// waiting.
QByteArray previewDisk(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Members are destroyed in reverse order, so the view goes before the store, theme and folder it
// was built on. A new member that the view uses belongs above it.
struct PreviewRig {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    // Obtained from the store's active tab; the rig does not delete it.
    OpenFile *file = nullptr;
    std::unique_ptr<MarkdownPreviewView> view;
    QStringList openedFiles;
    QList<QUrl> openedLinks;
    QStringList revealed;

    explicit PreviewRig(const QByteArray &markdown, const std::function<void(TempDir &)> &prepare = {})
    {
        // Runs before the file is opened, so images and folders made here already exist at the
        // first render.
        if (prepare)
            prepare(dir);
        store.restore({}, [](const FileDrawerState &) {});
        // Without a delay, a scroll offset reaches the store soon enough for a test to poll for
        // it; the autosave delay below is zero for the same reason.
        store.scrollSaveDelayMs = 0;
        // A tab of the store, which keeps scroll offsets only for what it shows.
        store.openFile(dir.write(QStringLiteral("notes/README.md"), markdown));
        file = store.activeFile();
        file->autosaveDelayMs = 0;
        MarkdownPreviewView::Options options;
        // The three callbacks only record their argument, so a clicked link starts no browser and
        // opens no further tab.
        options.openFile = [this](const QString &path) { openedFiles.append(path); };
        options.openExternally = [this](const QUrl &url) { openedLinks.append(url); };
        options.revealFolder = [this](const QString &folder) { revealed.append(folder); };
        view = std::make_unique<MarkdownPreviewView>(theme, store, file, options);
        view->resize(560, 420);
        view->show();
        // Tests can check counters straight after construction because the first load, theme and
        // render are over by now. It is an EXPECT because the ASSERT macros return from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(waitUntil([this] { return view->isRevealed(); }));
    }
    QVariant eval(const QString &script) { return previewEval(*view, script); }
};

TEST(MarkdownPreviewTest, FirstShowLoadsOnceSendsTheThemeThenRendersAndShows)
{
    PreviewRig rig("# Title\n\nSome *text* and `code`.\n\n```cpp\nint main() { return 0; }\n```\n");
    EXPECT_EQ(rig.view->pageLoads(), 1);
    EXPECT_EQ(rig.view->themeCalls(), 1);
    EXPECT_EQ(rig.view->renders(), 1);
    EXPECT_EQ(rig.eval(QStringLiteral("document.querySelector('h1').textContent")).toString(), QStringLiteral("Title"));
    // Computed styles come back in the form "rgb(r, g, b)", so the theme's colour is written the
    // same way before comparing.
    const QColor strong = rig.theme.textStrong();
    EXPECT_EQ(rig.eval(QStringLiteral("getComputedStyle(document.querySelector('h1')).color")).toString(),
              QStringLiteral("rgb(%1, %2, %3)").arg(strong.red()).arg(strong.green()).arg(strong.blue()));
    // The code block was coloured by the page's highlighter.
    EXPECT_GT(rig.eval(QStringLiteral("document.querySelectorAll('pre code span[class^=hljs]').length")).toInt(), 0);
    saveSnapshot(render(rig.view.get()), QStringLiteral("MarkdownPreview-graphite"));
}

TEST(MarkdownPreviewTest, EditsRenderAgainInPlaceAndAThemeChangeSendsOnlyColours)
{
    QByteArray text = "# Long\n\n";
    // 120 paragraphs make the page much taller than the 420-pixel view, so scrolling to 400 is not
    // cut short by the end of the page.
    for (int i = 0; i < 120; ++i)
        text += "Line " + QByteArray::number(i) + "\n\n";
    PreviewRig rig(text);
    rig.eval(QStringLiteral("window.scrollTo(0, 400); window.scrollY"));
    // The new text goes below the scroll position. Nothing above the reader changes height, so the
    // offset must come out exactly as before.
    rig.file->edit(rig.file->text() + QStringLiteral("\nAdded at the end.\n"));
    ASSERT_TRUE(waitUntil([&] { return rig.view->renders() == 2; }));
    // The render counter lives in the view and the text in the page's own process, so the text
    // needs its own wait.
    ASSERT_TRUE(waitUntil(
        [&] { return rig.eval(QStringLiteral("document.body.textContent.includes('Added at the end.')")).toBool(); }));
    // The reader stays where they were; no second page load, no colours again.
    EXPECT_EQ(rig.eval(QStringLiteral("window.scrollY")).toInt(), 400);
    EXPECT_EQ(rig.view->pageLoads(), 1);
    EXPECT_EQ(rig.view->themeCalls(), 1);

    rig.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    // Both counters are read at once, without waiting: the colours were sent during setColors, and
    // the text was not rendered for them. Only the page's computed colour has to be polled.
    EXPECT_EQ(rig.view->themeCalls(), 2);
    EXPECT_EQ(rig.view->renders(), 2);
    const QColor text2 = rig.theme.text();
    EXPECT_TRUE(waitUntil([&] {
        return rig.eval(QStringLiteral("getComputedStyle(document.body).color")).toString() ==
            QStringLiteral("rgb(%1, %2, %3)").arg(text2.red()).arg(text2.green()).arg(text2.blue());
    }));
    saveSnapshot(render(rig.view.get()), QStringLiteral("MarkdownPreview-paper"));
}

// A widget laid over the preview covers it on the screen, as the dashboard and sheets lie over the
// drawer: the page has the pane's colour of its own and is never drawn above the window's widgets.
TEST(MarkdownPreviewTest, AWidgetOverThePreviewCoversItOnTheScreen)
{
    QByteArray text = "# Title\n\n";
    for (int i = 0; i < 60; ++i)
        text += "Line " + QByteArray::number(i) + " of the notes, long enough to reach the edge.\n\n";
    PreviewRig rig(text);
    QWebEnginePage *page = rig.view->webView()->page();
    EXPECT_EQ(page->backgroundColor(), rig.theme.pane());
    const QColor pane = rig.theme.pane();
    EXPECT_EQ(rig.eval(QStringLiteral("getComputedStyle(document.documentElement).backgroundColor")).toString(),
              QStringLiteral("rgb(%1, %2, %3)").arg(pane.red()).arg(pane.green()).arg(pane.blue()));

    QWidget window;
    window.resize(560, 420);
    // The window becomes the view's parent and would delete it, while the rig's unique_ptr also
    // owns it. The parent is therefore taken away again before the window goes out of scope.
    rig.view->setParent(&window);
    rig.view->setGeometry(0, 0, 560, 420);
    auto *cover = new QWidget(&window);
    // A plain child widget paints no background of its own, so without this the cover's palette
    // colour would not appear.
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    // Pure magenta serves as a marker that neither the page nor the theme is expected to draw.
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    cover->setPalette(palette);
    // The cover takes rows 210 to 419 and leaves the upper half of the preview open.
    cover->setGeometry(0, 210, 560, 210);
    cover->raise();
    window.show();
    // Changing a widget's parent hides it, so the view has to be shown again.
    rig.view->show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    // Every pixel of the lower half is the cover's, once the page has drawn its text above it.
    const auto screenRows = [&](int top, int bottom) {
        // Reads the composed screen, not a render of the widgets, because the stacking of the
        // engine's output shows only there.
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        int covered = 0;
        int other = 0;
        // Every third pixel in both directions is enough: at a width of 560, rows 20 to 200 give
        // 60 rows of 187 samples.
        for (int y = top; y < bottom; y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                (QColor(shot.pixel(x, y)) == QColor(255, 0, 255) ? covered : other)++;
        return std::pair(covered, other);
    };
    // The open half must be drawn and free of magenta before the lower half means anything. Both
    // strips keep clear of the edge at row 210, so a blended border row cannot upset the counts.
    ASSERT_TRUE(waitUntil([&] { return screenRows(20, 200).second > 0 && screenRows(20, 200).first == 0; }));
    EXPECT_TRUE(waitUntil([&] { return screenRows(215, 415).second == 0; })) << "the page shows through the cover";
    // This attribute would put one of the engine's inner widgets above its siblings whatever
    // raise() says, so none may carry it.
    for (const QWidget *widget : rig.view->webView()->findChildren<QWidget *>())
        EXPECT_FALSE(widget->testAttribute(Qt::WA_AlwaysStackOnTop)) << widget->metaObject()->className();
    // Gives sole ownership back to the rig; otherwise the window's destructor and the unique_ptr
    // would both delete the view.
    rig.view->setParent(nullptr);

    // The view is hidden and has no parent at this point, and the page's background must still
    // follow the theme.
    rig.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    EXPECT_EQ(page->backgroundColor(), rig.theme.pane());
}

TEST(MarkdownPreviewTest, RawHtmlIsShownAsTextAndRunsNothing)
{
    PreviewRig rig("# Readme\n\n<script>window.ranInline = 1</script>\n\n"
                   "Text <img src=\"x\" onerror=\"window.ranHandler = 1\"> and <b>bold</b>.\n\n"
                   "<div onclick=\"x()\">block</div>\n");
    // Both names are tested in one string. Had either piece of code run, its half would read
    // "number".
    EXPECT_EQ(rig.eval(QStringLiteral("typeof window.ranInline + typeof window.ranHandler")).toString(),
              QStringLiteral("undefinedundefined"));
    // The search is limited to the rendered content, so elements of the page's own frame are not
    // counted.
    EXPECT_EQ(rig.eval(QStringLiteral("document.querySelectorAll('#content img, #content script, #content b, "
                                      "#content div').length"))
                  .toInt(),
              0);
    EXPECT_TRUE(rig.eval(QStringLiteral("document.body.textContent.includes('<script>window.ranInline = 1</script>')"))
                    .toBool());
}

TEST(MarkdownPreviewTest, TheSecurityRuleRefusesScriptsRequestsAndOutsideFiles)
{
    // The file lies in notes, so img/in.png is inside the previewed folder while ../out.png
    // resolves to its parent. Both images really exist, which means a missing one can only be a
    // refusal.
    PreviewRig rig("![in](img/in.png) ![out](../out.png)\n", [](TempDir &dir) {
        QImage dot(4, 4, QImage::Format_ARGB32);
        dot.fill(Qt::blue);
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("notes/img"))));
        ASSERT_TRUE(dot.save(dir.filePath(QStringLiteral("notes/img/in.png"))));
        ASSERT_TRUE(dot.save(dir.filePath(QStringLiteral("out.png"))));
    });
    ASSERT_TRUE(waitUntil([&] {
        // "complete" is also true for an image that failed, so this waits for both outcomes. The
        // length is checked because "every" holds for an empty list.
        return rig
            .eval(QStringLiteral("Array.from(document.images).every(i => i.complete) && "
                                 "document.images.length === 2"))
            .toBool();
    }));
    // A loaded image reports its real width, 4 here, and a refused one reports 0.
    EXPECT_EQ(rig.eval(QStringLiteral("document.images[0].naturalWidth")).toInt(), 4);
    EXPECT_EQ(rig.eval(QStringLiteral("document.images[1].naturalWidth")).toInt(), 0);

    // A script element without the nonce does not run.
    rig.eval(QStringLiteral("var s = document.createElement('script'); s.textContent = 'window.injected = 1';"
                            "document.body.appendChild(s); 0"));
    // An inline script that was allowed would have run during appendChild, so no wait is needed
    // before looking.
    EXPECT_EQ(rig.eval(QStringLiteral("typeof window.injected")).toString(), QStringLiteral("undefined"));
    // Nor do requests leave the page: not for the folder's own files, not for the network.
    const QString request =
        QStringLiteral("(function (url) { try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send();"
                       " return 'loaded ' + x.status; } catch (e) { return 'refused'; } })('%1')");
    // The request is synchronous, so its outcome is the value of the script. The address is in the
    // very folder that images may come from, which shows that the permission covers images and not
    // script requests.
    EXPECT_EQ(rig.eval(request.arg(MarkdownPreviewFiles::baseURL(rig.dir.filePath(QStringLiteral("notes")))
                                       .toString(QUrl::FullyEncoded) +
                                   QStringLiteral("README.md")))
                  .toString(),
              QStringLiteral("refused"));
    EXPECT_EQ(rig.eval(request.arg(QStringLiteral("http://127.0.0.1:9/"))).toString(), QStringLiteral("refused"));
}

TEST(MarkdownPreviewTest, ATickedTaskBoxIsWrittenToTheFile)
{
    PreviewRig rig("# Tasks\n\n- [ ] one\n- [ ] two\n  - [X] nested\n\n```\n- [ ] in code\n```\n");
    // Three boxes for four markers: the one in the fenced block stays code.
    ASSERT_EQ(rig.eval(QStringLiteral("document.querySelectorAll('input[data-task]').length")).toInt(), 3);
    // Boxes are counted in document order from 0, so index 1 is "two" and index 2 the nested item.
    rig.eval(QStringLiteral("document.querySelectorAll('input[data-task]')[1].click(); 0"));
    ASSERT_TRUE(waitUntil([&] { return previewDisk(rig.file->path()).contains("- [x] two"); }));
    // The whole file is compared, because a tick may change one marker and nothing else: the
    // capital X and the line in the code block stay as typed.
    EXPECT_EQ(previewDisk(rig.file->path()),
              QByteArray("# Tasks\n\n- [ ] one\n- [x] two\n  - [X] nested\n\n```\n- [ ] in code\n```\n"));
    // The nested one, re-rendered from the new text.
    ASSERT_TRUE(waitUntil([&] { return rig.view->renders() >= 2; }));
    rig.eval(QStringLiteral("document.querySelectorAll('input[data-task]')[2].click(); 0"));
    // Clicking a ticked box clears it, also when it was written with a capital X, and the two
    // spaces of indentation remain.
    ASSERT_TRUE(waitUntil([&] { return previewDisk(rig.file->path()).contains("  - [ ] nested"); }));
}

TEST(MarkdownPreviewTest, ScrollingIsRecordedForTheFile)
{
    QByteArray text;
    for (int i = 0; i < 150; ++i)
        text += "Paragraph " + QByteArray::number(i) + "\n\n";
    PreviewRig rig(text);
    rig.eval(QStringLiteral("window.scrollTo(0, 340); 0"));
    // The prefix is part of the key under which the store keeps a preview's offset for a path.
    const QString key = QStringLiteral("preview:") + rig.file->path();
    ASSERT_TRUE(waitUntil([&] { return rig.store.savedScrollOffset(key) == 340.0; }));
    // The offset is held in two places, by the store under the key and on the open file itself.
    EXPECT_EQ(rig.file->previewScrollY, 340.0);

    // A second view of the file starts at the offset it recorded.
    rig.view.reset();
    // The old view is already gone, so the offset can only come from what was recorded. This view
    // gets no options, as the test clicks no links.
    rig.view = std::make_unique<MarkdownPreviewView>(rig.theme, rig.store, rig.file);
    rig.view->resize(560, 420);
    rig.view->show();
    ASSERT_TRUE(waitUntil([&] { return rig.view->isRevealed(); }));
    EXPECT_EQ(rig.eval(QStringLiteral("window.scrollY")).toInt(), 340);
}

TEST(MarkdownPreviewTest, LinksGoToTheDrawerTheBrowserOrNowhere)
{
    // The click helper addresses links by position: 0 web, 1 other, 2 folder, 3 mail, 4 anchor, 5
    // missing.
    PreviewRig rig("[web](https://example.org/page) [other](other.md) [folder](img/) [mail](mailto:a@b.c) "
                   "[anchor](#top) [missing](gone.md)\n");
    // This file and the folder below are made after the first render, so the links work only if
    // the disk is consulted at the click.
    rig.dir.write(QStringLiteral("notes/other.md"), "# Other\n");
    ASSERT_TRUE(QDir().mkpath(rig.dir.filePath(QStringLiteral("notes/img"))));
    const auto click = [&](int index) {
        rig.eval(QStringLiteral("document.querySelectorAll('#content a')[%1].click(); 0").arg(index));
    };
    click(3); // mail: nothing
    click(4); // anchor: scrolls in the page only
    click(5); // a file that does not exist: nothing
    // The web link comes after the three that must do nothing. Once it has arrived, the exact
    // comparisons below also show that the earlier clicks left no entry.
    click(0);
    ASSERT_TRUE(waitUntil([&] { return !rig.openedLinks.isEmpty(); }));
    EXPECT_EQ(rig.openedLinks, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
    EXPECT_TRUE(rig.openedFiles.isEmpty());
    click(1);
    ASSERT_TRUE(waitUntil([&] { return !rig.openedFiles.isEmpty(); }));
    EXPECT_EQ(rig.openedFiles, QStringList{rig.dir.filePath(QStringLiteral("notes/other.md"))});
    click(2);
    ASSERT_TRUE(waitUntil([&] { return !rig.revealed.isEmpty(); }));
    EXPECT_EQ(rig.revealed, QStringList{rig.dir.filePath(QStringLiteral("notes/img"))});
    // The page stayed the page.
    EXPECT_EQ(rig.view->webView()->url(), MarkdownPreviewFiles::pageURL());
    EXPECT_EQ(rig.view->pageLoads(), 1);
    // Opening the file and revealing the folder did not also go out as external links.
    EXPECT_EQ(rig.openedLinks.size(), 1);
}

TEST(MarkdownPreviewTest, AnotherFolderLoadsThePageAgain)
{
    PreviewRig rig("# One\n");
    // Declared after the rig and so destroyed before it, which is why the view is given its first
    // file back at the end.
    OpenFile sibling(rig.dir.write(QStringLiteral("notes/two.md"), "# Two\n"));
    rig.view->setFile(&sibling);
    ASSERT_TRUE(waitUntil(
        [&] { return rig.eval(QStringLiteral("document.querySelector('h1').textContent")).toString() == u"Two"; }));
    // Both files share the folder notes, so the page already loaded can render the second one.
    EXPECT_EQ(rig.view->pageLoads(), 1);
    OpenFile elsewhere(rig.dir.write(QStringLiteral("other/three.md"), "# Three\n"));
    rig.view->setFile(&elsewhere);
    ASSERT_TRUE(waitUntil([&] {
        // During the reload the new document may have no heading yet. The "&&" in the script then
        // yields null instead of an error, and the wait goes on.
        return rig.view->isLoaded() &&
            rig.eval(QStringLiteral("document.querySelector('h1') && document.querySelector('h1').textContent"))
                .toString() == u"Three";
    }));
    EXPECT_EQ(rig.view->pageLoads(), 2);
    // A new page knows no colours, so the second load needs the theme sent again.
    EXPECT_EQ(rig.view->themeCalls(), 2);
    // The view must let go of the two local files before they are destroyed at the end of this
    // scope, ahead of the rig.
    rig.view->setFile(rig.file);
}

} // namespace
