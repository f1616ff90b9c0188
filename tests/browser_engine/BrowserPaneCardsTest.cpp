// What the browser pane shows over its page: a page's dialog as a card the user answers (the page
// resumes with the answer), the tab's downloads in the corner, the hovered link's address, the find
// bar, and the tab strip of a pane with several tabs. Snapshots in a dark and a light theme.

#include "PageServer.h"
#include "Snapshot.h"
#include "browser/BrowserDownloads.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserPageDialogs.h"
#include "browser/InspectableWebView.h"
#include "browser_panes/BrowserPageCards.h"
#include "browser_panes/BrowserPaneView.h"
#include "browser_panes/BrowserTabStrip.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// Stands in for the program's state: the sessions live in this map, and the manager and the pane
// reach them only through callbacks that capture this rig. The rig must therefore stay where it
// was made and outlive its panes. The manager is declared last so that it is destroyed first,
// while the maps its hooks read still exist.
struct CardsRig {
    QMap<QUuid, BrowserSession> sessions;
    QList<QUuid> tabOrder;
    // Records the tabs the strip asks to activate. Nothing here acts on the request, so the pane
    // goes on showing the tab it was made with.
    QList<QUuid> activated;
    std::unique_ptr<BrowserManager> manager;

    CardsRig()
    {
        BrowserManager::Hooks hooks;
        hooks.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        // The change runs on the stored session itself, which is how a page's new title becomes
        // visible to the tests. The check matters because operator[] on a QMap would insert a
        // default session for an unknown id.
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            if (sessions.contains(id)) {
                change(sessions[id]);
            }
        };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
    }

    // Only records the tab and its place in the strip; the manager is not told. The returned id is
    // the key for all later calls.
    QUuid add(const QString &url)
    {
        const BrowserSession session = BrowserSession::makeNew(url);
        sessions.insert(session.id, session);
        tabOrder.append(session.id);
        return session.id;
    }

    // The result holds a raw manager pointer and callbacks into the rig. The tests declare the
    // pane after the rig, so the pane goes first.
    BrowserPaneServices services()
    {
        BrowserPaneServices services;
        services.manager = manager.get();
        services.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        // Reads the list at call time, so a tab added after the services were made is still
        // included.
        services.tabs = [this] { return tabOrder; };
        services.activateTab = [this](const QUuid &id) { activated.append(id); };
        return services;
    }
};

TEST(BrowserPaneCardsTest, DialogCardAnswersThePage)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        PageServer server;
        ASSERT_TRUE(server.listen());
        // The load handler asks twice in a row, and the title is set only after both answers. One
        // title check therefore covers the confirm and the prompt.
        server.setPage(QStringLiteral("/"),
                       "<html><head><title>Checkout</title></head><body><h1>Checkout</h1><script>"
                       "window.addEventListener('load', function () {"
                       " var sure = confirm('Leave this page? Changes you made may not be saved.');"
                       " var name = prompt('Your name');"
                       " document.title = 'answers:' + sure + ':' + name; });"
                       "</script></body></html>");
        CardsRig rig;
        const QUuid tab = rig.add(server.url(QStringLiteral("/")));
        BrowserPaneView pane(theme, rig.services(), tab);
        pane.resize(560, 380);
        pane.show();
        // The page waits in its dialog call; the test answers from inside that wait, as a user would.
        int step = 0;
        // Receiver of the connection and of the timers. It is declared after everything the
        // lambdas capture by reference, so it is destroyed first and no late call can reach a dead
        // pane or step.
        QObject context;
        QObject::connect(&rig.manager->pageDialogs(), &BrowserPageDialogs::changed, &context, [&] {
            // Waits for the next turn of the event loop, so the check does not depend on whether
            // the overlay handles the same change before or after this slot.
            QTimer::singleShot(0, &context, [&] {
                BrowserPageDialogOverlay *overlay = pane.dialogOverlay();
                // Leaves step as it is when no card is up, so a later change can still give the
                // answer.
                if (!overlay->isVisible() || overlay->card() == nullptr) {
                    return;
                }
                // The step moves on before the click, because the click lets the page run on to
                // its prompt; a further change must not cancel a second time.
                if (step == 0) {
                    step = 1;
                    test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-dialog").arg(themeId));
                    // A failed ASSERT leaves only this lambda. The page then stays unanswered and
                    // the wait for the title fails the test.
                    ASSERT_NE(overlay->cancelButton(), nullptr);
                    EXPECT_EQ(overlay->cancelButton()->text(), QStringLiteral("Cancel"));
                    EXPECT_EQ(overlay->acceptButton()->text(), QStringLiteral("OK"));
                    QTest::mouseClick(overlay->cancelButton(), Qt::LeftButton);
                } else if (step == 1 && overlay->textField() != nullptr) {
                    // Step 1 alone is not enough: a change may still find the confirm's card,
                    // which has no text field. Requiring the field makes this branch wait for the
                    // prompt.
                    step = 2;
                    overlay->textField()->setText(QStringLiteral("Ada"));
                    test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-prompt").arg(themeId));
                    QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
                }
            });
        });
        // The wait runs the event loop, which fires the timers above. Cancel makes confirm()
        // return false and the prompt returns the typed text, hence "answers:false:Ada".
        ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == QStringLiteral("answers:false:Ada"); }));
        EXPECT_FALSE(pane.dialogOverlay()->isVisible());
        // The keys go back to the page with the last answer.
        const QWidget *focused = pane.window()->focusWidget();
        // Either the view itself or a widget inside it may hold the keyboard. With no focus widget
        // at all both halves are false, so the check fails as it should.
        EXPECT_TRUE(focused == pane.webView() || pane.webView()->isAncestorOf(focused));
    }
}

