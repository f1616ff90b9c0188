// browser_screenshot, browser_evaluate, browser_storage and browser_upload.

#include "browser_agent/BrowserAgentController.h"

#include "browser/BrowserAgentApprovals.h"
#include "browser_agent/BrowserCookieMirror.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace bramblet {

namespace {

// 25 x 1024 x 1024 bytes, counted over all files of one call and on their raw size. The base64
// text sent to the page is about a third longer.
constexpr qint64 maxUploadBytes = 26214400;

// The capture drawn on white at the size the answer names (1 image px = 1 CSS px unless the
// limits of 1,600 x 7,900 px scale it down), as JPEG at quality 80.
QByteArray jpegBase64(const QImage &image, const QSize &size)
{
    // RGB32 has no transparency, so see-through parts of the capture end up on the white fill
    // below instead of turning dark in the JPEG.
    QImage sheet(size, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    // Ends the drawing before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty result is the sign of failure, and screenshotTool turns it into an error for the
    // agent.
    if (!sheet.save(&buffer, "JPEG", 80)) {
        return {};
    }
    return bytes.toBase64();
}

// Goes after the agent's code in evaluateTool: it closes the async function opened there and
// returns the result as a JSON text with a type and a description. A body of "return 1 + 1;" gives
// type "number" and value "2", which the agent sees as "(number) 2". The text starts with a line
// break, so a line comment at the end of the agent's code cannot swallow the closing bracket.
// Inside an object, a second meeting with the same item prints "[repeated reference]", which also
// ends cycles.
const QString evaluateTail = QStringLiteral(R"JS(
})();
function __brambletType(v) {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  if (typeof v === 'object' && v.constructor && v.constructor.name) return v.constructor.name;
  return typeof v;
}
function __brambletDescribe(v) {
  if (v === undefined) return 'undefined';
  if (typeof v === 'string') return v;
  if (typeof v === 'function') return 'function ' + (v.name || '(anonymous)');
  if (typeof v === 'bigint') return v.toString() + 'n';
  if (typeof v === 'symbol') return v.toString();
  if (typeof Element !== 'undefined' && v instanceof Element) {
    const html = v.outerHTML;
    return html.length > 5000 ? html.slice(0, 5000) + '\u2026' : html;
  }
  if (typeof Node !== 'undefined' && v instanceof Node) return '[' + v.nodeName + '] ' + (v.textContent || '').slice(0, 2000);
  if (v instanceof Error) return v.name + ': ' + v.message + (v.stack ? '\n' + v.stack : '');
  const seen = new WeakSet();
  try {
    const text = JSON.stringify(v, function (key, item) {
      if (typeof item === 'bigint') return item.toString() + 'n';
      if (typeof item === 'function') return '[function ' + (item.name || 'anonymous') + ']';
      if (item === undefined) return '[undefined]';
      if (typeof Element !== 'undefined' && item instanceof Element) return '<' + item.tagName.toLowerCase() + (item.id ? '#' + item.id : '') + '>';
      if (item instanceof Map) return { '[Map]': Array.from(item.entries()) };
      if (item instanceof Set) return { '[Set]': Array.from(item.values()) };
      if (item !== null && typeof item === 'object') {
        if (seen.has(item)) return '[repeated reference]';
        seen.add(item);
      }
      return item;
    }, 2);
    return text === undefined ? String(v) : text;
  } catch (e) {
    return String(v);
  }
}
return JSON.stringify({ type: __brambletType(__brambletValue), value: __brambletDescribe(__brambletValue) });)JS");

// The syntax check runs in the agents' own script world: building an async function parses its
// body without running it, and the page's globals cannot change the outcome.
const QString syntaxCheckBody =
    QStringLiteral("try { new (Object.getPrototypeOf(async function () {}).constructor)(source); return ''; } "
                   "catch (e) { return String(e && e.message ? e.name + ': ' + e.message : e) || 'SyntaxError'; }");

// The engine's message for a body that does not parse; empty when it does (or the check could not
// run: the call itself then reports the fault).
QCoro::Task<QString> syntaxError(QPointer<BrowserAgentPage> page, QString body)
{
    // The tab may be closed between two checks. The empty answer lets the caller go on to its own
    // test for a closed tab.
    if (!page) {
        co_return QString();
    }
    // The code travels as an argument and is not pasted into the script, so its quotes and
    // brackets cannot alter the check itself.
    QJsonObject arguments;
    arguments.insert(QStringLiteral("source"), body);
    const BrowserAgentPage::ScriptResult answer = co_await page->callJS(
        syntaxCheckBody, arguments, BrowserAgentPage::World::agent, BrowserAgentController::jsTimeoutMs);
    co_return answer.ok() ? answer.value->toString() : QString();
}

} // namespace

