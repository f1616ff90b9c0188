// Whether a clicked link opens, asks or is refused, on real files; what the prompt shows; and the
// prompt itself as a sheet over a window: Return cancels, only "Open Link" opens.

#include "InputTestSupport.h"
#include "terminal/view/TerminalLinkNotice.h"
#include "terminal/view/UntrustedTerminalLink.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace Gossamvex {
namespace {

using TrustKind = UntrustedTerminalLink::Decision::Kind;
using Reason = UntrustedTerminalLink::DenialReason;

// A folder of things a link may point at.
struct Targets {
    // Only "tool" gets the execute bit explicitly. The link "innocent.txt" leads to it under a
    // harmless-looking name, while "alias" leads to a plain document.
    Targets()
    {
        dir.write("doc.txt", "notes");
        dir.write("folder/inner.txt", "x");
        dir.write("tool", "#!/bin/sh\necho hi\n");
        QFile::setPermissions(dir.filePath("tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        dir.write("script.sh", "echo hi\n");
        dir.write("Thing.app/Contents/Info.plist", "x");
        dir.write("installer.pkg", "x");
        dir.write("launcher.desktop", "[Desktop Entry]\nExec=sh\n");
        dir.write("run.py", "print(1)\n");
        QFile::link(dir.filePath("tool"), dir.filePath("innocent.txt"));
        QFile::link(dir.filePath("doc.txt"), dir.filePath("alias"));
    }
    QString expand(QString s) const { return s.replace("{dir}", dir.path()); }
    bramblet::test::TempDir dir;
};

// A link, the text shown for it if known, and the expected outcome. reason is compared only for
// deny, so the {} in other rows is just a filler. Rows with allow or confirm must set url.
struct DecisionCase {
    const char *name;
    const char *link;
    std::optional<QString> visible;
    TrustKind kind;
    Reason reason = Reason::malformedURL;
    const char *url = nullptr; // allow and confirm; {dir} is the folder of targets
};

// A web link is allowed when no shown text is known or the text equals the target, and asks when
// they differ. Other schemes and local files ask even without a label. File URLs are judged after
// following symbolic links: "alias" comes back as doc.txt, and "innocent.txt" is refused because
// of the executable behind it. The scripts are refused although no execute bit was set on them.
const DecisionCase decisionCases[] = {
    {"webLink", "https://example.org/docs", std::nullopt, TrustKind::allow, {}, "https://example.org/docs"},
    {"webLinkShownAsItself",
     "https://example.org/docs",
     "https://example.org/docs",
     TrustKind::allow,
     {},
     "https://example.org/docs"},
    {"webLinkUnderALabelAsks",
     "https://evil.example/x",
     "https://bank.example/login",
     TrustKind::confirm,
     {},
     "https://evil.example/x"},
    {"webLinkUnderWordsAsks", "http://example.org/", "the docs", TrustKind::confirm, {}, "http://example.org/"},
    {"capitalScheme", "HTTPS://example.org/", std::nullopt, TrustKind::allow, {}, "https://example.org/"},
    {"webWithoutHost", "https:///path", std::nullopt, TrustKind::deny, Reason::invalidWebURL},
    {"mailtoAsks", "mailto:dev@example.org", std::nullopt, TrustKind::confirm, {}, "mailto:dev@example.org"},
    {"mailtoEmpty", "mailto:", std::nullopt, TrustKind::deny, Reason::malformedURL},
    {"sshAsks", "ssh://build.example", std::nullopt, TrustKind::confirm, {}, "ssh://build.example"},
    {"appSchemeAsks", "vscode://file/tmp/x", std::nullopt, TrustKind::confirm, {}, "vscode://file/tmp/x"},
    {"zeroWidthSpace", "https://exa\u200Bmple.org/", std::nullopt, TrustKind::deny, Reason::unsafeCharacters},
    {"lineFeed", "https://example.org/\nrm -rf", std::nullopt, TrustKind::deny, Reason::unsafeCharacters},
    {"bidiOverride", "https://example.org/\u202Etxt.exe", std::nullopt, TrustKind::deny, Reason::unsafeCharacters},
    {"empty", "", std::nullopt, TrustKind::deny, Reason::malformedURL},
    {"bareWord", "relative/path.txt", std::nullopt, TrustKind::deny, Reason::malformedURL},
    {"fileDocumentAsks", "file://{dir}/doc.txt", std::nullopt, TrustKind::confirm, {}, "file://{dir}/doc.txt"},
    {"fileLocalhostAnyCase",
     "file://LocalHost{dir}/doc.txt",
     std::nullopt,
     TrustKind::confirm,
     {},
     "file://{dir}/doc.txt"},
    {"fileThroughSymlink", "file://{dir}/alias", std::nullopt, TrustKind::confirm, {}, "file://{dir}/doc.txt"},
    {"fileFolderAsks", "file://{dir}/folder", std::nullopt, TrustKind::confirm, {}, "file://{dir}/folder"},
    {"fileOtherHost", "file://server{dir}/doc.txt", std::nullopt, TrustKind::deny, Reason::malformedURL},
    {"fileWithQuery", "file://{dir}/doc.txt?x=1", std::nullopt, TrustKind::deny, Reason::malformedURL},
    {"fileWithFragment", "file://{dir}/doc.txt#top", std::nullopt, TrustKind::deny, Reason::malformedURL},
    {"fileMissing", "file://{dir}/missing.txt", std::nullopt, TrustKind::deny, Reason::inaccessibleFile},
    {"fileDevice", "file:///dev/null", std::nullopt, TrustKind::deny, Reason::inaccessibleFile},
    {"executableFile", "file://{dir}/tool", std::nullopt, TrustKind::deny, Reason::unsafeFile},
    {"symlinkToExecutable", "file://{dir}/innocent.txt", std::nullopt, TrustKind::deny, Reason::unsafeFile},
    {"shellScript", "file://{dir}/script.sh", std::nullopt, TrustKind::deny, Reason::unsafeFile},
    {"pythonScript", "file://{dir}/run.py", std::nullopt, TrustKind::deny, Reason::unsafeFile},
    {"applicationBundle", "file://{dir}/Thing.app", std::nullopt, TrustKind::deny, Reason::unsafeFile},
    {"installerPackage", "file://{dir}/installer.pkg", std::nullopt, TrustKind::deny, Reason::unsafeFile},
    {"desktopLauncher", "file://{dir}/launcher.desktop", std::nullopt, TrustKind::deny, Reason::unsafeFile},
};

class LinkDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(LinkDecision, ClassifiesTheTarget)
{
    const DecisionCase &c = GetParam();
    Targets t;
    // The placeholder is filled in for the link but not for the visible text, so a row cannot use
    // {dir} in its label.
    const auto d = UntrustedTerminalLink(t.expand(QString::fromUtf8(c.link)), c.visible).decision();
    // The enums are compared as integers, which lets a failed check print readable numbers.
    EXPECT_EQ(int(d.kind), int(c.kind));
    if (c.kind == TrustKind::deny)
        EXPECT_EQ(int(d.reason), int(c.reason)) << UntrustedTerminalLink::message(d.reason).toStdString();
    else
        EXPECT_EQ(d.url.toString().toStdString(), t.expand(QString::fromUtf8(c.url)).toStdString());
}

INSTANTIATE_TEST_SUITE_P(LinkTrust, LinkDecision, ::testing::ValuesIn(decisionCases), bramblet::test::caseName);

// These texts reach the user as the reason in a blocked notice. The unsafeCharacters text is
// expected again in the presenter test below, so a new wording has to be changed in both places.
TEST(LinkTrust, DenialMessages)
{
    EXPECT_EQ(UntrustedTerminalLink::message(Reason::malformedURL), "The target is not an absolute URL with a scheme.");
    EXPECT_EQ(UntrustedTerminalLink::message(Reason::unsafeCharacters),
              "The target contains invisible characters or line breaks.");
    EXPECT_EQ(UntrustedTerminalLink::message(Reason::invalidWebURL), "The web target does not have a valid host.");
    EXPECT_EQ(UntrustedTerminalLink::message(Reason::inaccessibleFile),
              "The local target does not exist or is not a regular file or directory.");
    EXPECT_EQ(UntrustedTerminalLink::message(Reason::unsafeFile), "This local target can run code.");
}

TEST(LinkTrust, DisplayTargetShowsTheRealTarget)
{
    Targets t;
    EXPECT_EQ(UntrustedTerminalLink::displayTarget("ssh://build.example"), "ssh://build.example");
    // A file URL is shown as a plain path with symbolic links followed, so the user sees doc.txt
    // and not the alias.
    EXPECT_EQ(UntrustedTerminalLink::displayTarget(t.expand("file://{dir}/alias")), t.expand("{dir}/doc.txt"));
    // Invisible characters are spelled out as their hexadecimal code. The C++ escape takes exactly
    // four digits, so the "m" after 200B is already part of the host name.
    EXPECT_EQ(UntrustedTerminalLink::displayTarget("https://exa\u200Bmple.org/"), "https://exa\\u{200B}mple.org/");
    EXPECT_EQ(UntrustedTerminalLink::displayTarget("notes.txt"), QDir::current().absoluteFilePath("notes.txt"));
    // Text without a scheme is taken as a path relative to the current folder. The line feed
    // inside it is escaped without padding, as {A}, which keeps the target on one line.
    EXPECT_EQ(UntrustedTerminalLink::displayTarget("a\nb"), QDir::current().absoluteFilePath("a") + "\\u{A}b");
}

// Installs a presenter and an opener that record, and puts the defaults back afterwards.
struct Recording {
    // The accessors return references to shared function objects, so assigning to them replaces
    // the behaviour for the whole process. The lambdas hold this, so the object must stay where it
    // is until its destructor has run.
    Recording()
    {
        savedOpener = TerminalLinkOpener::urlOpener();
        savedLookup = TerminalLinkOpener::applicationLookup();
        TerminalLinkOpener::urlOpener() = [this](const QUrl &u) { opened.push_back(u.toString()); };
        // Knows an application for ssh only, which lets a test see both a named application and
        // none.
        TerminalLinkOpener::applicationLookup() = [](const QUrl &u) -> std::optional<QString> {
            if (u.scheme() == "ssh")
                return QStringLiteral("Remote Shell");
            return std::nullopt;
        };
        // Stores the completion and doesn't call it, so the test chooses the moment and the
        // answer.
        TerminalLinkNotice::presenter() = [this](const TerminalLinkNotice &n, TerminalLinkNotice::Completion done) {
            notices.push_back(n);
            completions.push_back(std::move(done));
        };
    }
    // Tests that run later in the same process need the defaults, such as the one at the end that
    // calls the real application lookup. The presenter is cleared, not restored from a saved
    // value.
    ~Recording()
    {
        TerminalLinkOpener::urlOpener() = savedOpener;
        TerminalLinkOpener::applicationLookup() = savedLookup;
        TerminalLinkNotice::presenter() = nullptr;
    }
    TerminalLinkOpener::UrlOpener savedOpener;
    TerminalLinkOpener::ApplicationLookup savedLookup;
    std::vector<QString> opened;
    std::vector<TerminalLinkNotice> notices;
    std::vector<TerminalLinkNotice::Completion> completions;
};

// Follows one recorder through four links. The count of opened addresses goes from 1 to 2 when
// consent is given, and stays there because the third link's completion is never called and the
// fourth is refused.
TEST(LinkTrust, PresenterDecidesWhetherALinkOpens)
{
    Recording r;
    QWidget view;
    // Allowed: opens at once, no notice.
    TerminalLinkOpener::openCheckedLink("https://example.org/", std::nullopt, &view);
    EXPECT_EQ(r.opened, std::vector<QString>{"https://example.org/"});
    // Needs consent: presented after the click finished, opened only on true.
    TerminalLinkOpener::openCheckedLink("ssh://build.example", std::nullopt, &view);
    // Must be checked before anything runs the event loop, since the notice is delivered from
    // there and would already be in the list.
    EXPECT_TRUE(r.notices.empty()) << "presented after the current event";
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return r.notices.size() == 1; }));
    EXPECT_EQ(r.notices[0].kind, TerminalLinkNotice::Kind::confirm);
    EXPECT_EQ(r.notices[0].application, "Remote Shell");
    EXPECT_EQ(r.notices[0].target, "ssh://build.example");
    // A widget without a parent is its own window, so this compares with the view itself.
    EXPECT_EQ(r.notices[0].window, view.window());
    // Declining first shows that the answer decides: nothing is added on false, and the same
    // stored completion opens the link on true.
    r.completions[0](false);
    EXPECT_EQ(r.opened.size(), 1u);
    r.completions[0](true);
    EXPECT_EQ(r.opened.back(), "ssh://build.example");
    // A label over a web link: the prompt shows the real target.
    TerminalLinkOpener::openCheckedLink("https://evil.example/x", QStringLiteral("https://bank.example/"), &view);
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return r.notices.size() == 2; }));
    EXPECT_EQ(r.notices[1].target, "https://evil.example/x");
    EXPECT_EQ(r.notices[1].application, std::nullopt);
    // Refused: a notice with the reason; its completion opens nothing.
    TerminalLinkOpener::openCheckedLink("https://exa\u200Bmple.org/", std::nullopt, &view);
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return r.notices.size() == 3; }));
    EXPECT_EQ(r.notices[2].kind, TerminalLinkNotice::Kind::blocked);
    EXPECT_EQ(r.notices[2].reason, "The target contains invisible characters or line breaks.");
    EXPECT_EQ(r.notices[2].target, "https://exa\\u{200B}mple.org/");
    // Even a true answer to a blocked notice must not open anything, because true there can only
    // come from its OK button or from a caller.
    r.completions[2](true);
    EXPECT_EQ(r.opened.size(), 2u);
}