// A site that asks for a sign-in gets a card with the user name and the password; what the user
// types there signs the page in.
TEST(BrowserPaneCardsTest, SignInCardSignsThePageIn)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        PageServer server;
        ASSERT_TRUE(server.listen());
        PageServer::Reply secret;
        secret.body = "<html><head><title>inside</title></head><body>inside</body></html>";
        // The server compares against what HTTP Basic authentication sends: the user name, a colon
        // and the password, together in Base64. The two fields filled in below must match these
        // parts.
        secret.authorization = "Basic " + QByteArray("ada:lovelace").toBase64();
        server.setReply(QStringLiteral("/"), secret);
        CardsRig rig;
        const QUuid tab = rig.add(server.url(QStringLiteral("/")));
        BrowserPaneView pane(theme, rig.services(), tab);
        pane.resize(560, 380);
        pane.show();
        // Lets the card be answered once only. If the server refused the answer, the test would
        // time out instead of typing for ever.
        bool typed = false;
        QObject context;
        QObject::connect(&rig.manager->pageDialogs(), &BrowserPageDialogs::changed, &context, [&] {
            QTimer::singleShot(0, &context, [&] {
                BrowserPageDialogOverlay *overlay = pane.dialogOverlay();
                // The password field tells a sign-in card from the other kinds of card.
                if (typed || !overlay->isVisible() || overlay->passwordField() == nullptr) {
                    return;
                }
                typed = true;
                EXPECT_EQ(overlay->acceptButton()->text(), QStringLiteral("Sign In"));
                ASSERT_NE(overlay->textField(), nullptr);
                overlay->textField()->setText(QStringLiteral("ada"));
                overlay->passwordField()->setText(QStringLiteral("lovelace"));
                test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-signIn").arg(themeId));
                QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
            });
        });
        // This title exists only in the protected reply, so it shows that the typed name and
        // password were accepted.
        ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == u"inside"; }));
        // Makes sure the page came by way of the card and was not served without asking.
        EXPECT_TRUE(typed);
        EXPECT_FALSE(pane.dialogOverlay()->isVisible());
    }
}