// Runs in three steps: the page prepares itself and reports its measures, the view is grabbed as
// one image or in pieces, and the page is told that the capture is over. The image is then scaled
// and encoded, and returned with a text that tells the agent how its pixels relate to page
// coordinates.
QCoro::Task<ToolResult> BrowserAgentController::screenshotTool(QUuid sessionId, QJsonObject arguments)
{
    // Only a JSON true asks for the whole page; the text "true" or the number 1 does not.
    const bool fullPage = arguments.value(QLatin1String("full_page")) == QJsonValue(true);
    QJsonObject params;
    // Just these four keys are handed on to the page; other arguments stay here.
    for (const char *key : {"ref", "selector", "padding", "show_cursor"}) {
        if (arguments.contains(QLatin1String(key))) {
            params.insert(QLatin1String(key), arguments.value(QLatin1String(key)));
        }
    }
    if (fullPage && (arguments.contains(QLatin1String("ref")) || arguments.contains(QLatin1String("selector")))) {
        co_return makeToolErrorResult(QStringLiteral("Use either full_page or ref/selector, not both."));
    }
    // This and the other arguments of awaited calls below are named values on purpose: a temporary
    // class object there would be destroyed twice, as noted at awaitCallback. Keep it so when
    // adding calls.
    const Caller nobody;
    const QString prepare = QStringLiteral("prepare_screenshot");
    const PageOutcome prepared = co_await runPageAction(prepare, params, sessionId, nobody);
    if (const auto *failure = std::get_if<QString>(&prepared)) {
        co_return makeToolErrorResult(*failure);
    }
    const QJsonObject answer = std::get<QJsonObject>(prepared);
    // A measure missing from the page's answer reads as 0, which is why the divisions further down
    // first test the width.
    const double viewportWidth =
        answer.value(QLatin1String("viewport")).toObject().value(QLatin1String("width")).toDouble();
    const double viewportHeight =
        answer.value(QLatin1String("viewport")).toObject().value(QLatin1String("height")).toDouble();
    const double pageWidth = answer.value(QLatin1String("page")).toObject().value(QLatin1String("width")).toDouble();
    const double pageHeight = answer.value(QLatin1String("page")).toObject().value(QLatin1String("height")).toDouble();
    const QJsonObject scroll = answer.value(QLatin1String("scroll")).toObject();
    QStringList notes;
    QImage captured;
    // The size of the shot in CSS px, not in image pixels. It starts as the viewport and is
    // replaced by the page's height or the element's rectangle below.
    double cssWidth = viewportWidth;
    double cssHeight = viewportHeight;
    QString failure;
    const QJsonObject rect = answer.value(QLatin1String("rect")).toObject();
    // The rectangle counts only when all four values are numbers; otherwise the whole viewport is
    // taken.
    const bool hasRect = !rect.isEmpty() && rect.value(QLatin1String("x")).isDouble() &&
        rect.value(QLatin1String("y")).isDouble() && rect.value(QLatin1String("width")).isDouble() &&
        rect.value(QLatin1String("height")).isDouble();
    if (fullPage) {
        double height = pageHeight;
        // The cap is below the 7900 px limit applied later, so a full-page shot is scaled down for
        // its width only.
        if (height > 6000) {
            notes.append(QStringLiteral("The page is %1 CSS px tall; the capture stops at 6000.").arg(qint64(height)));
            height = 6000;
        }
        // At least 1, so that the loop runs and the sheet has a row even when the page reports no
        // height.
        cssHeight = std::max(1.0, height);
        // Piece by piece: scroll, let the page draw, grab the view, place the piece where the page
        // says it scrolled to (the last piece stops at the page's end).
        QImage sheet;
        double y = 0;
        double scale = 1;
        // With a viewport of 800 and a page of 2000, the loop asks for 0, 800 and 1600. The page
        // can scroll no further than 1200, so the last piece is drawn there, over part of the
        // second, and 1200 + 800 reaches the end.
        while (y < cssHeight && failure.isEmpty()) {
            const QString step = QStringLiteral("scroll_for_screenshot");
            QJsonObject at;
            at.insert(QStringLiteral("y"), y);
            const PageOutcome moved = co_await runPageAction(step, at, sessionId, nobody);
            // A failure leaves the loop instead of returning, so that finish_screenshot still runs
            // below.
            if (const auto *error = std::get_if<QString>(&moved)) {
                failure = *error;
                break;
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(120));
            // Looked up again after each wait, because the tab may have been closed in the
            // meantime.
            BrowserAgentPage *page = livePage(sessionId);
            const QImage piece = page ? page->grabViewport() : QImage();
            if (piece.isNull()) {
                failure = QStringLiteral("No image was produced.");
                break;
            }
            // The sheet can be made only now, since the first piece shows how many image pixels a
            // CSS px takes. A piece 2400 px wide for a viewport of 1200 gives a scale of 2, and a
            // page 3000 CSS px tall then needs 6000 rows.
            if (sheet.isNull()) {
                scale = viewportWidth > 0 ? piece.width() / viewportWidth : 1.0;
                sheet = QImage(piece.width(), int(std::ceil(cssHeight * scale)), QImage::Format_RGB32);
                sheet.fill(Qt::white);
            }
            const double scrolledTo = std::get<QJsonObject>(moved)
                                          .value(QLatin1String("scroll"))
                                          .toObject()
                                          .value(QLatin1String("y"))
                                          .toDouble();
            // The painter lives for one piece only, so none is open on the sheet while the
            // coroutine waits.
            QPainter painter(&sheet);
            painter.drawImage(QPointF(0, scrolledTo * scale), piece);
            painter.end();
            // Without a viewport height `y` would never move on, so the first piece has to be
            // enough then.
            if (scrolledTo + viewportHeight >= cssHeight || viewportHeight <= 0) {
                break;
            }
            y = scrolledTo + viewportHeight;
        }
        captured = sheet;
    } else {
        if (hasRect) {
            cssWidth = rect.value(QLatin1String("width")).toDouble();
            cssHeight = rect.value(QLatin1String("height")).toDouble();
            if (answer.value(QLatin1String("element")).isString()) {
                notes.append(QStringLiteral("Element: ") + pageText(answer.value(QLatin1String("element")).toString()));
            }
            if (answer.value(QLatin1String("clipped")) == QJsonValue(true)) {
                notes.append(
                    QStringLiteral("The element is larger than the viewport; only the visible part is captured."));
            }
            // The page scrolled the element into view; let it draw.
            co_await QCoro::sleepFor(std::chrono::milliseconds(120));
        }
        BrowserAgentPage *page = livePage(sessionId);
        QImage whole = page ? page->grabViewport() : QImage();
        if (whole.isNull()) {
            failure = QStringLiteral("No image was produced.");
        } else if (hasRect) {
            // The grab may have more pixels than the viewport has CSS px, as on a high-density
            // screen, so the rectangle is scaled before it is cut out.
            const double scale = viewportWidth > 0 ? whole.width() / viewportWidth : 1.0;
            // Rounded outwards so that no edge of the element is lost: x 10.5 and width 20 at a
            // scale of 1.5 span 15.75 to 45.75, which becomes pixels 15 to 46. The part outside
            // the grab is then cut away.
            const QRect pixels =
                QRectF(rect.value(QLatin1String("x")).toDouble() * scale,
                       rect.value(QLatin1String("y")).toDouble() * scale, cssWidth * scale, cssHeight * scale)
                    .toAlignedRect()
                    .intersected(whole.rect());
            // The empty case is kept apart because QImage::copy takes a null rectangle as the
            // whole image, and the agent would get the full view in place of the element.
            captured = pixels.isEmpty() ? QImage() : whole.copy(pixels);
            if (captured.isNull()) {
                failure = QStringLiteral("The element is not visible in the page.");
            }
        } else {
            captured = whole;
        }
    }
    const QString finish = QStringLiteral("finish_screenshot");
    const QJsonObject nothing;
    // Runs after a good and a failed capture alike, to pair with the prepare step. Its outcome is
    // not looked at, so a problem here does not cost the agent an image already taken.
    co_await runPageAction(finish, nothing, sessionId, nobody);
    if (!failure.isEmpty()) {
        co_return makeToolErrorResult(fullPage ? QStringLiteral("Full-page capture failed: ") + failure +
                                              QStringLiteral(". Scroll and take viewport screenshots instead.")
                                               : QStringLiteral("Screenshot failed: ") + failure);
    }
    // The scale starts at 1 and can only shrink. An area of 3200 x 1000 CSS px gives 0.5, an image
    // of 1600 x 500 px and the remark that 1 image px is 2.00 CSS px.
    double s = 1;
    if (cssWidth > 1) {
        s = std::min(s, 1600.0 / cssWidth);
    }
    if (cssHeight > 1) {
        s = std::min(s, 7900.0 / cssHeight);
    }
    const int pixelWidth = std::max(1, int(std::lround(cssWidth * s)));
    const int pixelHeight = std::max(1, int(std::lround(cssHeight * s)));
    // Scaling and encoding run on a pool thread so that the GUI thread stays free. The lambda
    // takes the image and sizes by value and touches nothing of the controller.
    QFuture<QByteArray> encoding = QtConcurrent::run(
        [captured, pixelWidth, pixelHeight] { return jpegBase64(captured, QSize(pixelWidth, pixelHeight)); });
    const QByteArray data = co_await encoding;
    if (data.isEmpty()) {
        co_return makeToolErrorResult(QStringLiteral("Could not encode the screenshot."));
    }
    BrowserAgentPage *page = livePage(sessionId);
    const std::optional<QUrl> url = page ? page->url() : std::nullopt;
    // The origin differs with the kind of shot: the top of the page, the element's corner in the
    // viewport, or the viewport itself. Only the last text tells the agent to pass coordinates on
    // to browser_click, which is why it carries the scroll position and page size too.
    QString position;
    if (fullPage) {
        position = QStringLiteral(", measured from the top of the page.");
    } else if (hasRect) {
        position = QStringLiteral(", offset by (%1, %2) in the viewport.")
                       .arg(qint64(rect.value(QLatin1String("x")).toDouble()))
                       .arg(qint64(rect.value(QLatin1String("y")).toDouble()));
    } else {
        position = QStringLiteral(". Viewport %1×%2 at scroll (%3, %4) of page %5×%6. Pass these coordinates as x/y to "
                                  "browser_click.")
                       .arg(qint64(viewportWidth))
                       .arg(qint64(viewportHeight))
                       .arg(qint64(scroll.value(QLatin1String("x")).toDouble()))
                       .arg(qint64(scroll.value(QLatin1String("y")).toDouble()))
                       .arg(qint64(pageWidth))
                       .arg(qint64(pageHeight));
    }
    QStringList lines{
        QStringLiteral("Screenshot of ") + (url ? pageText(url->toString()) : QStringLiteral("(no page)")) +
        QStringLiteral(" — tab [") + shortId(sessionId) + QStringLiteral("]\nImage: ") +
        QStringLiteral("%1×%2 px. ").arg(pixelWidth).arg(pixelHeight) +
        (s == 1 ? QStringLiteral("1 image px = 1 CSS px") : QString::asprintf("1 image px = %.2f CSS px", 1 / s)) +
        position};
    lines.append(notes);
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    // A session missing from the list is treated like one that is not attached: the image is still
    // returned, with a warning.
    if (!sessions.contains(sessionId) ||
        sessions.value(sessionId).attachmentState != BrowserSession::AttachmentState::attached) {
        lines.append(
            QStringLiteral("This tab is not visible in Bramblet right now, so the image may be blank or out of "
                           "date. Use browser_tabs action=\"switch\" to bring it forward."));
    }
    ToolResult result = makeToolTextResult(lines.join(QLatin1Char('\n')));
    result.appendImage(data, QStringLiteral("image/jpeg"));
    // Reached only with an image in hand, so failed attempts neither note a screenshot nor
    // complete the guide's task.
    m_world.screenshotTaken(sessionId);
    m_world.completeGuideTask(GuideTask::agentScreenshot);
    co_return result;
}

