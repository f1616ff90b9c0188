#pragma once

// The page views of the browser, traced into the click log: every tab's view writes a line when a
// mouse button goes down or up on it, when it is shown or hidden and when it moves to another
// parent or window, and the tab's page (BrowserCoordinator) writes a "native" line with its
// nearest callers whenever something loads, reloads, stops or steps it through its history. On
// top of that one filter on the application notes every left mouse button press that lands on a
// traced view, with the widget that the press really hit, and the release that follows it, so a
// click that never reached a page can be told from one the page ignored.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

#include <optional>

class QMouseEvent;

namespace bramblet {

class TracedWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit TracedWebView(QWidget *parent = nullptr);
    ~TracedWebView() override;

    // The tab named in this view's lines: that of the tab's page it shows, else the one set here
    // ("unknown" until someone sets it).
    QString clickLogTab() const;
    void setClickLogTab(const QString &tab) { m_clickLogTab = tab; }

    // Writes "native {action} page={address} loading={flag} callers={frames}" under the tab.
    void traceNative(const QString &action);

    // "x={x} y={y} count={clicks} queuedMs={ms}" for a mouse event, x and y in its window.
    static QString describeEvent(const QMouseEvent &event);
    // The application's left button presses and releases (the filter's body; public for tests).
    // `receiver` is the object Qt delivers the event to.
    static void noteAppMouseEvent(QObject *receiver, const QMouseEvent &event);
    // The traced view the last noted press landed on.
    static TracedWebView *pressedWebView();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void log(const QString &message) const;

    QString m_clickLogTab = QStringLiteral("unknown");
    QPointer<QWidget> m_window;
};

namespace clicklog {

// The message of a native line; `callers` nearest first.
QString nativeMessage(const QString &action, const std::optional<QUrl> &address, bool loading,
                      const QStringList &callers);
// The symbols of the current thread's callers, after skipping `skip` frames, at most five.
QStringList callerFrames(int skip);

} // namespace clicklog

} // namespace bramblet
