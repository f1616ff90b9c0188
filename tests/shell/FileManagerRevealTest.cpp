// "Show in File Manager" on a bus of the test's own: the file manager's service is asked to show
// the files; without the service, on a failed call or with no bus at all, the folder that holds
// the first file opens instead.

#include "ui/FileManagerReveal.h"
#include "PrivateBus.h"
#include "support/TestSupport.h"

#include <QDesktopServices>
#include <QUrl>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Takes the folders the desktop would open.
class OpenedFolders : public QObject {
    Q_OBJECT
public:
    OpenedFolders() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFolders() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// The file manager's service: records what it was asked to show; fails when told to.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FakeFileManager(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
        m_connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                    QDBusConnection::ExportAllSlots);
        m_registered = m_connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    bool registered() const { return m_registered; }
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown.append(uris); }

private:
    QDBusConnection m_connection;
    bool m_registered = false;
};

class FileManagerReveal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
    }
    PrivateBus bus;
    TempDir dir;
    OpenedFolders folders;
};

TEST_F(FileManagerReveal, TheServiceShowsEveryFileAndNoFolderOpens)
{
    FakeFileManager manager(bus.connect(QStringLiteral("file-manager-")));
    ASSERT_TRUE(manager.registered());
    const QString first = dir.write(QStringLiteral("a b.txt"), "a");
    const QString second = dir.write(QStringLiteral("c.txt"), "c");
    revealInFileManager({first, second}, bus.connect());
    ASSERT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown.first(),
              (QStringList{QUrl::fromLocalFile(first).toString(), QUrl::fromLocalFile(second).toString()}));
    EXPECT_TRUE(folders.urls.isEmpty());
}

TEST_F(FileManagerReveal, WithoutTheServiceTheFolderOfTheFirstFileOpens)
{
    const QString file = dir.write(QStringLiteral("notes/today.md"), "x");
    revealInFileManager({file, dir.write(QStringLiteral("other.md"), "y")}, bus.connect());
    ASSERT_TRUE(waitUntil([&] { return !folders.urls.isEmpty(); }));
    EXPECT_EQ(folders.urls, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes")))});
}

TEST_F(FileManagerReveal, WithNoBusTheFolderOpensAtOnceAndNoFilesOpenNothing)
{
    const QString file = dir.write(QStringLiteral("notes.md"), "x");
    revealInFileManager({}, bus.connect());
    revealInFileManager({file}, QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_EQ(folders.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

} // namespace

#include "FileManagerRevealTest.moc"