TEST(LinkTrust, RequestTexts)
{
    TerminalLinkNotice confirm;
    confirm.kind = TerminalLinkNotice::Kind::confirm;
    // With no application set the text falls back to "the default application"; a known name takes
    // its place further down.
    auto r = TerminalLinkNotice::request(confirm);
    EXPECT_EQ(r.title, "Open link from terminal output?");
    EXPECT_EQ(r.message, "This link will open in the default application. Open it only if you trust the destination.");
    ASSERT_EQ(r.buttons.size(), 2);
    EXPECT_EQ(r.buttons[0].title, "Cancel");
    EXPECT_EQ(r.buttons[1].title, "Open Link");
    // The default button is the one that Return presses, so index 0 makes an unthinking Return
    // decline.
    EXPECT_EQ(r.defaultButtonIndex(), 0) << "Return answers Cancel";
    confirm.application = QStringLiteral("Mail");
    EXPECT_EQ(TerminalLinkNotice::request(confirm).message,
              "This link will open in Mail. Open it only if you trust the destination.");
    // The kind is not set here, so this also relies on a new notice being of the blocked kind.
    TerminalLinkNotice blocked;
    blocked.reason = QStringLiteral("This local target can run code.");
    r = TerminalLinkNotice::request(blocked);
    EXPECT_EQ(r.title, "Link blocked");
    EXPECT_EQ(r.message, "This local target can run code.");
    ASSERT_EQ(r.buttons.size(), 1);
    EXPECT_EQ(r.buttons[0].title, "OK");
}