// Works out how the code has to be wrapped, asks for approval, runs it in the page and reports the
// value together with what changed in the tab. The syntax is checked before the question, so that
// nobody is asked to approve code that does not parse.
QCoro::Task<ToolResult> BrowserAgentController::evaluateTool(QUuid sessionId, QJsonObject arguments, Caller caller)
{
    QString code;
    // `code` wins when both are given; `expression` is read only when `code` is missing or not a
    // text.
    if (arguments.value(QLatin1String("code")).isString()) {
        code = arguments.value(QLatin1String("code")).toString();
    } else if (arguments.value(QLatin1String("expression")).isString()) {
        code = arguments.value(QLatin1String("expression")).toString();
    }
    if (code.trimmed().isEmpty()) {
        co_return makeToolErrorResult(
            QStringLiteral("Pass code: a JavaScript expression, or statements with a return."));
    }
    // A negative limit becomes 0, a fraction is cut off, and anything but a number means 20000.
    const QJsonValue limitValue = arguments.value(QLatin1String("max_chars"));
    const qsizetype maxChars = limitValue.isDouble() ? std::max<qsizetype>(0, qsizetype(limitValue.toDouble())) : 20000;
    QPointer<BrowserAgentPage> page = livePage(sessionId);
    if (!page) {
        co_return makeToolErrorResult(QStringLiteral("The browser tab was closed."));
    }
    // The code is first tried as an expression: "document.title" becomes a return of that value.
    // Statements such as "const a = 1; return a;" do not parse in brackets and are then used as
    // they stand. The line breaks keep a trailing line comment from hiding the closing bracket.
    const QString expression = QStringLiteral("return (\n") + code + QStringLiteral("\n);");
    QString body = expression;
    if (!(co_await syntaxError(page, expression)).isEmpty()) {
        // The second check is on the code as given, so the message speaks of the agent's own text
        // and not of the added brackets.
        const QString error = co_await syntaxError(page, code);
        if (!error.isEmpty()) {
            co_return makeToolErrorResult(QStringLiteral("Error: ") + pageText(error));
        }
        body = code;
    }
    // A one-line form for the approval prompt, cut after 400 characters. The code that runs is
    // `body`, which this does not touch.
    QString detail = code;
    detail.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (detail.size() > 400) {
        detail = detail.left(400) + QChar(0x2026);
    }
    // Holds either a refusal to return as it is, or the origin the approval was given for.
    auto approval = co_await approveInTab(ActionGroup::script, detail, caller, sessionId);
    if (auto *refusal = std::get_if<ToolResult>(&approval)) {
        co_return *refusal;
    }
    // Taken after the approval, so that changes made while the question was open are not put down
    // to the script.
    const ActionBaseline baseline = makeActionBaseline(sessionId);
    // The answer may have taken a while, so the page found before the question may be gone or
    // replaced.
    page = livePage(sessionId);
    if (!page) {
        co_return makeToolErrorResult(QStringLiteral("The browser tab was closed."));
    }
    // The constant's name has to match the one evaluateTail reads in its last line.
    const QString wrapped = QStringLiteral("const __brambletValue = await (async () => {\n") + body + evaluateTail;
    // The approved origin is checked in the page itself, just before the agent's code runs.
    const QString guarded = QStringLiteral("if (location.origin !== expectedOrigin && expectedOrigin !== 'null') "
                                           "throw new Error('The page moved to another site before the script ran. "
                                           "Call browser_evaluate again.');\n") +
        wrapped;
    QJsonObject expected;
    expected.insert(QStringLiteral("expectedOrigin"), std::get<QString>(approval));
    // Runs in the page's own world, unlike the syntax check, so that the code sees the page's
    // variables and functions.
    const BrowserAgentPage::ScriptResult answer =
        co_await page->callJS(guarded, expected, BrowserAgentPage::World::page, jsTimeoutMs);
    ToolResult result;
    if (answer.timedOut) {
        result = makeToolErrorResult(QStringLiteral("Error: The page did not respond within 40 seconds."));
    } else if (!answer.ok()) {
        result = makeToolErrorResult(QStringLiteral("Error: ") + pageText(answer.error));
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(answer.value->toString().toUtf8());
        // The tail returns its result as a JSON text; an answer of another shape is shown as
        // undefined, not as an error.
        if (!answer.value->isString() || !document.isObject()) {
            result = makeToolTextResult(QStringLiteral("(undefined)"));
        } else {
            const QJsonObject object = document.object();
            const QString type = object.value(QLatin1String("type")).isString()
                ? pageText(object.value(QLatin1String("type")).toString())
                : QStringLiteral("value");
            QString value = pageText(object.value(QLatin1String("value")).toString());
            // The limit applies to the text after pageText. With a limit of 10, a value of 25
            // characters keeps its first 10 and says "Truncated at 10 of 25 characters".
            if (value.size() > maxChars) {
                const qsizetype total = value.size();
                value = value.left(maxChars) +
                    QStringLiteral("\n(Truncated at %1 of %2 characters.)").arg(maxChars).arg(total);
            }
            result = makeToolTextResult(QLatin1Char('(') + type + QStringLiteral(") ") + value);
        }
    }
    // Added to errors as well, because a script may have changed the page before it threw or ran
    // out of time.
    result.appendNote(co_await summarizeChanges(baseline, sessionId));
    co_return result;
}

