// Addresses that leave the built-in browser: web and mail addresses open at once, what would
// show local files or run code is refused with a line, and a scheme of another program opens
// only after the person's "Open" on a card over the tab; which program that is comes from the
// desktop's own lists, read from real files in the test's home.

#include "TabRecords.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserPageDialogs.h"
#include "browser/SchemeHandlers.h"
#include "model/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Two programs of the test's own: the user chose the editor for "exeditor"; the chat program only
// declares "exchat" in the cache; "exgone" names a program that is not installed.
struct DesktopLists {
    DesktopLists()
    {
        writeFile(dataHome() + QStringLiteral("/applications/org.example.Editor.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Example Editor\nExec=true %u\n"
                  "[Desktop Action new]\nName=Not this one\n");
        writeFile(dataHome() + QStringLiteral("/applications/examplechat.desktop"),
                  "[Desktop Entry]\nType=Application\nExec=true %u\n");
        writeFile(configHome() + QStringLiteral("/mimeapps.list"),
                  "[Added Associations]\nx-scheme-handler/exchat=org.example.Editor.desktop;\n"
                  "[Default Applications]\nx-scheme-handler/exeditor=missing.desktop;org.example.Editor.desktop;\n"
                  "x-scheme-handler/exgone=missing.desktop\n");
        writeFile(dataHome() + QStringLiteral("/applications/mimeinfo.cache"),
                  "[MIME Cache]\nx-scheme-handler/exchat=examplechat.desktop;\n");
    }
    ~DesktopLists()
    {
        QFile::remove(configHome() + QStringLiteral("/mimeapps.list"));
        QDir(dataHome() + QStringLiteral("/applications")).removeRecursively();
    }
};

} // namespace

TEST(SchemeHandlersTest, TheDesktopsDefaultThenTheCache)
{
    DesktopLists lists;
    struct Case {
        const char *scheme;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {"exeditor", QStringLiteral("Example Editor")}, // the first listed program that is installed
        {"EXEDITOR", QStringLiteral("Example Editor")},
        {"exchat", QStringLiteral("examplechat")}, // no Name: the file's name
        {"exgone", std::nullopt},
        {"exnobody", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<SchemeHandler> handler = defaultSchemeHandler(QString::fromUtf8(c.scheme));
        EXPECT_EQ(handler ? std::optional<QString>(handler->name) : std::nullopt, c.name) << c.scheme;
    }
}

TEST(ExternalLinksTest, WebAddressesOpenLocalOnesAreRefusedOtherProgramsAsk)
{
    DesktopLists lists;
    test::TabRecords records;
    QList<QUrl> opened;
    BrowserManager::Hooks hooks = records.hooks();
    hooks.openExternally = [&opened](const QUrl &url) { opened.append(url); };
    BrowserManager manager(std::move(hooks));
    const QUuid tab = records.add(QStringLiteral("http://127.0.0.1:1/"));

    struct Case {
        const char *url;
        bool opensAtOnce;
        const char *line; // the refusal's line, empty when none
        const char *card; // the card's title, empty when none
    };
    const Case cases[] = {
        {"https://example.com/a", true, "", ""},
        {"HTTPS://example.com/b", true, "", ""},
        {"MailTo:someone@example.com", true, "", ""},
        {"JAVASCRIPT:alert(1)", false, "[Browser] external open refused url=javascript:alert(1)", ""},
        {"file:///etc/passwd", false, "[Browser] external open refused url=file:///etc/passwd", ""},
        {"data:text/html,hi", false, "[Browser] external open refused url=data:text/html,hi", ""},
        {"just/a/path", false, "[Browser] external open refused url=just/a/path", ""},
        {"exnobody://x", false, "[Browser] external open refused, no app for url=exnobody://x", ""},
        {"exeditor://open?file=a.txt", false, "", "Open in Example Editor?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        LogCapture capture;
        const QUrl url(QString::fromUtf8(c.url));
        manager.openExternally(url, tab);
        EXPECT_EQ(opened, c.opensAtOnce ? QList<QUrl>{url} : QList<QUrl>{});
        if (*c.line) {
            EXPECT_TRUE(capture.lines().contains(QString::fromUtf8(c.line)))
                << capture.lines().join('\n').toStdString();
        }
        const std::optional<BrowserPageDialog> card = manager.pageDialogs().current(tab);
        ASSERT_EQ(card.has_value(), *c.card != '\0');
        if (card) {
            EXPECT_EQ(card->kind, BrowserPageDialog::Kind::confirm);
            EXPECT_EQ(card->title, QString::fromUtf8(c.card));
            EXPECT_EQ(card->message, url.toString(QUrl::FullyEncoded));
            EXPECT_EQ(card->acceptTitle, QStringLiteral("Open"));
            EXPECT_EQ(card->cancelTitle, QStringLiteral("Cancel"));
            // Cancelled, nothing opens; the same address again, and "Open" opens it.
            BrowserPageDialog::Answer no;
            ASSERT_TRUE(manager.pageDialogs().answer(tab, card->id, no));
            EXPECT_TRUE(opened.isEmpty());
            manager.openExternally(url, tab);
            BrowserPageDialog::Answer yes;
            yes.accepted = true;
            ASSERT_TRUE(manager.pageDialogs().answer(tab, manager.pageDialogs().current(tab)->id, yes));
            EXPECT_EQ(opened, QList<QUrl>{url});
        }
    }

    // A long address is cut to 300 characters in the card and in the line; a card whose tab goes
    // opens nothing.
    const QUrl longCustom(QStringLiteral("exeditor://host/") + QString(400, u'x'));
    manager.openExternally(longCustom, tab);
    EXPECT_EQ(manager.pageDialogs().current(tab)->message.size(), 300);
    manager.pageDialogs().dismissAll(tab);
    EXPECT_TRUE(opened.isEmpty() || opened.last() != longCustom);
    LogCapture capture;
    manager.openExternally(QUrl(QStringLiteral("file:///") + QString(400, u'y')), tab);
    ASSERT_FALSE(capture.lines().isEmpty());
    EXPECT_EQ(capture.lines().last().size(), QStringLiteral("[Browser] external open refused url=").size() + 300);
}
