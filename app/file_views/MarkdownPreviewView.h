#pragma once

// An open Markdown file rendered as a page. The page (resources/preview, served by
// MarkdownPreviewFiles) does the rendering; this view hands it the file's text, the folder's base
// address for relative links and images, the theme's colours and where to scroll, and takes back
// the page's scroll offset and clicks on task boxes. Links the user clicks are opened here: a web
// address in a browser pane of the same server or the default browser, a file in the drawer, a
// folder in the file manager. The page itself never navigates.
//
// The page loads once, and again only when the previewed file lies in another folder. Updates that
// arrive while it loads wait, the last one wins; an unchanged text is not rendered again. The page
// talks back through console lines with a marker, accepted only from the page's own address.
// Each view has a private profile that refuses every request outside the preview scheme.

#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;

namespace bramblet {

class FileDrawerStore;
class MarkdownPreviewFiles;
class OpenFile;
class Theme;

class MarkdownPreviewView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // A link to an existing file: the drawer opens it.
        std::function<void(const QString &path)> openFile;
        // A web link: true when a browser pane of the same server showed it.
        std::function<bool(const QUrl &)> openInSameServerTab;
        // Where other links go (the desktop's default handler when unset; tests record them).
        std::function<void(const QUrl &)> openExternally;
        std::function<void(const QString &folder)> revealFolder;
    };
    struct Page {
        QUuid fileId;
        QString path;
        QString text;
        bool operator==(const Page &) const = default;
    };

    MarkdownPreviewView(Theme &theme, FileDrawerStore &store, OpenFile *file, Options options = {},
                        QWidget *parent = nullptr);
    ~MarkdownPreviewView() override;

    // Shows another file (the same view may follow the active tab).
    void setFile(OpenFile *file);
    OpenFile *file() const { return m_file; }
    // The colours handed to the page: ten "#RRGGBB" texts.
    static QMap<QString, QString> previewColors(const Theme &theme);

    // For tests and the window reader.
    QWebEngineView *webView() const { return m_web; }
    MarkdownPreviewFiles &files() const { return *m_files; }
    bool isLoaded() const { return m_isLoaded; }
    bool isRevealed() const { return m_revealed; }
    int pageLoads() const { return m_pageLoads; }
    int renders() const { return m_renders; }
    int themeCalls() const { return m_themeCalls; }
    const std::optional<Page> &shownPage() const { return m_shownPage; }

    // What the page asked for; public so the page object can hand it over.
    void handlePageMessage(const QString &name, const QJsonValue &body);
    bool decideNavigation(const QUrl &address, bool isLinkClick);
    void openLink(const QUrl &address);

private:
    void refresh();
    void update(const Page &page, const QMap<QString, QString> &colors, OpenFile *file, double scrollY);
    void pageFinished(bool ok);

    Theme &m_theme;
    FileDrawerStore &m_store;
    QPointer<OpenFile> m_file;
    Options m_options;
    QWebEngineProfile *m_profile = nullptr;
    MarkdownPreviewFiles *m_files = nullptr;
    QWebEngineView *m_web = nullptr;
    bool m_isPageRequested = false;
    bool m_isLoaded = false;
    bool m_revealed = false;
    std::optional<Page> m_shownPage;
    QMap<QString, QString> m_shownColors;
    QPointer<OpenFile> m_shownFile;
    struct Pending {
        Page page;
        double scrollY = 0;
        QMap<QString, QString> colors;
        QPointer<OpenFile> file;
    };
    std::optional<Pending> m_pending;
    int m_pageLoads = 0;
    int m_renders = 0;
    int m_themeCalls = 0;
};

} // namespace bramblet