// Local and session storage are handled by an action inside the page, cookies by cookieTool
// through the cookie mirror. Both ways share the approval step here.
QCoro::Task<ToolResult> BrowserAgentController::storageTool(QUuid sessionId, QJsonObject arguments, Caller caller)
{
    // A missing or non-text area means local, and a missing action means get. Both are put in
    // lower case, so "Local" is accepted too.
    const QJsonValue areaValue = arguments.value(QLatin1String("area"));
    const QString area = areaValue.isString() ? areaValue.toString().toLower() : QStringLiteral("local");
    const QJsonValue actionValue = arguments.value(QLatin1String("action"));
    const QString action = actionValue.isString() ? actionValue.toString().toLower() : QStringLiteral("get");
    if (area != QLatin1String("local") && area != QLatin1String("session") && area != QLatin1String("cookies")) {
        co_return makeToolErrorResult(QStringLiteral("area must be local, session, or cookies."));
    }
    QPointer<BrowserAgentPage> page = livePage(sessionId);
    if (!page) {
        co_return makeToolErrorResult(QStringLiteral("The browser tab was closed."));
    }
    // Reading a site's storage or cookies hands its session tokens (HTTP-only ones too) to the
    // agent: it asks like running a script does, unless the page is a trusted page on this machine.
    const bool reading = action == QLatin1String("get");
    // Only a read can clear this flag; setting, removing and clearing are put to the approval step
    // each time.
    bool ask = true;
    if (reading) {
        BrowserAgentApprovals *gate = m_world.approvals();
        // The caller's project comes first, then the one of the tab's session. It may stay empty
        // when neither has one.
        std::optional<QUuid> project = caller.projectId;
        if (!project) {
            project = m_world.browserSessions().value(sessionId).projectId;
        }
        // Without a gate there is nobody to vouch for the page, so the approval step is taken.
        ask = gate == nullptr || !gate->isTrustedLocalPage(page->url(), project);
    }
    // Stays empty when no approval was needed; performPageAction then gets no origin to hold the
    // page to.
    std::optional<QString> approvedOrigin;
    if (ask) {
        const QString areaName =
            area == QLatin1String("cookies") ? QStringLiteral("cookies") : area + QStringLiteral("Storage");
        // Setting the key "theme" in local storage reads: Set localStorage "theme". An action
        // given as an empty text has no first letter, hence the test before it is raised.
        QString verb = action;
        if (!verb.isEmpty()) {
            verb[0] = verb[0].toUpper();
        }
        const QJsonValue key = arguments.value(QLatin1String("key"));
        const QString detail = verb + QLatin1Char(' ') + areaName +
            (key.isString() ? QStringLiteral(" \"") + key.toString() + QLatin1Char('"') : QString());
        // Reads are asked for in the same group as running a script, changes in the group for
        // interacting with the page.
        const ActionGroup group = reading ? ActionGroup::script : ActionGroup::interact;
        auto approval = co_await approveInTab(group, detail, caller, sessionId);
        if (auto *refusal = std::get_if<ToolResult>(&approval)) {
            co_return *refusal;
        }
        approvedOrigin = std::get<QString>(approval);
    }
    // Branches off before the list of actions is checked, because cookieTool tests the action
    // itself.
    if (area == QLatin1String("cookies")) {
        ToolResult result = co_await cookieTool(sessionId, action, arguments);
        co_return result;
    }
    static const QStringList actions{QStringLiteral("get"), QStringLiteral("set"), QStringLiteral("remove"),
                                     QStringLiteral("clear")};
    if (!actions.contains(action)) {
        co_return makeToolErrorResult(QStringLiteral("action must be get, set, remove, or clear."));
    }
    const QString pageAction = QStringLiteral("storage");
    ToolResult result = co_await performPageAction(pageAction, arguments, caller, sessionId, false, approvedOrigin);
    co_return result;
}

