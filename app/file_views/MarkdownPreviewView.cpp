/*
 * Shows a Markdown file in an embedded web page and carries data both ways between that page and
 * the file object. A change of file, text or theme goes through refresh() to update(), which
 * either sends scripts to the page or, while it loads, parks the newest state in m_pending for
 * pageFinished() to deliver. Replies come as console lines through PreviewPage to
 * handlePageMessage(), and navigation attempts go through decideNavigation(), which hands clicked
 * links to openLink(). m_isLoaded decides between sending and parking and also whether a
 * navigation may proceed, so it must be cleared before each load.
 */
#include "file_views/MarkdownPreviewView.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileMenuItems.h"
#include "file_views/MarkdownPreviewFiles.h"
#include "ui/FixedColor.h"
#include "ui/Theme.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <cmath>

namespace bramblet {

namespace {

// The preview reaches nothing outside its own scheme: no network, no local files.
class PreviewRequestGate : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        // Inline data: addresses pass as well, since their content is in the address itself and no
        // request leaves the page.
        if (scheme != QLatin1String(MarkdownPreviewFiles::schemeName()) && scheme != QLatin1String("data"))
            info.block(true);
    }
};

// The page starts its messages with U+0001 and "bramblet ".
const QString pageMessageMarker = QChar(0x01) + QStringLiteral("bramblet ");

class PreviewPage : public QWebEnginePage {
public:
    PreviewPage(QWebEngineProfile *profile, MarkdownPreviewView *view)
        : QWebEnginePage(profile, view)
        , m_view(view)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Frames inside the page are refused outright; the view is asked only about the main
        // frame.
        if (!isMainFrame)
            return false;
        return m_view->decideNavigation(url, type == NavigationTypeLinkClicked);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                  const QString &sourceID) override
    {
        // Only the page's own scripts run; the address check keeps anything else out all the same.
        if (!message.startsWith(pageMessageMarker) || QUrl(sourceID) != MarkdownPreviewFiles::pageURL())
            return;
        // After the marker comes a JSON object with a text "name" and a "body" of whatever type
        // that message needs. Lines that do not parse to this shape are dropped without a report.
        const QJsonDocument document = QJsonDocument::fromJson(message.mid(pageMessageMarker.size()).toUtf8());
        if (!document.isObject())
            return;
        const QJsonObject object = document.object();
        if (!object.value(QStringLiteral("name")).isString())
            return;
        m_view->handlePageMessage(object.value(QStringLiteral("name")).toString(),
                                  object.value(QStringLiteral("body")));
    }

private:
    MarkdownPreviewView *m_view;
};

// Gives "#RRGGBB" with capital digits, so "#1a2b3c" becomes "#1A2B3C". An alpha part is lost, as
// HexRgb leaves it out.
QString hexColor(const QColor &color)
{
    return QStringLiteral("#") + color.name(QColor::HexRgb).mid(1).toUpper();
}

// JSON numbers arrive as doubles, so 3.0 gives 3 while 2.5, a text or an infinity gives nothing.
// The bound of 9e15 lies below 2^53, where each whole number still has an exact double, and keeps
// the cast within qint64.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Compact JSON also reads as a JavaScript array literal. The encoder escapes quotes and line
// breaks, so a file's text cannot end the literal early.
QString scriptArguments(const QJsonArray &arguments)
{
    return QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
}

} // namespace

