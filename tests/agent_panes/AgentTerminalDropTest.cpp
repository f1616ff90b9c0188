// Drops onto an agent's terminal, from the drag events to the bytes the agent program reads, with
// a real agent terminal manager, launcher, login shell and a program that records its raw input.

#include "agent_terminals/AgentTerminalTestSupport.h"

#include "agent_panes/FilePromiseDropOverlay.h"
#include "agent_panes/FilePromiseDropView.h"

#include <QApplication>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>

#include <memory>
#include <sys/stat.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Turns bracketed paste on, then records every byte it reads, raw.
constexpr const char *kRawReader = R"PY(import os, sys, tty
out = sys.argv[1]
os.write(1, b"\x1b[?2004h")
tty.setraw(0)
os.write(1, b"reader ready\r\n")
while True:
    data = os.read(0, 4096)
    if not data:
        break
    with open(out, "ab") as f:
        f.write(data)
)PY";

// Encodes a 4 by 3 picture of one colour as PNG in memory, which gives a case image data that
// really decodes without any file to drag.
QByteArray pngBytes(QColor colour)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// What a case drags (given the folder holding its files) and what the agent must read. In
// `expected`, "<dir>" stands for the files' folder and "<image>" for the saved image's path.
struct AgentLauncherDropCase {
    const char *name;
    // A function, not ready-made data: the case list is built before any test runs, while the
    // files a case drags can only be made once the test has its own folder.
    std::function<std::unique_ptr<QMimeData>(const QString &dir)> mime;
    QByteArray expected; // empty: the drag is refused and nothing is typed
};

// The same fixture serves the parameterised drop cases and a plain TEST_F further down. Only the
// TEST_P may call GetParam(), as the plain test has no case to return.
class AgentLauncherDrop : public AgentTerminalFixture, public ::testing::WithParamInterface<AgentLauncherDropCase> {
protected:
    // The base set-up runs first, then this adds a harness whose program is python3 with two
    // arguments, the script and the prompt. The script takes its output file from sys.argv[1], so
    // a session's initial prompt must be the path to record into.
    void SetUp() override
    {
        AgentTerminalFixture::SetUp();
        const QString reader = dir.write(QStringLiteral("reader.py"), kRawReader);
        // The first %1 is filled in by arg() with the script's path, which lands in the JSON text
        // unescaped and so must hold no quote or backslash. {prompt} stays in the text for the
        // launcher.
        writeHarness(QStringLiteral("reader"),
                     QStringLiteral(R"({"id":"reader","name":"Reader","binary":"python3",)"
                                    R"("session":{"prompt":["%1","{prompt}"]}})")
                         .arg(reader));
    }