// One pane goes through all the parts in turn. The order matters for the find bar: the download
// leaves the first page in place, so there is still text to search.
TEST(BrowserPaneCardsTest, DownloadsStatusLineFindBarAndTabStrip)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        // Declared before the rig, so the folder is removed only after the manager that writes
        // downloads into it is gone.
        QTemporaryDir folder;
        PageServer server;
        ASSERT_TRUE(server.listen());
        server.setPage(QStringLiteral("/"),
                       "<html><head><title>Reports</title></head><body style='margin:0'>"
                       "<a id='link' href='/report' style='display:block;height:80px'>"
                       "Quarterly report</a><p>apple banana apple</p></body></html>");
        PageServer::Reply file;
        file.body = "numbers";
        file.contentType = "application/octet-stream";
        // The attachment header makes the engine download the reply instead of showing it, and its
        // file name is the one expected in the downloads row.
        file.extraHeaders = "Content-Disposition: attachment; filename=\"quarterly.csv\"\r\n";
        server.setReply(QStringLiteral("/report"), file);
        CardsRig rig;
        rig.manager->downloads().setFolder(folder.path());
        const QUuid tab = rig.add(server.url(QStringLiteral("/")));
        const QUuid other = rig.add(server.url(QStringLiteral("/")));
        // This tab is never shown, so no page gives it a title. It is set before the pane is made,
        // so the strip has it from the start.
        rig.sessions[other].title = QStringLiteral("Second tab");
        BrowserPaneView pane(theme, rig.services(), tab);
        pane.resize(560, 380);
        pane.show();
        ASSERT_TRUE(waitUntil([&] { return rig.sessions.value(tab).title == u"Reports"; }));

        ASSERT_NE(pane.tabStrip(), nullptr);
        const QList<BrowserTabCell *> cells = pane.tabStrip()->cells();
        ASSERT_EQ(cells.size(), 2);
        // The shown tab's cell follows its page's title as it loads.
        EXPECT_EQ(cells.at(0)->title(), QStringLiteral("Reports"));
        EXPECT_EQ(cells.at(1)->title(), QStringLiteral("Second tab"));
        QTest::mouseClick(cells.at(1), Qt::LeftButton, {}, QPoint(20, cells.at(1)->height() / 2));
        // Comparing the whole list also proves that one click asks for one activation.
        EXPECT_EQ(rig.activated, QList<QUuid>{other});

        rig.manager->load(tab, QUrl(server.url(QStringLiteral("/report"))));
        // The list must equal this single finished row, so a row still in progress or a second
        // download keeps the wait going.
        ASSERT_TRUE(waitUntil([&] {
            return pane.downloadsOverlay()->rowTexts() == QStringList{QStringLiteral("Downloaded quarterly.csv")};
        }));
        EXPECT_TRUE(pane.downloadsOverlay()->isVisible());
        // In the page area's bottom-right corner, inside the pane.
        const QRect corner = pane.downloadsOverlay()->geometry();
        EXPECT_FALSE(corner.isEmpty());
        // QRect::right() is the last column inside the rectangle, x + width - 1. In a parent 560
        // wide, an overlay flush with the edge has 559.
        EXPECT_EQ(corner.right(), pane.downloadsOverlay()->parentWidget()->width() - 1)
            << corner.x() << "," << corner.y() << " " << corner.width() << "x" << corner.height();

        // Sends the manager's own signal in place of a key press. The bar is expected at once,
        // without a wait, so the pane must handle the signal directly.
        emit rig.manager->findInPageToggleRequested(tab);
        ASSERT_TRUE(pane.findField()->isVisible());
        QTest::keyClicks(pane.findField(), QStringLiteral("apple"));
        // Takes the first label found in the find bar as the match count; another label placed
        // ahead of it would be read instead.
        auto *count = pane.findField()->parentWidget()->findChild<QLabel *>();
        ASSERT_NE(count, nullptr);
        // The page's text holds "apple" twice and the first match is the current one, hence "1 of
        // 2". The engine reports matches later, so the text is waited for.
        EXPECT_TRUE(waitUntil([&] { return count->text() == QStringLiteral("1 of 2"); }))
            << count->text().toStdString();
        test::saveSnapshot(test::render(&pane), QStringLiteral("BrowserPane-%1-downloadsFind").arg(themeId));
        emit rig.manager->findInPageToggleRequested(tab);
        EXPECT_FALSE(pane.findField()->isVisible());
    }
}

} // namespace