MarkdownPreviewView::MarkdownPreviewView(Theme &theme, FileDrawerStore &store, OpenFile *file, Options options,
                                         QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_store(store)
    , m_file(file)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("markdownPreview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // A profile of its own, in memory only: its scheme handler serves this view's folder, and its
    // gate refuses everything else.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setUrlRequestInterceptor(new PreviewRequestGate(m_profile));
    m_files = new MarkdownPreviewFiles(m_profile);
    m_profile->installUrlSchemeHandler(MarkdownPreviewFiles::schemeName(), m_files);

    m_web = new QWebEngineView(this);
    // The page is a child of this view, not of the web view, which is why the destructor has to
    // delete it by hand.
    auto *page = new PreviewPage(m_profile, this);
    // The page's own fill is the pane's colour, never transparent: a transparent page is drawn
    // above every widget of the window, so the dashboard and sheets over the drawer would show the
    // text through them. The same colour as the drawer shows nothing before the first render.
    page->setBackgroundColor(theme.pane());
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    m_web->setPage(page);
    m_web->setContextMenuPolicy(Qt::NoContextMenu);
    // The view stays shown throughout, since a hidden page has no viewport to scroll in.
    column->addWidget(m_web);
    connect(page, &QWebEnginePage::loadFinished, this, &MarkdownPreviewView::pageFinished);

    connect(&theme, &Theme::changed, this, [this, page] {
        page->setBackgroundColor(m_theme.pane());
        refresh();
    });
    // Comes last because it leads to update(), which needs the profile, the file handler and the
    // page in place.
    setFile(file);
}

MarkdownPreviewView::~MarkdownPreviewView()
{
    // The page goes before its profile.
    QWebEnginePage *page = m_web->page();
    // Child cleanup alone would delete the profile first, as it was created first. The pointer is
    // cleared because update() tests it before touching the page.
    delete m_web;
    m_web = nullptr;
    delete page;
}

void MarkdownPreviewView::setFile(OpenFile *file)
{
    // Dropping the old connection first also keeps a repeated call with the same file from
    // connecting twice. m_file may be null here because the former file was destroyed.
    if (m_file != nullptr)
        disconnect(m_file, nullptr, this, nullptr);
    m_file = file;
    if (file != nullptr)
        connect(file, &OpenFile::changed, this, &MarkdownPreviewView::refresh);
    // With a null file refresh() returns at once, so the last rendered page stays on view.
    refresh();
}

QMap<QString, QString> MarkdownPreviewView::previewColors(const Theme &theme)
{
    return {
        {QStringLiteral("pane"), hexColor(theme.pane())},
        {QStringLiteral("text"), hexColor(theme.text())},
        {QStringLiteral("strong"), hexColor(theme.textStrong())},
        {QStringLiteral("secondary"), hexColor(theme.textSecondary())},
        {QStringLiteral("tertiary"), hexColor(theme.textTertiary())},
        {QStringLiteral("hairline"), hexColor(theme.hairline())},
        {QStringLiteral("control"), hexColor(theme.control())},
        {QStringLiteral("accent"), hexColor(theme.accent())},
        {QStringLiteral("selection"), hexColor(theme.selection())},
        {QStringLiteral("code"), hexColor(fixedColor(FixedColor::warningOrange, theme.isLight()))},
    };
}

void MarkdownPreviewView::refresh()
{
    OpenFile *file = m_file;
    if (file == nullptr)
        return;
    // The page state is a copy taken now; later edits reach the preview only through another
    // changed signal.
    update(Page{file->id(), file->path(), file->text()}, previewColors(m_theme), file, file->previewScrollY);
}

void MarkdownPreviewView::update(const Page &page, const QMap<QString, QString> &colors, OpenFile *file, double scrollY)
{
    const QString folder = QFileInfo(page.path).path();
    // Relative addresses resolve against the folder, so only a new folder needs a new load. Going
    // from /a/x.md to /a/y.md keeps the page; going on to /b/z.md loads it again.
    if (m_web != nullptr && !(m_isPageRequested && m_files->folder() == folder)) {
        m_files->setFolder(folder);
        m_isPageRequested = true;
        // Cleared before load(), because decideNavigation() accepts the page's address only while
        // this is false. The shown text and colours are forgotten too, since a fresh page has
        // neither and both must be sent again.
        m_isLoaded = false;
        m_shownPage.reset();
        m_shownColors.clear();
        ++m_pageLoads;
        m_web->load(MarkdownPreviewFiles::pageURL());
    }
    if (!m_isLoaded || m_web == nullptr) {
        // Overwrites an earlier waiting update, so just the newest one is delivered once the page
        // has loaded.
        m_pending = Pending{page, scrollY, colors, file};
        return;
    }
    // Colours are sent ahead of the text, so a first render already finds its theme in place.
    if (colors != m_shownColors) {
        m_shownColors = colors;
        QJsonObject object;
        for (auto it = colors.begin(); it != colors.end(); ++it)
            object.insert(it.key(), it.value());
        ++m_themeCalls;
        // The helper encodes arrays only, so the object travels as the single element of one and
        // the script takes it out with [0].
        m_web->page()->runJavaScript(QStringLiteral("brambletTheme(%1[0])").arg(scriptArguments(QJsonArray{object})));
    }
    // A change of theme alone ends here: the colours have been sent and the text needs no new
    // render.
    if (m_shownPage == page)
        return;
    // Has to be worked out before m_shownPage is overwritten. When the same file is rendered
    // again, -1 goes out in place of an offset; a different file, or the first render after a
    // load, carries the stored one.
    const bool sameFile = m_shownPage && m_shownPage->fileId == page.fileId;
    m_shownPage = page;
    m_shownFile = file;
    const QJsonArray arguments{page.text, MarkdownPreviewFiles::baseURL(folder).toString(QUrl::FullyEncoded),
                               sameFile ? QJsonValue(-1) : QJsonValue(scrollY)};
    ++m_renders;
    QPointer<MarkdownPreviewView> self(this);
    // A single arg() call does not scan the inserted text again, so a "%1" within the file's text
    // stays as written.
    m_web->page()->runJavaScript(QStringLiteral("brambletRender.apply(null, %1)").arg(scriptArguments(arguments)),
                                 [self](const QVariant &) {
                                     // The answer arrives later, when the view may already be
                                     // gone; hence the guarded pointer.
                                     if (self != nullptr)
                                         self->m_revealed = true;
                                 });
}

void MarkdownPreviewView::pageFinished(bool ok)
{
    // A failed load (a missing resource) still counts as loaded: the calls then fail quietly.
    Q_UNUSED(ok);
    m_isLoaded = true;
    // The waiting update is taken out before update() runs, since that call may park a new one. If
    // its file has been destroyed meanwhile, it is dropped.
    if (std::optional<Pending> pending = std::exchange(m_pending, std::nullopt)) {
        if (pending->file != nullptr)
            update(pending->page, pending->colors, pending->file, pending->scrollY);
    }
}

bool MarkdownPreviewView::decideNavigation(const QUrl &address, bool isLinkClick)
{
    if (!address.isValid())
        return false;
    // During a load the page's own address is the one navigation let through. Afterwards the
    // answer is false for every address, and a clicked link is opened outside the page instead.
    if (!m_isLoaded)
        return address == MarkdownPreviewFiles::pageURL();
    if (isLinkClick) {
        // After the refusal has been answered.
        QPointer<MarkdownPreviewView> self(this);
        QTimer::singleShot(0, this, [self, address] {
            if (self != nullptr)
                self->openLink(address);
        });
    }
    return false;
}

void MarkdownPreviewView::openLink(const QUrl &given)
{
    QUrl address = given;
    // Addresses in the preview's scheme that stand for a file are turned back into local file
    // addresses, so relative links follow the file branch below.
    if (const std::optional<QUrl> file = MarkdownPreviewFiles::fileURL(given))
        address = *file;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        const QFileInfo info(address.toLocalFile());
        // Folders are tested first because exists() is true for them as well. A link to a missing
        // file does nothing.
        if (info.isDir()) {
            const QString folder = QDir::cleanPath(info.absoluteFilePath());
            if (m_options.revealFolder)
                m_options.revealFolder(folder);
            else
                FileMenuItems::showInFileManager({folder});
        } else if (info.exists() && m_options.openFile) {
            m_options.openFile(QDir::cleanPath(info.absoluteFilePath()));
        }
        return;
    }
    // Other schemes, mailto for instance, are ignored.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    // A return of true means a pane took the address; false falls through to the external opener.
    if (m_options.openInSameServerTab && m_options.openInSameServerTab(address))
        return;
    if (m_options.openExternally)
        m_options.openExternally(address);
    else
        QDesktopServices::openUrl(address);
}