    // The reader opens this file only after it has read something, so the file doesn't exist until
    // the first byte arrives.
    QString received() const { return dir.filePath(QStringLiteral("received")); }
    // Reads the whole file afresh on each call, which lets waitUntil poll it. A file that isn't
    // there yet gives an empty array, the same as no input.
    QByteArray receivedBytes() const
    {
        QFile f(received());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

std::unique_ptr<QMimeData> withUrls(const QList<QUrl> &urls)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    return mime;
}

// Makes a one-byte file and returns its URL. The folder must exist already, since opening a file
// doesn't create it. The file is closed when the function returns.
QUrl fileIn(const QString &dir, const QString &name)
{
    QFile file(dir + u'/' + name);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    return QUrl::fromLocalFile(dir + u'/' + name);
}

// Starts the reader as an agent, sends a drag and a drop to the widget that holds the terminal,
// then compares the bytes the reader recorded with the case. Accepted drops must also activate the
// session once and turn the highlight on and off; refused ones must do neither.
TEST_P(AgentLauncherDrop, TypesWhatTheAgentShouldRead)
{
    const AgentLauncherDropCase &c = GetParam();
    const QString files = dir.filePath(QStringLiteral("drops"));
    // Has to come before c.mime(files), because fileIn writes straight into this folder.
    QDir().mkpath(files);
    start();
    auto s = session(QStringLiteral("reader"));
    // The prompt reaches the reader as its output path, which is how received() and the script
    // agree on one file.
    s.initialPrompt = received();
    launch(s);
    const Gossamvex::Terminal &terminal = manager->session(s.id)->terminal();
    // The reader prints this text last, after it has asked for bracketed paste and gone raw. Once
    // it's on the screen, the mode request before it has been handled too. Input sent earlier
    // could still be changed by the tty, for instance a carriage return turned into a newline.
    ASSERT_TRUE(waitUntil([&] { return aterm1ScreenText(terminal).find("reader ready") != std::string::npos; },
                          kProgramDeadlineMs))
        << aterm1ScreenText(terminal);
    // The accepted cases expect the text between ESC[200~ and ESC[201~, which a terminal adds only
    // while this mode is on.
    ASSERT_TRUE(terminal.modes().bracketedPaste);

    QWidget *area = shownContainer();
    // These keep each call in order instead of the last value, so a repeated or missing call shows
    // up in the comparisons below.
    QList<std::optional<QUuid>> activeAgents;
    QList<bool> highlight;
    FilePromiseDropOverlay overlay;
    overlay.sessionId = s.id;
    // Pastes go through the manager that runs the reader, so the dropped text travels the same way
    // as text sent to a live session.
    overlay.paste = FilePromiseDropOverlay::managerPaste(*manager);
    overlay.paneActions.setActiveAgentSessionId = [&](std::optional<QUuid> id) { activeAgents << id; };
    FilePromiseDropView *target = FilePromiseDropOverlay::attach(area, overlay, [&](bool on) { highlight << on; });
    // Replaces the view's default folder with one inside the test's own, which the check on the
    // saved image's path relies on.
    target->temporaryFolder = dir.filePath(QStringLiteral("tmp"));

    // The events hold only a bare pointer to this data, so it must outlive both of them.
    const std::unique_ptr<QMimeData> mime = c.mime(files);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Sent to the container, not to the drop view, because the view handles the drags of the
    // widget it was attached to. sendEvent returns after delivery, so acceptance can be read at
    // once.
    QApplication::sendEvent(area, &enter);
    EXPECT_EQ(enter.isAccepted(), !c.expected.isEmpty());
    // Sent even when the enter event was refused, so the refused cases also show that a drop
    // following a refusal types nothing.
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &drop);

    if (c.expected.isEmpty()) {
        // A marker typed afterwards arrives alone: the refused drop typed nothing before it.
        ASSERT_TRUE(manager->sendText(s.id, QStringLiteral("end")));
        ASSERT_TRUE(waitUntil([&] { return receivedBytes().endsWith("end"); }, kProgramDeadlineMs));
        EXPECT_EQ(receivedBytes(), "end");
        EXPECT_TRUE(activeAgents.isEmpty());
        EXPECT_TRUE(highlight.isEmpty());
        return;
    }
    // The closing mark comes last, so waiting for it covers a paste that the reader receives in
    // several pieces.
    ASSERT_TRUE(waitUntil([&] { return receivedBytes().endsWith("\x1b[201~"); }, kProgramDeadlineMs))
        << receivedBytes().toStdString();
    QByteArray expected = c.expected;
    // The drop types paths with symbolic links resolved, so the expected folder is resolved as
    // well; otherwise a temporary folder reached through a link would never match.
    expected.replace("<dir>", QFile::encodeName(QFileInfo(files).canonicalFilePath()));
    // The saved path can't be known beforehand, as its folder ends in eight hex digits that vary.
    // The pattern picks the path out from between the quotes and checks its shape; putting it into
    // the expected text then lets the exact comparison below cover everything around it.
    if (expected.contains("<image>")) {
        const QRegularExpression saved(QStringLiteral("'([^']*/bramblet-drop-[0-9A-F]{8}/[^/']+\\.png)'"));
        const auto match = saved.match(QString::fromUtf8(receivedBytes()));
        ASSERT_TRUE(match.hasMatch()) << receivedBytes().toStdString();
        EXPECT_TRUE(match.captured(1).startsWith(QFileInfo(dir.filePath(QStringLiteral("tmp"))).canonicalFilePath()));
        EXPECT_FALSE(QImage(match.captured(1), "PNG").isNull());
        expected.replace("<image>", match.captured(1).toUtf8());
    }
    EXPECT_EQ(receivedBytes(), expected);
    EXPECT_EQ(activeAgents, (QList<std::optional<QUuid>>{s.id}));
    // The highlight is awaited, not read at once, as its calls may come after the drop event has
    // returned.
    ASSERT_TRUE(waitUntil([&] { return highlight.size() == 2; }));
    EXPECT_EQ(highlight, (QList<bool>{true, false}));
}

