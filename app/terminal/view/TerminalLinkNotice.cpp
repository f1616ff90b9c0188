/*
 * Acts on the verdict that UntrustedTerminalLink gives on a clicked link: openCheckedLink opens an
 * allowed URL at once, and otherwise builds a notice and queues it on the event loop. present then
 * hands the notice to an installed presenter or builds a panel from request and targetBox, and
 * consent comes back through a completion that opens the URL. The presenter, theme, opener and
 * application lookup are process-wide statics returned by reference, so a host or test replaces
 * them by assignment.
 */
#include "terminal/view/TerminalLinkNotice.h"

#include "terminal/view/UntrustedTerminalLink.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheet.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

namespace Gossamvex {

namespace {

// The prompt's panel: Return answers "Cancel" (the default button); Escape cancels too.
class LinkNoticePanel : public bramblet::ConfirmationPanel {
public:
    using ConfirmationPanel::ConfirmationPanel;

protected:
    // Button 0 is "Cancel" on the prompt and the lone "OK" on a blocked notice, so Escape never
    // picks "Open Link" at index 1.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            choose(0);
            return;
        }
        ConfirmationPanel::keyPressEvent(event);
    }
};

QPlainTextEdit *targetBox(const QString &target, const bramblet::Theme &theme)
{
    auto *box = new QPlainTextEdit;
    box->setObjectName(QStringLiteral("linkTarget"));
    box->setPlainText(target);
    // setReadOnly resets the interaction flags, so it must come before the line that adds
    // selection by keyboard.
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A URL can be long and hold no space, so lines may break anywhere; the rest of a long target
    // is reached by scrolling down.
    box->setWordWrapMode(QTextOption::WrapAnywhere);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->document()->setDocumentMargin(6);
    box->setPalette(theme.palette());
    // As wide as the sheet's content, so a long target wraps instead of widening the sheet.
    box->setFixedHeight(TerminalLinkNotice::targetBoxHeight);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// The desktop's default handler of a MIME type (or x-scheme-handler/<scheme>), by the name its
// desktop entry shows.
std::optional<QString> defaultApplicationName(const QString &mimeType)
{
    // The order of this list is the precedence: configuration folders first, then application
    // folders, and the first file that names a handler wins.
    QStringList lists;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        lists << dir + QStringLiteral("/mimeapps.list") << dir + QStringLiteral("/defaults.list");
    QString desktopId;
    for (const QString &path : lists) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        bool inDefaults = false;
        while (!in.atEnd() && desktopId.isEmpty()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(u'[')) {
                inDefaults = line == QLatin1String("[Default Applications]");
                continue;
            }
            // The "=" in the compared prefix keeps x-scheme-handler/http from matching an
            // x-scheme-handler/https line. A value may list several entries:
            // "a.desktop;b.desktop;" yields a.desktop.
            if (inDefaults && line.startsWith(mimeType + u'='))
                desktopId = line.mid(mimeType.size() + 1).section(u';', 0, 0).trimmed();
        }
        if (!desktopId.isEmpty())
            break;
    }
    if (desktopId.isEmpty())
        return std::nullopt;
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    QFile file(entry);
    if (!entry.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        bool inEntry = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            // Other groups of a desktop entry, such as its actions, can have a Name of their own,
            // so only the main group counts. Translated keys like Name[de]= fail the prefix test.
            if (line.startsWith(u'['))
                inEntry = line == QLatin1String("[Desktop Entry]");
            else if (inEntry && line.startsWith(QLatin1String("Name=")))
                return line.mid(5);
        }
    }
    // Without a readable entry or a Name the id itself serves: org.example.Viewer.desktop gives
    // org.example.Viewer.
    return QFileInfo(desktopId).completeBaseName();
}

} // namespace

TerminalLinkNotice::Presenter &TerminalLinkNotice::presenter()
{
    static Presenter p;
    return p;
}

// present dereferences this pointer and nothing here deletes it, so the theme's owner must keep it
// alive or set it back to null first.
bramblet::Theme *&TerminalLinkNotice::theme()
{
    static bramblet::Theme *t = nullptr;
    return t;
}