// Works on the mirror of the browser's cookie store and not through a script, so it also covers
// HTTP-only cookies, which page code cannot see. The host comes from the address the tab shows
// now; a page without one, such as a blank page, is turned down.
QCoro::Task<ToolResult> BrowserAgentController::cookieTool(QUuid sessionId, QString action, QJsonObject arguments)
{
    BrowserAgentPage *page = livePage(sessionId);
    const std::optional<QUrl> url = page ? page->url() : std::nullopt;
    const QString host = url ? url->host().toLower() : QString();
    if (host.isEmpty()) {
        co_return makeToolErrorResult(QStringLiteral("The tab has no page with a host."));
    }
    BrowserCookieMirror *mirror = m_world.cookies();
    if (mirror == nullptr) {
        co_return makeToolErrorResult(QStringLiteral("The browser's cookies cannot be read right now."));
    }
    const auto belongs = [&host](const QNetworkCookie &cookie) {
        QString domain = cookie.domain().toLower();
        while (domain.startsWith(QLatin1Char('.'))) {
            domain.remove(0, 1);
        }
        while (domain.endsWith(QLatin1Char('.'))) {
            domain.chop(1);
        }
        return !domain.isEmpty() && (domain == host || host.endsWith(QLatin1Char('.') + domain));
    };
    QList<QNetworkCookie> site;
    for (const QNetworkCookie &cookie : mirror->cookies()) {
        if (belongs(cookie)) {
            site.append(cookie);
        }
    }
    const QJsonValue keyValue = arguments.value(QLatin1String("key"));
    const std::optional<QString> key = keyValue.isString() ? std::optional<QString>(keyValue.toString()) : std::nullopt;
    // Just scheme, host and port, without the page's path or query. QUrl gives -1 when the address
    // names no port, and the port is then left out here too.
    QUrl origin;
    origin.setScheme(url->scheme());
    origin.setHost(url->host());
    if (url->port() != -1) {
        origin.setPort(url->port());
    }
    if (action == QLatin1String("get")) {
        QList<QNetworkCookie> shown;
        for (const QNetworkCookie &cookie : site) {
            // Names are compared exactly, upper and lower case included. Without a key all cookies
            // of the site are shown.
            if (!key || QString::fromUtf8(cookie.name()) == *key) {
                shown.append(cookie);
            }
        }
        // Finding nothing is a normal answer for the agent, not an error.
        if (shown.isEmpty()) {
            co_return makeToolTextResult(key ? QStringLiteral("No cookie named \"") + *key + QStringLiteral("\" for ") +
                                                 host + QLatin1Char('.')
                                             : QStringLiteral("No cookies for ") + host + QLatin1Char('.'));
        }
        // Cookies with the same name but another path or domain keep the mirror's order among
        // themselves.
        std::stable_sort(shown.begin(), shown.end(),
                         [](const QNetworkCookie &a, const QNetworkCookie &b) { return a.name() < b.name(); });
        QStringList lines{QStringLiteral("Cookies for %1 (%2):").arg(host).arg(shown.size())};
        for (const QNetworkCookie &cookie : shown) {
            // Each cookie takes one line of the answer, so line breaks in a value become spaces,
            // and a value over 500 characters is cut and ends in an ellipsis.
            QString value = pageText(QString::fromUtf8(cookie.value()));
            value.replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (value.size() > 500) {
                value = value.left(500) + QChar(0x2026);
            }
            QStringList attributes{QStringLiteral("domain=") + cookie.domain(),
                                   QStringLiteral("path=") + cookie.path()};
            if (cookie.isSecure()) {
                attributes.append(QStringLiteral("secure"));
            }
            if (cookie.isHttpOnly()) {
                attributes.append(QStringLiteral("httpOnly"));
            }
            // A cookie that states no policy matches none of the three cases and gets no sameSite
            // entry.
            if (cookie.sameSitePolicy() == QNetworkCookie::SameSite::Lax) {
                attributes.append(QStringLiteral("sameSite=Lax"));
            } else if (cookie.sameSitePolicy() == QNetworkCookie::SameSite::Strict) {
                attributes.append(QStringLiteral("sameSite=Strict"));
            } else if (cookie.sameSitePolicy() == QNetworkCookie::SameSite::None) {
                attributes.append(QStringLiteral("sameSite=None"));
            }
            // A session cookie has no expiry date to print.
            attributes.append(cookie.isSessionCookie()
                                  ? QStringLiteral("session")
                                  : QStringLiteral("expires=") + cookie.expirationDate().toUTC().toString(Qt::ISODate));
            lines.append(pageText(QString::fromUtf8(cookie.name())) + QStringLiteral(" = ") + value +
                         QStringLiteral("  (") + attributes.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        co_return makeToolTextResult(lines.join(QLatin1Char('\n')));
    }
    if (action == QLatin1String("set")) {
        if (!key || key->isEmpty()) {
            co_return makeToolErrorResult(QStringLiteral("Pass key and value."));
        }
        // A missing value, or one that is not a text, writes a cookie with an empty value; only
        // the key is required.
        const QJsonValue value = arguments.value(QLatin1String("value"));
        const QString text = value.isString() ? value.toString() : QString();
        // A name or value that would read as more than one cookie or as attributes (";", "=" in
        // the name, control characters, line breaks) is refused rather than written.
        const auto unsafe = [](const QString &part, bool isName) {
            return std::any_of(part.cbegin(), part.cend(), [isName](QChar c) {
                return c.unicode() < 0x20 || c.unicode() == 0x7f || c == u';' ||
                    (isName && (c == u'=' || c == u',' || c.isSpace()));
            });
        };
        // The name follows stricter rules than the value: "a=b" is refused as a name but accepted
        // as a value.
        if (unsafe(*key, true) || unsafe(text, false)) {
            co_return makeToolErrorResult(QStringLiteral("Could not create that cookie."));
        }
        QNetworkCookie cookie(key->toUtf8(), text.toUtf8());
        // The cookie is made for the page's host and all its paths, and is marked secure when the
        // page itself came over https.
        cookie.setDomain(host);
        cookie.setPath(QStringLiteral("/"));
        cookie.setSecure(url->scheme().toLower() == QLatin1String("https"));
        // The loop below suspends, and the mirror may be destroyed during a wait.
        QPointer<BrowserCookieMirror> guarded(mirror);
        mirror->setCookie(cookie, origin);
        // The store says nothing when it is done; the mirror hears of the new cookie. A cookie
        // the engine refused never arrives.
        QElapsedTimer waited;
        waited.start();
        bool stored = false;
        // Looks every 20 ms for up to 3 seconds, and gives up at once when the mirror is gone.
        while (guarded && !stored && waited.elapsed() < 3000) {
            // The value is compared as well, because an older cookie with the same name, domain
            // and path would otherwise pass for the new one.
            stored = std::any_of(guarded->cookies().cbegin(), guarded->cookies().cend(),
                                 [&cookie](const QNetworkCookie &known) {
                                     return known.hasSameIdentifier(cookie) && known.value() == cookie.value();
                                 });
            if (!stored) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            }
        }
        if (!stored) {
            co_return makeToolErrorResult(QStringLiteral("Could not create that cookie."));
        }
        co_return makeToolTextResult(QStringLiteral("Set cookie ") + *key + QStringLiteral(" for ") + host +
                                     QStringLiteral(". Reload the page if it reads cookies only at load."));
    }
    // Get and set have returned by now, so the rest deals with removing and clearing only.
    if (action != QLatin1String("remove") && action != QLatin1String("clear")) {
        co_return makeToolErrorResult(QStringLiteral("action must be get, set, remove, or clear."));
    }
    QList<QNetworkCookie> selected;
    for (const QNetworkCookie &cookie : site) {
        // Clear takes every cookie of the site, remove only those with the exact name. Remove
        // without a key selects nothing, so a forgotten key does not empty the site's cookies.
        if (action == QLatin1String("clear") || (key && QString::fromUtf8(cookie.name()) == *key)) {
            selected.append(cookie);
        }
    }
    if (selected.isEmpty()) {
        co_return makeToolTextResult(QStringLiteral("No matching cookies for ") + host + QLatin1Char('.'));
    }
    QPointer<BrowserCookieMirror> guarded(mirror);
    // One cookie at a time: each is deleted and then waited for until the mirror no longer lists
    // it, for 3 seconds at most, so a long list can take correspondingly longer. The loop ends
    // early when the mirror is destroyed.
    for (const QNetworkCookie &cookie : selected) {
        if (!guarded) {
            break;
        }
        guarded->deleteCookie(cookie, origin);
        QElapsedTimer waited;
        waited.start();
        while (guarded && waited.elapsed() < 3000 &&
               std::any_of(guarded->cookies().cbegin(), guarded->cookies().cend(),
                           [&cookie](const QNetworkCookie &known) { return known.hasSameIdentifier(cookie); })) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        }
    }
    co_return makeToolTextResult(QStringLiteral("Deleted %1 cookie%2 for %3.")
                                     .arg(selected.size())
                                     .arg(selected.size() == 1 ? QString() : QStringLiteral("s"))
                                     .arg(host));
}

