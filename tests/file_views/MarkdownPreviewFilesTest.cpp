// What the Markdown preview's scheme serves: the page with its scripts inline under a new nonce
// and its security rule, and only regular files below the previewed file's folder, at most 50 MB.

#include "file_views/MarkdownPreviewFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Set part by part, so QUrl treats the path as plain text and does the escaping itself. The path
// is the absolute path on disk.
QUrl previewFileAddress(const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("bramblet-preview"));
    url.setHost(QStringLiteral("file"));
    url.setPath(path);
    return url;
}

struct PreviewServeCase {
    const char *name;
    // Starts with a slash, because it is appended directly to the temporary folder's path.
    QString relative; // the address's path below the temporary folder
    bool served;
};

class MarkdownPreviewFilesServeTest : public ::testing::TestWithParam<PreviewServeCase> {};

// Set-up: <tmp>/notes/ holds README.md, img/dot.png, a folder "img", a link "out.png" to
// <tmp>/secret.png, a link "zero" to /dev/zero, a link "inside.png" to img/dot.png, and a fifo.
TEST_P(MarkdownPreviewFilesServeTest, ServesOnlyRegularFilesBelowTheFolder)
{
    TempDir dir;
    dir.write(QStringLiteral("notes/README.md"), "# Notes\n");
    QImage dot(4, 4, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("notes/img"))));
    ASSERT_TRUE(dot.save(dir.filePath(QStringLiteral("notes/img/dot.png"))));
    dir.write(QStringLiteral("secret.png"), "secret");
    const QString notes = dir.filePath(QStringLiteral("notes"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.png")), notes + QStringLiteral("/out.png")));
    // Reading this device would not come to an end, so it has to be refused for what it is and not
    // for how much it delivers.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), notes + QStringLiteral("/zero")));
    ASSERT_TRUE(QFile::link(notes + QStringLiteral("/img/dot.png"), notes + QStringLiteral("/inside.png")));
    // Opening a fifo for reading normally blocks until someone writes to it. Nobody does here, so
    // code that opened it first and checked its kind later could hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(notes + QStringLiteral("/pipe")).constData(), 0600), 0);

    const PreviewServeCase &c = GetParam();
    const QUrl address = previewFileAddress(dir.path() + c.relative);
    // The folder handed over is notes and not the temporary folder, which puts secret.png, one
    // level up, out of bounds.
    const std::optional<QByteArray> bytes = MarkdownPreviewFiles::contents(address, notes);
    EXPECT_EQ(bytes.has_value(), c.served) << address.toString().toStdString();
}

// Links are judged by where they lead: inside.png and out.png both lie in the folder, but only the
// first also ends there. The address with ".." starts with the folder's path as text, so comparing
// the beginning of the string would not be enough to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownPreviewFilesServeTest,
    ::testing::Values(PreviewServeCase{"fileInFolder", QStringLiteral("/notes/README.md"), true},
                      PreviewServeCase{"fileInSubfolder", QStringLiteral("/notes/img/dot.png"), true},
                      PreviewServeCase{"linkStayingInside", QStringLiteral("/notes/inside.png"), true},
                      PreviewServeCase{"dotDotOutside", QStringLiteral("/notes/../secret.png"), false},
                      PreviewServeCase{"linkLeadingOutside", QStringLiteral("/notes/out.png"), false},
                      PreviewServeCase{"folder", QStringLiteral("/notes/img"), false},
                      PreviewServeCase{"deviceLink", QStringLiteral("/notes/zero"), false},
                      PreviewServeCase{"fifo", QStringLiteral("/notes/pipe"), false},
                      PreviewServeCase{"missing", QStringLiteral("/notes/nothing.png"), false},
                      PreviewServeCase{"parentFolderFile", QStringLiteral("/secret.png"), false}),
    caseName);

TEST(MarkdownPreviewFilesTest, RefusesFilesAboveTheSizeLimit)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("big.bin"), "x");
    // Sparse: no disk is used for the size.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), MarkdownPreviewFiles::maximumFileBytes + 1), 0);
    // The file is one byte over the limit. The same file is cut to 1024 bytes and served below,
    // which shows that its size was the only reason for the refusal.
    EXPECT_FALSE(MarkdownPreviewFiles::contents(previewFileAddress(path), dir.path()));
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 1024), 0);
    EXPECT_TRUE(MarkdownPreviewFiles::contents(previewFileAddress(path), dir.path()));
}

TEST(MarkdownPreviewFilesTest, WithoutAFolderOnlyThePageIsServed)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("a.md"), "a");
    // The file exists and can be read, but with no folder given there is nothing it could lie
    // below.
    EXPECT_FALSE(MarkdownPreviewFiles::contents(previewFileAddress(path), std::nullopt));
    EXPECT_TRUE(MarkdownPreviewFiles::contents(MarkdownPreviewFiles::pageURL(), std::nullopt));
    // Other hosts, and the page host with another path, are not the page.
    EXPECT_FALSE(
        MarkdownPreviewFiles::contents(QUrl(QStringLiteral("bramblet-preview://page/other.html")), dir.path()));
    // The path names a real file within the given folder, so only the unknown host can be the
    // reason to refuse it.
    EXPECT_FALSE(MarkdownPreviewFiles::contents(QUrl(QStringLiteral("bramblet-preview://disk") + path), dir.path()));
}

