/*
 * Applies a theme's palette and a close button to top-level windows and records what it did in the
 * log. The free functions each work on one window and keep no state. ThemedWindowStyler decides
 * when to call them: it filters events of its content widget to find the hosting window, then
 * filters that window for activation. The theme's change signal leads to the same restyle, and the
 * changes that makes are collected for the two log records.
 */
#include "ui/WindowStyling.h"

#include "model/Log.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

namespace bramblet {

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isFrameless(QWidget *window)
{
    return window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

} // namespace

namespace WindowStyling {

void applyThemeToWindow(const Theme &theme, QWidget *window, const QColor &background)
{
    QPalette wanted = theme.palette();
    // All three groups get the colour; otherwise the background would change when the window loses
    // activation or is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        wanted.setColor(group, QPalette::Window, background);
    // A palette that merely matches by inheritance still has to be set on the window itself, hence
    // the attribute test.
    if (window->palette() != wanted || !window->testAttribute(Qt::WA_SetPalette))
        window->setPalette(wanted);
    if (!window->autoFillBackground())
        window->setAutoFillBackground(true);
}

QStringList ensureCloseButton(QWidget *window)
{
    QStringList changes;
    const Qt::WindowFlags flags = window->windowFlags();
    // The hint flags are an explicit list only when CustomizeWindowHint is set. Without it a
    // missing close hint does not mean a missing button, and closeButtonRecord judges by the same
    // rule.
    if (!isFrameless(window) && flags.testFlag(Qt::CustomizeWindowHint) && !flags.testFlag(Qt::WindowCloseButtonHint)) {
        const bool wasVisible = window->isVisible();
        window->setWindowFlag(Qt::WindowCloseButtonHint, true);
        if (wasVisible)
            window->show(); // changing flags hides a window
        changes.append(QStringLiteral("inserted the close button"));
    }
    return changes;
}

QString closeButtonRecord(QWidget *window, const QString &event, const QStringList &changes)
{
    const Qt::WindowFlags flags = window->windowFlags();
    const bool closable = !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowCloseButtonHint);
    QStringList lines;
    lines << QStringLiteral("close button check, ") + event;
    lines << QStringLiteral("window title=\"%1\" identifier=%2 class=%3")
                 .arg(window->windowTitle(),
                      window->objectName().isEmpty() ? QStringLiteral("nil") : window->objectName(),
                      QString::fromLatin1(window->metaObject()->className()));
    lines << QSysInfo::prettyProductName();
    lines << QStringLiteral("window flags raw=%1 closable=%2 titled=%3 fullSizeContentView=true")
                 .arg(uint(flags))
                 .arg(yesNo(closable), yesNo(!isFrameless(window)));
    if (isFrameless(window) || !closable)
        lines << QStringLiteral("close button nil");
    else
        lines << QStringLiteral("close button drawn by the window manager");
    lines << QStringLiteral("guard changed: ") +
            (changes.isEmpty() ? QStringLiteral("nothing") : changes.join(QStringLiteral(", ")));
    return lines.join(u'\n');
}

} // namespace WindowStyling

ThemedWindowStyler::ThemedWindowStyler(QWidget *content, Theme &theme, std::function<QColor()> background,
                                       std::function<void(QWidget *)> onWindow)
    : QObject(content)
    , m_content(content)
    , m_theme(theme)
    , m_background(std::move(background))
    , m_onWindow(std::move(onWindow))
{
    content->installEventFilter(this);
    // The owner's callback runs after the restyle, so it sees the window with its new palette.
    connect(&theme, &Theme::changed, this, [this] {
        restyle();
        if (m_window && m_onWindow)
            m_onWindow(m_window);
    });
    // Covers content that is already on screen, for which no Show event may follow.
    attach();
}

bool ThemedWindowStyler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        attach();
    else if (watched == m_window && event->type() == QEvent::WindowActivate) {
        restyle();
        afterActivation();
    }
    return QObject::eventFilter(watched, event);
}

void ThemedWindowStyler::attach()
{
    // A widget that is not on screen has no window yet, whatever it is parented to.
    QWidget *window = m_content && m_content->isVisible() ? m_content->window() : nullptr;
    // Repeated Show events for the same window end here, so filters and log records are not
    // doubled.
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    // m_loggedWindow outlives m_window: content that is detached and then returns to the same
    // window is styled again but not logged again.
    const bool firstAttachment = m_loggedWindow != window;
    if (firstAttachment) {
        m_loggedWindow = window;
        m_hasLoggedAfterActivation = false;
        m_closeButtonChanges.clear();
    }
    // Must come before the record, which reports the changes this call collects.
    restyle();
    if (firstAttachment)
        log(u"Window",
            WindowStyling::closeButtonRecord(window, QStringLiteral("style first applied"), m_closeButtonChanges));
    // A window that is already active sends no activation event now, so the delayed record is
    // started by hand.
    if (window->isActiveWindow())
        afterActivation();
    // A second pass once control is back in the event loop. It is dropped if the window has gone
    // or the content has moved on by then.
    QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(window)] {
        if (window && window == m_window) {
            restyle();
            if (m_onWindow)
                m_onWindow(window);
        }
    });
}

void ThemedWindowStyler::restyle()
{
    if (!m_window)
        return;
    WindowStyling::applyThemeToWindow(m_theme, m_window, m_background());
    // Appending is enough to avoid repeats, since ensureCloseButton returns an empty list once the
    // flag is there.
    m_closeButtonChanges += WindowStyling::ensureCloseButton(m_window);
}

void ThemedWindowStyler::afterActivation()
{
    if (m_hasLoggedAfterActivation)
        return;
    m_hasLoggedAfterActivation = true;
    QTimer::singleShot(1000, this, [this, window = QPointer<QWidget>(m_window)] {
        if (window)
            log(u"Window",
                WindowStyling::closeButtonRecord(window, QStringLiteral("1 second after first becoming active"),
                                                 m_closeButtonChanges));
    });
}

} // namespace bramblet