// The order of the buttons is a contract with present, which takes index 1 as consent, and with
// LinkNoticePanel, whose Escape picks index 0.
bramblet::ConfirmationRequest TerminalLinkNotice::request(const TerminalLinkNotice &notice)
{
    bramblet::ConfirmationRequest r;
    if (notice.kind == Kind::blocked) {
        r.title = QStringLiteral("Link blocked");
        r.message = notice.reason;
        r.buttons = {
            bramblet::ConfirmationButton{QStringLiteral("OK"), bramblet::ConfirmationButton::Role::normal, {}}};
        return r;
    }
    r.title = QStringLiteral("Open link from terminal output?");
    r.message = QStringLiteral("This link will open in ") +
        notice.application.value_or(QStringLiteral("the default application")) +
        QStringLiteral(". Open it only if you trust the destination.");
    // "Cancel" is the default button, so Return never opens the link.
    r.buttons = {
        bramblet::ConfirmationButton{QStringLiteral("Cancel"), bramblet::ConfirmationButton::Role::normal, {}},
        bramblet::ConfirmationButton{QStringLiteral("Open Link"), bramblet::ConfirmationButton::Role::normal, {}}};
    return r;
}

void TerminalLinkNotice::present(const TerminalLinkNotice &notice, Completion completion)
{
    if (presenter()) {
        presenter()(notice, std::move(completion));
        return;
    }
    const bramblet::Theme &t = theme() ? *theme() : bramblet::Theme::fallback();
    auto *panel = new LinkNoticePanel(request(notice), t);
    panel->sheet()->addContent(targetBox(notice.target, t));
    const bool confirm = notice.kind == Kind::confirm;
    // Only index 1 is consent: "Cancel" gives false, and so does a panel closed without a choice,
    // since an empty optional never equals 1. A blocked notice does not call its completion here.
    auto done = [confirm, completion = std::move(completion)](std::optional<int> index) {
        if (confirm && completion)
            completion(index == 1);
    };
    // window is a QPointer, so one destroyed since the click reads as null and the dialog branch
    // is taken.
    if (notice.window) {
        panel->beginSheet(notice.window, [done](std::optional<int> index, bool) { done(index); });
        return;
    }
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::ApplicationModal);
    panel->exec();
    done(panel->chosenIndex());
}

TerminalLinkOpener::UrlOpener &TerminalLinkOpener::urlOpener()
{
    static UrlOpener opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

TerminalLinkOpener::ApplicationLookup &TerminalLinkOpener::applicationLookup()
{
    static ApplicationLookup lookup = [](const QUrl &url) -> std::optional<QString> {
        // A local file is looked up by its MIME type, other URLs by scheme: mailto: asks for
        // x-scheme-handler/mailto.
        if (url.isLocalFile())
            return defaultApplicationName(QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name());
        return defaultApplicationName(QStringLiteral("x-scheme-handler/") + url.scheme().toLower());
    };
    return lookup;
}

void TerminalLinkOpener::openCheckedLink(const QString &link, const std::optional<QString> &visibleText, QWidget *view)
{
    QPointer<QWidget> window = view ? view->window() : nullptr;
    const UntrustedTerminalLink::Decision d = UntrustedTerminalLink(link, visibleText).decision();
    using Kind = UntrustedTerminalLink::Decision::Kind;
    if (d.kind == Kind::allow) {
        urlOpener()(d.url);
        return;
    }
    TerminalLinkNotice notice;
    notice.target = UntrustedTerminalLink::displayTarget(link);
    notice.window = window;
    TerminalLinkNotice::Completion completion;
    if (d.kind == Kind::confirm) {
        notice.kind = TerminalLinkNotice::Kind::confirm;
        notice.application = applicationLookup()(d.url);
        // The URL that was checked is copied into the completion, so the answer opens exactly that
        // one and link is not parsed again.
        const QUrl url = d.url;
        completion = [url](bool open) {
            if (open)
                urlOpener()(url);
        };
    } else {
        notice.kind = TerminalLinkNotice::Kind::blocked;
        notice.reason = UntrustedTerminalLink::message(d.reason);
        completion = [](bool) {};
    }
    // After the click that asked has finished.
    QTimer::singleShot(0, qApp, [notice, completion] { TerminalLinkNotice::present(notice, completion); });
}

} // namespace Gossamvex
