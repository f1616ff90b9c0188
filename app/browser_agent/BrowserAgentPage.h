#pragma once

// One tab's live page as the agents' browser tools drive it: its address, title and load state,
// the navigation the tools ask for, script calls in the page's own script world or in the agents'
// private one, and the pixels of its view. The web engine's page fills it in the program; tests
// give a fake page that answers the page agent's actions.

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace bramblet {

class BrowserAgentPage : public QObject {
    Q_OBJECT
public:
    enum class World { page, agent };

    // A settled script call: a value, or an error message (a thrown exception, a page that went
    // away, a call that did not settle in time).
    struct ScriptResult {
        std::optional<QJsonValue> value;
        QString error;
        bool timedOut = false;
        bool ok() const { return value.has_value(); }
        static ScriptResult of(QJsonValue value) { return {std::move(value), {}, false}; }
        static ScriptResult failure(QString message) { return {std::nullopt, std::move(message), false}; }
    };

    using QObject::QObject;
    ~BrowserAgentPage() override;

    virtual std::optional<QUrl> url() const = 0;
    virtual QString title() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;

    virtual void load(const QUrl &url) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload(bool ignoringCache) = 0;

    // Runs the body of an async function whose parameters are the argument names, and hands back
    // the awaited value as JSON (undefined as null). A call that has not settled after
    // `timeoutMs` ends with `timedOut`; the page's script goes on.
    virtual QCoro::Task<ScriptResult> callJS(QString body, QJsonObject arguments, World world, int timeoutMs) = 0;
    // Evaluates a script text and drops its value.
    virtual QCoro::Task<ScriptResult> evaluateJS(QString source, World world, int timeoutMs) = 0;

    // The visible part of the page as drawn now, in device pixels; null when nothing is drawn.
    virtual QImage grabViewport() = 0;
    // The page's view in CSS pixels.
    virtual QSize viewportSize() const = 0;
};

} // namespace bramblet