TEST(MarkdownPreviewFilesTest, PageHasItsScriptsInlineUnderAFreshNonceAndASecurityRule)
{
    const std::optional<QString> first = MarkdownPreviewFiles::pageHTML();
    const std::optional<QString> second = MarkdownPreviewFiles::pageHTML();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->contains(QStringLiteral("{{nonce}}")));
    // A script that is inline no longer has a src attribute, so one left over would mean that its
    // text was not put in.
    EXPECT_FALSE(first->contains(QStringLiteral("src=\"marked.min.js\"")));
    EXPECT_FALSE(first->contains(QStringLiteral("src=\"MarkdownPreview.js\"")));
    // 32 hexadecimal digits, that is 16 bytes.
    const QRegularExpression nonce(QStringLiteral("<script nonce=\"([0-9A-F]{32})\">"));
    const QRegularExpressionMatch one = nonce.match(*first);
    const QRegularExpressionMatch two = nonce.match(*second);
    ASSERT_TRUE(one.hasMatch() && two.hasMatch());
    // The nonce must be new for each page: one that stayed the same could be known in advance by a
    // document that wants to run its own script.
    EXPECT_NE(one.captured(1), two.captured(1));
    // All three script tags must carry the nonce that the security rule names, as a browser does
    // not run an inline script whose nonce does not match. The rule starts from 'none', so
    // whatever it does not list, such as network requests, stays blocked.
    EXPECT_EQ(first->count(QStringLiteral("<script nonce=\"") + one.captured(1) + u'"'), 3);
    EXPECT_TRUE(first->contains(QStringLiteral("default-src 'none'; script-src 'nonce-") + one.captured(1) +
                                QStringLiteral("'; style-src 'unsafe-inline'; img-src bramblet-preview: data:")));
}

TEST(MarkdownPreviewFilesTest, PageMissingAPlaceholderIsNotServed)
{
    TempDir dir;
    for (const QString &name :
         {QStringLiteral("marked.min.js"), QStringLiteral("highlight.min.js"), QStringLiteral("MarkdownPreview.js")})
        dir.write(name, "// " + name.toUtf8() + "\n");
    dir.write(QStringLiteral("MarkdownPreview.html"),
              "<script nonce=\"{{nonce}}\" src=\"marked.min.js\"></script>"
              "<script nonce=\"{{nonce}}\" src=\"highlight.min.js\"></script>"
              "<script nonce=\"{{nonce}}\" src=\"MarkdownPreview.js\"></script>");
    // A page with all three script tags is accepted first, so the refusal further down can only
    // come from the tag that is taken out.
    EXPECT_TRUE(MarkdownPreviewFiles::pageHTML(dir.path()));
    dir.write(QStringLiteral("MarkdownPreview.html"),
              "<script nonce=\"{{nonce}}\" src=\"marked.min.js\"></script>"
              "<script nonce=\"{{nonce}}\" src=\"MarkdownPreview.js\"></script>");
    // The page is withheld as a whole instead of being served with one of its scripts missing.
    EXPECT_FALSE(MarkdownPreviewFiles::pageHTML(dir.path()));
}

TEST(MarkdownPreviewFilesTest, AddressesAndTypes)
{
    // The closing slash matters: relative addresses are resolved against the last folder in the
    // base, so without it "img/a.png" would be looked for in /home/me. The space must come out as
    // %20.
    EXPECT_EQ(MarkdownPreviewFiles::baseURL(QStringLiteral("/home/me/My Notes")).toString(QUrl::FullyEncoded),
              QStringLiteral("bramblet-preview://file/home/me/My%20Notes/"));
    // The way back undoes the escaping, so %20 becomes a space in the local path again.
    EXPECT_EQ(MarkdownPreviewFiles::fileURL(QUrl(QStringLiteral("bramblet-preview://file/home/me/My%20Notes/a.md"))),
              QUrl::fromLocalFile(QStringLiteral("/home/me/My Notes/a.md")));
    EXPECT_FALSE(MarkdownPreviewFiles::fileURL(MarkdownPreviewFiles::pageURL()));
    // The host alone is not enough; an address with another scheme is not turned into a local
    // file.
    EXPECT_FALSE(MarkdownPreviewFiles::fileURL(QUrl(QStringLiteral("https://file/etc/passwd"))));
    EXPECT_EQ(MarkdownPreviewFiles::mimeType(previewFileAddress(QStringLiteral("/a/b/x.png"))),
              QStringLiteral("image/png"));
    // A name without an extension gets the general type for unknown bytes.
    EXPECT_EQ(MarkdownPreviewFiles::mimeType(previewFileAddress(QStringLiteral("/a/b/LICENSE"))),
              QStringLiteral("application/octet-stream"));
    EXPECT_EQ(MarkdownPreviewFiles::mimeType(MarkdownPreviewFiles::pageURL()),
              QStringLiteral("text/html; charset=utf-8"));
}

} // namespace
