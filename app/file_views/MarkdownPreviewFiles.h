#pragma once

// What the Markdown preview's page may load, under the program's own scheme "bramblet-preview":
// the page itself, put together on every request from the program's resources with its three
// scripts written inline under a fresh nonce, and files from one folder (the previewed file's), so
// that images a Markdown text refers to show. Nothing else reaches the page: the page's security
// rule admits only scripts carrying the nonce and images of this scheme, and the preview's profile
// refuses every other request.
//
// Only regular files below the folder are served (links resolved first, so none leads out), at
// most 50 MB, read off the GUI thread. Every failure is a 404 without a body. The scheme must be
// registered before the application object exists (`registerScheme`).

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

namespace bramblet {

class MarkdownPreviewFiles : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr qint64 maximumFileBytes = 50LL * 1024 * 1024;

    explicit MarkdownPreviewFiles(QObject *parent = nullptr);

    // Registers "bramblet-preview" with the web engine; call once, before QApplication.
    static void registerScheme();
    static QByteArray schemeName();
    static const QUrl &pageURL();
    // bramblet-preview://file/<folder>/, percent-encoded where needed.
    static QUrl baseURL(const QString &folder);
    // The file address a preview address names; none for the page and for other addresses.
    static std::optional<QUrl> fileURL(const QUrl &address);

    // The folder whose files may be served; none until the preview sets it.
    const std::optional<QString> &folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }

    // The page with its scripts inline and a new nonce; none when a resource or placeholder is
    // missing. `resourceFolder` replaces the program's resources (tests).
    static std::optional<QString> pageHTML(const QString &resourceFolder = {});
    // The bytes served for an address with the given folder, or none (404). Blocking: never call
    // it on the GUI thread.
    static std::optional<QByteArray> contents(const QUrl &address, const std::optional<QString> &folder,
                                              const QString &resourceFolder = {});
    static QString mimeType(const QUrl &address);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    QString resourceFolder; // tests only

private:
    std::optional<QString> m_folder;
};

} // namespace bramblet