bramblet::ConfirmationPanel *shownPanel()
{
    // Searches the top-level widgets, so no pointer to the panel is needed from the code that
    // shows it. Finished panels are skipped because one may still be visible after its answer, and
    // a later case would then pick up the wrong one. Returns null when none is open.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<bramblet::ConfirmationPanel *>(w); p && p->isVisible() && !p->isFinished())
            return p;
    return nullptr;
}

// Each row answers the sheet in one way: a key, or else the label of a button, which must be set
// when key is 0.
struct SheetCase {
    const char *name;
    int key;             // pressed on the sheet, or 0
    const char *clicked; // button clicked, or null
    std::optional<bool> answer;
};

// Only the explicit click on "Open Link" may answer true. The labels must match the button titles
// exactly, since the test finds the buttons by their text.
const SheetCase sheetCases[] = {
    {"returnCancels", Qt::Key_Return, nullptr, false},
    {"escapeCancels", Qt::Key_Escape, nullptr, false},
    {"cancelButton", 0, "Cancel", false},
    {"openLinkButton", 0, "Open Link", true},
};

class LinkPrompt : public ::testing::TestWithParam<SheetCase> {};

TEST_P(LinkPrompt, SheetOverTheWindowShowsTheTargetAndAnswers)
{
    const SheetCase &c = GetParam();
    QWidget window;
    window.resize(600, 400);
    window.show();
    TerminalLinkNotice notice;
    notice.kind = TerminalLinkNotice::Kind::confirm;
    // The 80 equal letters at the end offer no place to break between words, so the box has to
    // break inside the word or the sheet would grow too wide.
    notice.target =
        QStringLiteral("ssh://build.example/a-rather-long-target-that-must-wrap-inside-its-box/") + QString(80, u'x');
    notice.window = &window;
    // Starts empty so that the wait below can tell "not answered yet" from an answer of false.
    std::optional<bool> answer;
    TerminalLinkNotice::present(notice, [&](bool open) { answer = open; });
    bramblet::ConfirmationPanel *panel = nullptr;
    // The sheet may appear only after the event loop has run, so the condition looks for it again
    // on each try and stores it once found.
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return (panel = shownPanel()) != nullptr; }));
    auto *box = panel->findChild<QPlainTextEdit *>(QStringLiteral("linkTarget"));
    ASSERT_NE(box, nullptr);
    // The box must hold the full target, neither shortened nor changed, because the user decides
    // by it.
    EXPECT_EQ(box->toPlainText(), notice.target);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_LE(panel->width(), bramblet::ConfirmationSheet::sheetWidth + 2) << "a long target wraps";
    if (c.key) {
        QTest::keyClick(panel, Qt::Key(c.key));
    } else {
        // Compares each footer button's text with the wanted label. If none matched, no answer
        // would arrive and the wait below would fail.
        for (QAbstractButton *b : panel->sheet()->footerButtons())
            if (b->text() == c.clicked)
                b->click();
    }
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(LinkTrust, LinkPrompt, ::testing::ValuesIn(sheetCases), bramblet::test::caseName);