// In the expected bytes, files are single-quoted and separated by one space, while a web link is
// typed bare. With /t/drops as the folder, PlainPath must give ESC[200~, then
// '/t/drops/notes.txt', then ESC[201~. No newline follows, so a drop never submits the agent's
// input by itself.
INSTANTIATE_TEST_SUITE_P(
    Drops, AgentLauncherDrop,
    ::testing::Values(
        AgentLauncherDropCase{"PlainPath",
                              [](const QString &d) { return withUrls({fileIn(d, QStringLiteral("notes.txt"))}); },
                              "\x1b[200~'<dir>/notes.txt'\x1b[201~"},
        AgentLauncherDropCase{
            "SpacesAndQuotes",
            [](const QString &d) {
                // A single quote can't stand inside single quotes in a shell, so it's written as
                // four characters: close the quotes, an escaped quote, open them again. The name
                // it's.txt thus becomes 'it'\''s.txt'.
                return withUrls({fileIn(d, QStringLiteral("my notes.txt")), fileIn(d, QStringLiteral("it's.txt"))});
            },
            "\x1b[200~'<dir>/my notes.txt' '<dir>/it'\\''s.txt'\x1b[201~"},
        AgentLauncherDropCase{
            "ManyFilesRepeatsOnce",
            [](const QString &d) {
                const QUrl a = fileIn(d, QStringLiteral("a.c"));
                // The list a, b, a, c must come out as a, b, c: a repeated file keeps its first
                // place and is dropped afterwards.
                return withUrls({a, fileIn(d, QStringLiteral("b.c")), a, fileIn(d, QStringLiteral("c.c"))});
            },
            "\x1b[200~'<dir>/a.c' '<dir>/b.c' '<dir>/c.c'\x1b[201~"},
        AgentLauncherDropCase{"SymbolicLinkResolved",
                              [](const QString &d) {
                                  // Called only to create the link's target. The drag carries the
                                  // link alone, yet the target's path must be typed.
                                  fileIn(d, QStringLiteral("real.txt"));
                                  QFile::link(d + QStringLiteral("/real.txt"), d + QStringLiteral("/link.txt"));
                                  return withUrls({QUrl::fromLocalFile(d + QStringLiteral("/link.txt"))});
                              },
                              "\x1b[200~'<dir>/real.txt'\x1b[201~"},
        AgentLauncherDropCase{"ImageFromAWebPage",
                              [](const QString &) {
                                  auto mime = std::make_unique<QMimeData>();
                                  mime->setData(QStringLiteral("image/png"), pngBytes(Qt::red));
                                  // The drag offers both image data and a web link, and the image
                                  // wins: a saved file's path is typed, not the link. The link
                                  // ends in .jpg, but the saved file must end in .png.
                                  mime->setUrls({QUrl(QStringLiteral("https://example.test/pics/photo%20(1).jpg"))});
                                  return mime;
                              },
                              "\x1b[200~'<image>'\x1b[201~"},
        AgentLauncherDropCase{
            "WebLinkTypedAsIs",
            [](const QString &) { return withUrls({QUrl(QStringLiteral("https://example.test/a?b=c&d=e"))}); },
            "\x1b[200~https://example.test/a?b=c&d=e\x1b[201~"},
        AgentLauncherDropCase{
            "OtherSchemeRefused",
            [](const QString &) { return withUrls({QUrl(QStringLiteral("ftp://example.test/file"))}); }, ""},
        AgentLauncherDropCase{"PlainTextRefused",
                              [](const QString &) {
                                  auto mime = std::make_unique<QMimeData>();
                                  // Text is refused even though a terminal could take it as
                                  // typing; the newline at its end would otherwise act as Enter.
                                  mime->setText(QStringLiteral("rm -rf ~\n"));
                                  return mime;
                              },
                              ""},
        // A file name may hold any byte but / and NUL: its escape bytes must not reach the agent.
        AgentLauncherDropCase{
            "FileNameWithEscapeBytes",
            [](const QString &d) {
                // The name holds an ESC that would form the closing paste mark, and U+009B, the
                // one-character form of ESC[. Both must vanish while the characters after them
                // stay, so x ESC[201~ becomes x[201~. If the ESC got through, the paste would end
                // inside the name and the rest would count as typed keys.
                return withUrls(
                    {fileIn(d, QStringLiteral("x\x1b[201~\rtouch pwned ") + QChar(0x9b) + QStringLiteral("2J.txt"))});
            },
            "\x1b[200~'<dir>/x[201~\rtouch pwned 2J.txt'\x1b[201~"}),
    caseName);