// Resolves the paths, reads the files on a pool thread, asks for approval by file name and hands
// the contents to the page. Reading comes before the question, so a missing or oversized file is
// reported without troubling the user.
QCoro::Task<ToolResult> BrowserAgentController::uploadTool(QUuid sessionId, QJsonObject arguments, Caller caller)
{
    // `paths` when it is a list of texts, else `path` alone; a list holding anything else counts
    // as missing.
    QStringList given;
    bool havePaths = false;
    const QJsonValue pathsValue = arguments.value(QLatin1String("paths"));
    if (pathsValue.isArray()) {
        const QJsonArray list = pathsValue.toArray();
        // An empty list passes this test, so it gets its own message below and does not fall back
        // to `path`.
        havePaths = std::all_of(list.cbegin(), list.cend(), [](const QJsonValue &item) { return item.isString(); });
        if (havePaths) {
            for (const QJsonValue &item : list) {
                given.append(item.toString());
            }
            if (given.isEmpty()) {
                co_return makeToolErrorResult(QStringLiteral("Pass at least one file path."));
            }
        }
    }
    if (!havePaths) {
        const QJsonValue single = arguments.value(QLatin1String("path"));
        if (!single.isString()) {
            co_return makeToolErrorResult(QStringLiteral("Pass paths: absolute paths of the files to upload."));
        }
        given.append(single.toString());
    }
    // A relative path is taken in the agent's own folder when the call names one (the program's
    // current folder means nothing to the agent), else in the program's current folder.
    struct Wanted {
        // The path as the agent wrote it, kept for error messages; the resolved one is in `path`.
        QString given;
        QString path;
    };
    QList<Wanted> wanted;
    for (const QString &path : given) {
        QString expanded = path;
        // Only the user's own home is expanded: "~/a.txt" becomes the home folder plus "/a.txt",
        // while "~name/a.txt" is treated as a relative path.
        if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/"))) {
            expanded = QDir::homePath() + expanded.mid(1);
        }
        if (!QFileInfo(expanded).isAbsolute()) {
            // The agent's folder is used only when it is absolute itself; a relative one would
            // again depend on the program's current folder.
            const bool inAgentFolder = caller.workingDirectory && QFileInfo(*caller.workingDirectory).isAbsolute();
            expanded = QDir(inAgentFolder ? *caller.workingDirectory : QDir::currentPath()).absoluteFilePath(expanded);
        }
        // Also resolves dots in the path: "../img/a.png" in the folder /work/agent becomes
        // /work/img/a.png.
        wanted.append({path, QDir::cleanPath(expanded)});
    }
    struct Read {
        QJsonArray files;
        QString error;
    };
    // The list is copied into the worker, which shares no data with the controller. Reading and
    // base64 encoding would otherwise hold up the GUI thread.
    QFuture<Read> reading = QtConcurrent::run([wanted] {
        Read out;
        qint64 total = 0;
        QMimeDatabase types;
        for (const Wanted &file : wanted) {
            const QFileInfo info(file.path);
            QFile reader(file.path);
            // Folders fail the first test and files that cannot be opened the second, both with
            // the same message. One such file ends the whole upload.
            if (!info.isFile() || !reader.open(QIODevice::ReadOnly)) {
                out.error = QStringLiteral("Could not read ") + file.given + QLatin1Char('.');
                return out;
            }
            // The size is checked before the bytes are read, so a file too large alone is never
            // held in memory.
            total += info.size();
            // The sum counts, not the single file: 20 MB followed by 6 MB stops at the second
            // file. Exactly the limit still passes.
            if (total > maxUploadBytes) {
                out.error = QStringLiteral("The files are larger than 25 MB in total.");
                return out;
            }
            const QByteArray bytes = reader.readAll();
            // readAll gives back what it got before a fault, so without this test a shortened file
            // would be uploaded as if it were complete.
            if (reader.error() != QFileDevice::NoError) {
                out.error = QStringLiteral("Could not read ") + file.given + QLatin1Char('.');
                return out;
            }
            // The type goes by the name's extension only, as a file dialog's would.
            const QMimeType type = types.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
            // An extension that is unknown or missing is sent as plain binary data.
            const QString mimeType =
                type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
            out.files.append(QJsonObject{{QStringLiteral("name"), info.fileName()},
                                         {QStringLiteral("mimeType"), mimeType},
                                         {QStringLiteral("base64"), QString::fromLatin1(bytes.toBase64())}});
        }
        return out;
    });
    const Read read = co_await reading;
    if (!read.error.isEmpty()) {
        co_return makeToolErrorResult(read.error);
    }
    QStringList names;
    for (const QJsonValue &file : read.files) {
        names.append(file.toObject().value(QLatin1String("name")).toString());
    }
    // The prompt lists file names without their folders, for example: Upload a.png, b.pdf.
    const QString detail = QStringLiteral("Upload ") + names.join(QStringLiteral(", "));
    auto approval = co_await approveInTab(ActionGroup::interact, detail, caller, sessionId);
    if (auto *refusal = std::get_if<ToolResult>(&approval)) {
        co_return *refusal;
    }
    // The local paths are replaced by the files' names, types and contents; the agent's other
    // arguments go on to the page unchanged.
    arguments.remove(QStringLiteral("paths"));
    arguments.remove(QStringLiteral("path"));
    arguments.insert(QStringLiteral("files"), read.files);
    const QString action = QStringLiteral("upload");
    // The approved origin goes along with the action, so that the files stay tied to the site the
    // user was asked about.
    const std::optional<QString> origin = std::get<QString>(approval);
    ToolResult result = co_await performPageAction(action, arguments, caller, sessionId, true, origin);
    co_return result;
}

} // namespace bramblet