// Calls the real lookup against files written here. The scheme "brambletest" leads through
// mimeapps.list to a desktop entry, whose Name line is the expected result.
TEST(LinkTrust, DefaultApplicationNameComesFromTheDesktopsDefaults)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // With an empty value the list would be written to the root folder, so the test stops before
    // it touches the disk.
    ASSERT_FALSE(config.isEmpty());
    QDir().mkpath(config);
    QDir().mkpath(data + "/applications");
    QFile list(config + "/mimeapps.list");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\nx-scheme-handler/brambletest=brambletest-handler.desktop;\n");
    // Closing flushes the buffered text, without which the lookup could read an empty or partial
    // file. The same holds for the desktop entry.
    list.close();
    QFile entry(data + "/applications/brambletest-handler.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Test Handler\nExec=true %u\n");
    entry.close();
    EXPECT_EQ(TerminalLinkOpener::applicationLookup()(QUrl("brambletest://x")), "Test Handler");
    // A scheme without an entry must give no name, not an empty one; the prompt then speaks of the
    // default application.
    EXPECT_EQ(TerminalLinkOpener::applicationLookup()(QUrl("nohandler-scheme://x")), std::nullopt);
    // Both files lie in shared configuration folders, so they are removed to keep the made-up
    // handler out of other tests.
    list.remove();
    entry.remove();
}

} // namespace
} // namespace Gossamvex