TEST_F(AgentLauncherDrop, DropOnASessionWithoutTerminalChangesNothing)
{
    FilePromiseDropOverlay overlay;
    // A fresh id that no session has, so the paste finds no terminal to go to.
    overlay.sessionId = QUuid::createUuid();
    start();
    overlay.paste = FilePromiseDropOverlay::managerPaste(*manager);
    int activations = 0;
    overlay.paneActions.setActiveAgentSessionId = [&](std::optional<QUuid>) { activations++; };
    overlay.paneActions.setActiveProjectId = [&](std::optional<QUuid>) { activations++; };
    // This file exists, as SetUp wrote it, so only the missing terminal can be the reason that
    // nothing is activated. The empty list on the next line must have no effect either.
    overlay.handleDroppedPaths({dir.filePath(QStringLiteral("reader.py"))});
    overlay.handleDroppedPaths({});
    EXPECT_EQ(activations, 0);
}

struct AgentLauncherImageNameCase {
    const char *name;
    const char *link; // empty: no link
    const char *expected;
};

class AgentLauncherImageName : public ::testing::TestWithParam<AgentLauncherImageNameCase> {};

TEST_P(AgentLauncherImageName, KeepsLettersDigitsAndSafePunctuation)
{
    const auto &c = GetParam();
    // An empty string stands for a drop that came without a link and is passed as nullopt, not as
    // an empty QUrl.
    const std::optional<QUrl> link = *c.link ? std::optional<QUrl>(QUrl(QString::fromUtf8(c.link))) : std::nullopt;
    EXPECT_EQ(FilePromiseDropView::imageName(link), QString::fromUtf8(c.expected));
}

// The link's last part is percent-decoded, loses its extension and then the characters that aren't
// kept. So photo%20(1).jpg becomes "photo (1)" and then photo1. When nothing usable is left, as
// with %24%25%26 or a lone dot, the name is "image". Letters beyond ASCII stay, and an overlong
// name is cut.
INSTANTIATE_TEST_SUITE_P(
    Names, AgentLauncherImageName,
    ::testing::Values(
        AgentLauncherImageNameCase{"NoLink", "", "image"},
        AgentLauncherImageNameCase{"Photo", "https://x.test/a/photo%20(1).jpg", "photo1"},
        AgentLauncherImageNameCase{"OnlyDroppedCharacters", "https://x.test/%24%25%26.png", "image"},
        AgentLauncherImageNameCase{"Dot", "https://x.test/a/..png", "image"},
        AgentLauncherImageNameCase{"Unicode", "https://x.test/caf%C3%A9-%E5%9B%BE.gif", "café-图"},
        AgentLauncherImageNameCase{
            "LongNameCut",
            "https://x.test/"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}),
    caseName);

TEST(AgentLauncherDropImage, TiffIsSavedAsPngAndUndecodableImagesCountAsNone)
{
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    const bool tiffWritable = image.save(&buffer, "TIFF");
    QMimeData mime;
    // Qt writes TIFF only when its optional image plugin is installed. Without it, this half is
    // skipped and the test covers just the undecodable image.
    if (tiffWritable) {
        mime.setData(QStringLiteral("image/tiff"), tiff);
        const auto png = FilePromiseDropView::imagePNGData(mime);
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(QImage::fromData(*png, "PNG").pixelColor(2, 2), QColor(Qt::blue));
    }
    QMimeData broken;
    broken.setData(QStringLiteral("image/tiff"), "not a tiff");
    EXPECT_FALSE(FilePromiseDropView::imagePNGData(broken).has_value());
    // The declared image type isn't enough: the bytes must decode, or a drag that offers nothing
    // else is refused.
    EXPECT_FALSE(FilePromiseDropView::canAcceptDrop(broken));
}

