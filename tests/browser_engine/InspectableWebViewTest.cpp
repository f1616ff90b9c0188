// The page view's guard on the keyboard focus, with real window-system events on the test's own X
// server: a click inside the page gives it the keys, anything else that moves the focus into the
// page is undone and the widget that was being typed into keeps them.

#include "browser/InspectableWebView.h"
#include "PageServer.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWindow>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// A window with a text field above a page, the field being typed into.
struct FocusGuardRig {
    qint64 clockMs = 100000;
    PageServer server;
    QWebEngineProfile profile{QStringLiteral("FocusGuard")};
    std::unique_ptr<QWebEnginePage> page;
    QWidget window;
    QLineEdit *field = nullptr;
    QWidget *gap = nullptr;
    InspectableWebView *view = nullptr;

    FocusGuardRig()
    {
        InspectableWebView::setClock([this] { return clockMs; });
        auto *column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        gap = new QWidget(&window);
        gap->setFixedHeight(40);
        view = new InspectableWebView(&window);
        column->addWidget(field);
        column->addWidget(gap);
        column->addWidget(view, 1);
        window.resize(600, 420);
    }

    ~FocusGuardRig()
    {
        view->setPage(nullptr);
        InspectableWebView::setClock(nullptr);
    }

    bool start()
    {
        if (!server.listen()) {
            return false;
        }
        server.setPage(QStringLiteral("/"), "<html><body><input id=name></body></html>");
        page = std::make_unique<QWebEnginePage>(&profile);
        bool loaded = false;
        QObject::connect(page.get(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
        view->setPage(page.get());
        page->load(QUrl(server.url(QStringLiteral("/"))));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window) || !waitUntil([&] { return loaded; }) ||
            !waitUntil([&] { return view->focusProxy() != nullptr; })) {
            return false;
        }
        window.activateWindow();
        if (!waitUntil([&] { return window.isActiveWindow(); })) {
            return false;
        }
        field->setFocus();
        return QApplication::focusWidget() == field;
    }

    bool pageHasFocus() const { return view->focusProxy() != nullptr && view->focusProxy()->hasFocus(); }

    // A press and release of the left button at a point of the window.
    void clickWindowAt(QPoint inWindow) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inWindow); }
    QPoint insideView() const { return view->mapTo(&window, view->rect().center()); }
    QPoint insideGap() const { return gap->mapTo(&window, gap->rect().center()); }

    // What the page's own document says about the keyboard.
    bool documentHasFocus()
    {
        std::optional<bool> answer;
        page->runJavaScript(QStringLiteral("document.hasFocus()"),
                            [&](const QVariant &value) { answer = value.toBool(); });
        waitUntil([&] { return answer.has_value(); });
        return answer.value_or(false);
    }
};

} // namespace

TEST(InspectableWebViewTest, ClickInsideThePageGivesItTheKeysForTwoSeconds)
{
    FocusGuardRig rig;
    ASSERT_TRUE(rig.start());

    rig.clickWindowAt(rig.insideView());
    ASSERT_TRUE(waitUntil([&] { return rig.pageHasFocus(); }));
    test::runPostedEvents();
    EXPECT_TRUE(rig.pageHasFocus()) << "a click inside the page is the user's own choice";
    EXPECT_TRUE(waitUntil([&] { return rig.documentHasFocus(); }));
    EXPECT_EQ(rig.view->lastKeyboardOwner(), rig.field);

    // The window losing and regaining activation hands the page its focus back.
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    rig.window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return rig.window.isActiveWindow(); }));
    test::runPostedEvents();
    EXPECT_TRUE(rig.pageHasFocus());

    // Within two seconds of the click a request is still the click's; from two seconds on it is not.
    rig.field->setFocus();
    rig.clockMs += 1999;
    rig.view->setFocus();
    test::runPostedEvents();
    EXPECT_TRUE(rig.pageHasFocus());
    rig.field->setFocus();
    rig.clockMs += 1;
    rig.view->setFocus();
    test::runPostedEvents();
    EXPECT_EQ(QApplication::focusWidget(), rig.field);
}

TEST(InspectableWebViewTest, RequestsThatAreNotAClickInsideAreUndone)
{
    FocusGuardRig rig;
    ASSERT_TRUE(rig.start());

    // Tab out of the field: the next widget of the chain is the page, and a key press is no click.
    QTest::keyClick(rig.window.windowHandle(), Qt::Key_Tab);
    test::runPostedEvents();
    EXPECT_EQ(QApplication::focusWidget(), rig.field);
    EXPECT_FALSE(rig.documentHasFocus()) << "the page never hears of a focus it was refused";

    // A click beside the page, then a request from elsewhere.
    rig.clickWindowAt(rig.insideGap());
    rig.view->setFocus();
    test::runPostedEvents();
    EXPECT_EQ(QApplication::focusWidget(), rig.field);

    // A click in another window.
    QWidget other;
    other.resize(300, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, rig.insideView());
    rig.view->setFocus();
    test::runPostedEvents();
    EXPECT_FALSE(rig.pageHasFocus());

    // Another control that takes the focus before the next turn keeps it.
    rig.window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return rig.window.isActiveWindow(); }));
    rig.field->setFocus();
    auto *second = new QLineEdit(&rig.window);
    second->show();
    rig.view->setFocus();
    second->setFocus();
    test::runPostedEvents();
    EXPECT_EQ(QApplication::focusWidget(), second);

    // With nobody to give it back to, the page is left without the keys.
    delete second;
    rig.field->hide();
    rig.view->setFocus();
    test::runPostedEvents();
    EXPECT_FALSE(rig.pageHasFocus());

    // The program's own hand-over is always taken.
    rig.view->focusFromApp();
    test::runPostedEvents();
    EXPECT_TRUE(rig.pageHasFocus());
    EXPECT_TRUE(waitUntil([&] { return rig.documentHasFocus(); }));
}

// Views come and go (panes close, tabs park in their own windows): each view left keeps learning
// which field of its own window had the keys, and a view of another window learns nothing of it.
TEST(InspectableWebViewTest, ViewsComingAndGoingKeepTrackOfTheKeyboardOwner)
{
    FocusGuardRig rig;
    ASSERT_TRUE(rig.start());
    auto *second = new QLineEdit(&rig.window);
    second->show();
    QWidget elsewhere;
    auto *parked = new InspectableWebView(&elsewhere);
    for (int round = 0; round < 3; ++round) {
        delete new InspectableWebView(&rig.window);
        auto *closing = new InspectableWebView(&rig.window);
        closing->show();
        second->setFocus();
        delete closing;
        EXPECT_EQ(rig.view->lastKeyboardOwner(), second) << round;
        rig.field->setFocus();
        EXPECT_EQ(rig.view->lastKeyboardOwner(), rig.field) << round;
    }
    EXPECT_EQ(parked->lastKeyboardOwner(), nullptr);
}