void MarkdownPreviewView::handlePageMessage(const QString &name, const QJsonValue &body)
{
    // Messages concern the file that was rendered, which can differ from m_file while a newly
    // chosen one is still waiting for its page.
    OpenFile *file = m_shownFile;
    if (file == nullptr)
        return;
    if (name == QLatin1String("brambletScroll")) {
        if (!body.isDouble() || !std::isfinite(body.toDouble()))
            return;
        // The offset is kept twice: on the open file, where refresh() reads it, and in the store
        // under a key made from the path.
        file->previewScrollY = body.toDouble();
        m_store.setScrollOffset(QStringLiteral("preview:") + file->path(), body.toDouble());
        return;
    }
    if (name == QLatin1String("brambletTask")) {
        if (!body.isObject())
            return;
        const QJsonObject object = body.toObject();
        const std::optional<qint64> line = wholeNumber(object.value(QStringLiteral("line")));
        const std::optional<qint64> column = wholeNumber(object.value(QStringLiteral("column")));
        const QJsonValue source = object.value(QStringLiteral("source"));
        // The range is checked before the casts to int below, where a larger value would not fit.
        // A message lacking any of the three values changes nothing.
        if (!line || !column || !source.isString() || *line < 0 || *line > INT_MAX || *column < 0 || *column > INT_MAX)
            return;
        file->toggleTaskBox(static_cast<int>(*line), static_cast<int>(*column), source.toString());
    }
}

} // namespace bramblet