// Returns the permission bits alone. lstat looks at a link itself instead of its target. A failed
// call gives 0, which equals none of the modes expected below, so a missing path fails the check.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// A dropped image is written where only its user can read it, in this run's folder of the private
// run-time folder, and stays there: the drops of a run that ended are kept, since an agent resumed
// later reads the files its conversation names.
TEST(AgentLauncherDropFolder, ImagesArePrivateAndOutliveTheRun)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty());
    const QString drops = runtime + QStringLiteral("/bramblet-drops");
    // A run that ended: its process is gone, its drops are still named by its agents.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(ended.waitForStarted());
    // Must be read before waitForFinished, since QProcess reports 0 once the process has ended.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString earlier = drops + u'/' + QString::number(endedPid);
    ASSERT_TRUE(QDir().mkpath(earlier + QStringLiteral("/bramblet-drop-OLD")));

    const std::optional<QString> folder = FilePromiseDropView::dropFolder();
    ASSERT_TRUE(folder);
    // The folder is named after the process id, which keeps the drops of separate runs apart.
    EXPECT_EQ(*folder, drops + u'/' + QString::number(QCoreApplication::applicationPid()));
    EXPECT_TRUE(QFileInfo::exists(earlier + QStringLiteral("/bramblet-drop-OLD")));
    EXPECT_EQ(modeOf(drops), 0700u);
    EXPECT_EQ(modeOf(*folder), 0700u);

    QWidget area;
    FilePromiseDropView view(&area);
    // A new view starts with this run's folder; the drop cases above replace it after attaching.
    EXPECT_EQ(view.temporaryFolder, *folder);
    // These bytes are no real image: the export writes what it's given without decoding it.
    const auto saved = FilePromiseDropView::exportDroppedImage(
        "png bytes", QUrl(QStringLiteral("https://x.test/a.png")), view.temporaryFolder);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->startsWith(QFileInfo(*folder).canonicalFilePath() + QStringLiteral("/bramblet-drop-")))
        << saved->toStdString();
    EXPECT_EQ(modeOf(*saved), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(*saved).path()), 0700u);
    // Asking again (a later drop) keeps what is there.
    EXPECT_EQ(FilePromiseDropView::dropFolder(), folder);
    EXPECT_TRUE(QFileInfo::exists(*saved));
    // Drops are meant to outlast a run, so the test itself removes the earlier run's folder and
    // the image it saved.
    QDir(earlier).removeRecursively();
    QFile::remove(*saved);
}

} // namespace

namespace {

// A pane beneath the terminal area that takes its own drags (pane rearranging).
class AgentLauncherDropPane : public QWidget {
public:
    // Without this, Qt would pass over the pane when it offers a refused drag to the widgets above
    // the area.
    AgentLauncherDropPane() { setAcceptDrops(true); }
    // One entry for each drag that enters the pane, with its formats joined by commas, so the size
    // tells how many drags got through.
    QStringList seen;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        seen << event->mimeData()->formats().join(u',');
        event->acceptProposedAction();
    }
};

} // namespace

TEST(AgentLauncherDropTarget, DragsItCannotUseGoToThePaneBeneath)
{
    AgentLauncherDropPane pane;
    pane.resize(200, 200);
    auto *area = new QWidget(&pane);
    // The area covers the whole pane, so a drag meets it first and the pane sees only what the
    // area turns down.
    area->setGeometry(0, 0, 200, 200);
    pane.show();
    auto *target = new FilePromiseDropView(area);
    QList<bool> highlight;
    target->onTargetChanged = [&](bool on) { highlight << on; };

    QMimeData paneDrag;
    paneDrag.setData(QStringLiteral("dev.bramblet.panel"), "x");
    QDragEnterEvent foreign(QPoint(5, 5), Qt::MoveAction, &paneDrag, Qt::LeftButton, Qt::NoModifier);
    // The view doesn't accept this format, so QApplication offers the same enter event to the
    // parent, where the pane records it.
    QApplication::sendEvent(area, &foreign);
    EXPECT_EQ(pane.seen, QStringList{QStringLiteral("dev.bramblet.panel")});

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
    QDragEnterEvent ours(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &ours);
    EXPECT_TRUE(ours.isAccepted());
    // Still the one entry from the first drag: an accepted event isn't passed on to the parent.
    EXPECT_EQ(pane.seen.size(), 1);
    // A single true also shows that the pane's own drag never switched the highlight on.
    ASSERT_TRUE(waitUntil([&] { return highlight == QList<bool>{true}; }));

    // Without the target (a pane drag is running) the area takes nothing.
    delete target;
    EXPECT_FALSE(area->acceptDrops());
}
