/*
 * Shows a log in a text view and keeps it in step with a list of entries. Signals from the
 * followed buffer, the theme and the layout environment lead through rerun() to update(), which
 * applies settings first and then compares the entries with those already rendered. The outcome is
 * no change, an append with an optional trim at the front, or a full render. render() copies
 * styled lines from the buffer's shared store or builds them with makeLine(). m_entrySeq and
 * m_renderedEntryOrder describe the lines in the text view, so all three must be cleared, trimmed
 * and extended together.
 */
#include "ui/logs/UnifiedLogView.h"

#include "model/AddressText.h"
#include "processes/LogBuffer.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"
#include "ui/logs/StyledLogLines.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

namespace {

HexColor toHex(const QColor &c)
{
    return HexColor{std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()), std::uint8_t(c.alpha())};
}

// Addresses with a scheme, and bare "www." names; what follows runs to white space or quotes.
const QRegularExpression &linkExpression()
{
    // Built once and reused, since compiling the expression for each line would be costly.
    static const QRegularExpression expression(
        QStringLiteral(R"((?:\b(?:https?|ftp|file)://|\bwww\.)[^\s<>"'`\x{201C}\x{201D}\x{2018}\x{2019}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// Punctuation that closes a sentence or a bracket around an address is not part of it.
qsizetype trimLinkEnd(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text[end - 1];
        if (QStringView(u".,;:!?'\"").contains(c)) {
            --end;
            continue;
        }
        // A closing bracket goes only while it outnumbers its opening one in what is left. For
        // "a(b))." the full stop goes first, then one bracket (one open, two closed); "a(b)" is
        // balanced, so the loop stops with 4.
        const auto unbalanced = [&](QChar open, QChar close) {
            return c == close && text.first(end).count(open) < text.first(end).count(close);
        };
        if (unbalanced(u'(', u')') || unbalanced(u'[', u']') || unbalanced(u'{', u'}') || c == u'>') {
            --end;
            continue;
        }
        break;
    }
    return end;
}

// Removes what a line of text must not carry into the view: tabs become spaces, other control
// characters but the escape of colour sequences are dropped.
QString cleanContent(const QString &content)
{
    // Looks before copying: content with nothing to remove is returned as it is, without building
    // a new string. A tab counts as unclean here because it lies below 0x20. Line feeds are
    // dropped too, which keeps an entry on a single line.
    bool clean = true;
    for (QChar c : content) {
        if ((c.unicode() < 0x20 && c.unicode() != 0x1b) || c.unicode() == 0x7f) {
            clean = false;
            break;
        }
    }
    if (clean) {
        return content;
    }
    QString out;
    out.reserve(content.size());
    for (QChar c : content) {
        if (c == u'\t') {
            out += QStringLiteral("    ");
        } else if ((c.unicode() >= 0x20 && c.unicode() != 0x7f) || c.unicode() == 0x1b) {
            out += c;
        }
    }
    return out;
}

} // namespace

UnifiedLogView::UnifiedLogView(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_textView(new LogTextView(this))
    , m_findBar(new FindBar(theme, QStringLiteral("Find in log"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
    m_findBar->hide();
    connect(m_findBar, &FindBar::textChanged, m_textView, &LogTextView::setFilterText);
    connect(m_findBar, &FindBar::nextRequested, m_textView, &LogTextView::findNext);
    connect(m_findBar, &FindBar::previousRequested, m_textView, &LogTextView::findPrevious);
    connect(m_findBar, &FindBar::closeRequested, this, &UnifiedLogView::closeFind);
    connect(m_textView, &LogTextView::matchesChanged, m_findBar,
            [this] { m_findBar->setResult(m_textView->currentMatch(), m_textView->matchCount()); });
    // A replaceable function, so opening a link can be redirected without touching
    // linkActivated().
    openLink = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    m_textView->onLinkActivated = [this](const QUrl &url) { linkActivated(url); };
    // The severity colour is looked up from the theme at each call, so the function need not be
    // set again when the theme changes.
    m_textView->setPatternColors([this](LogPattern::Severity severity) {
        return Theme::colorFromHex(LogPattern::colorHex(severity, !m_theme.isLight()));
    });
    connect(m_textView, &LogTextView::scrolled, this, &UnifiedLogView::updateAutoScrollState);
    m_lastZoomLevel = 1.0;
    m_textView->setFonts(fontsFor(m_lastTerminalFont, m_lastZoomLevel));
    applyThemeColors();
    connect(&theme, &Theme::changed, this, &UnifiedLogView::rerun);
}

UnifiedLogView::~UnifiedLogView() = default;

// Returns the normal, the bold and a smaller font, the last at 11/12 of the set size. Size 12 at
// zoom 1.5 gives 18, 18 and 16.5 pixels, the last rounded to 17. A family that is unset or not
// installed falls back to the system's fixed font, and no size goes below one pixel.
LogTextView::Fonts UnifiedLogView::fontsFor(const TerminalFontSettings &setting, double zoom)
{
    const auto make = [&](double pixels, bool bold) {
        QFont font;
        if (setting.family && QFontDatabase::hasFamily(*setting.family)) {
            font = QFont(*setting.family);
        } else {
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        }
        font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        font.setFixedPitch(true);
        font.setPixelSize(std::max(1, int(std::lround(pixels))));
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        font.setKerning(false);
        return font;
    };
    const double size = setting.size * zoom;
    return {make(size, false), make(size, true), make(11.0 * zoom / 12.0 * setting.size, false)};
}

// The port must be written out: QUrl::port() gives -1 when the address has none. So http on
// localhost with port 3000 counts, while the same address without a port is treated as an ordinary
// link.
bool UnifiedLogView::isLocalServerAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        return false;
    }
    const QString host = url.host().toLower();
    return (host == u"localhost" || host == u"127.0.0.1" || host == u"::1") && url.port() != -1;
}

QString UnifiedLogView::prefixFor(const LogEntry &entry)
{
    QString prefix = u'[' + entry.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ");
    if (entry.stream == LogEntry::StreamType::standardError) {
        prefix += QStringLiteral("[ERR] ");
    }
    return prefix;
}

// Sets the parser and colours that makeLine() and lineStyle() read, so it has to run before lines
// are rendered for a new theme. Lines already in the text view keep the colours they were made
// with, which is why update() clears them before calling this.
void UnifiedLogView::applyThemeColors()
{
    const bool light = m_theme.isLight();
    // The log keeps its own two palettes, made for each kind of background; a theme's terminal
    // colours are for terminals, not for service logs.
    m_parser = ANSIParser(light ? ANSIParser::Palette::light : ANSIParser::Palette::dark);
    m_stdoutColor = m_theme.text();
    m_stderrColor = light ? Theme::colorFromHex(u"B91C1C") : m_theme.fixed(FixedColor::errorRed);
    m_prefixColor = light ? Theme::colorFromHex(u"5B6270") : m_theme.textSecondary();
    m_linkColor = light ? Theme::colorFromHex(u"1D5FB8") : m_theme.fixed(FixedColor::logLinkBlue);
    const QColor selection = m_theme.terminalSelection();
    QColor filterMatch = m_theme.accent();
    filterMatch.setAlphaF(0.30f);
    const QColor yellow = light ? QColor(0xFF, 0xCC, 0x00, 77) : QColor(0xFF, 0xD6, 0x0A, 77);
    m_textView->setColors(m_theme.pane(), selection, filterMatch, yellow);
    m_textView->setFocusRingColor(m_theme.accent());
    m_textView->setPalette(m_theme.palette());
}

void UnifiedLogView::setLayoutEnvironment(LayoutEnvironment *environment)
{
    // Without this, the former environment would go on triggering rerun() here.
    if (m_environment) {
        disconnect(m_environment, nullptr, this, nullptr);
    }
    m_environment = environment;
    if (environment) {
        connect(environment, &LayoutEnvironment::changed, this, &UnifiedLogView::rerun);
        rerun();
    }
}

// The buffer must not be null. The log list and version in base are overwritten from the buffer;
// its other fields are used as given. Dropping the earlier connection first keeps a view from
// reacting to two buffers.
void UnifiedLogView::followBuffer(LogBuffer *buffer, Inputs base)
{
    disconnect(m_bufferConnection);
    m_buffer = buffer;
    base.logs = buffer->entries();
    base.logVersion = buffer->version();
    m_bufferConnection = connect(buffer, &LogBuffer::changed, this, [this] {
        if (!m_buffer) {
            return;
        }
        rerun();
    });
    update(base);
}

// Repeats update() with the last inputs. For a followed buffer the entries must be fetched again,
// because update() empties its stored list on the way out; without a buffer the stored list is
// still there and is used as it is.
void UnifiedLogView::rerun()
{
    Inputs again = m_inputs;
    if (m_buffer) {
        again.logs = m_buffer->entries();
        again.logVersion = m_buffer->version();
    }
    update(again);
}

void UnifiedLogView::showFind()
{
    m_findBar->setGeometry(m_findBar->placement(size()));
    m_findBar->activate();
}

void UnifiedLogView::findNext()
{
    // With the bar hidden, the first call just opens it; moving between matches starts with the
    // next call.
    if (!isFindShown()) {
        showFind();
        return;
    }
    m_textView->findNext();
}

void UnifiedLogView::findPrevious()
{
    if (!isFindShown()) {
        showFind();
        return;
    }
    m_textView->findPrevious();
}

void UnifiedLogView::closeFind()
{
    // Read before hiding, because Qt moves the focus away from a widget that gets hidden. The text
    // view takes the focus only if the bar had it, so closing the bar does not steal it from
    // another widget.
    const bool hadFocus = m_findBar->isAncestorOf(QApplication::focusWidget());
    m_findBar->hide();
    m_findBar->field()->clear();
    if (hadFocus) {
        m_textView->setFocus(Qt::OtherFocusReason);
    }
}

bool UnifiedLogView::isFindShown() const
{
    return m_findBar->isVisible();
}

void UnifiedLogView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_findBar->setGeometry(m_findBar->placement(size()));
}

void UnifiedLogView::setFilterText(const QString &text)
{
    m_textView->setFilterText(text);
}

// Marks the lines already shown again in place, so a changed set of patterns needs no new render.
// An empty resolver removes the marks, since patternMark() then returns nothing.
void UnifiedLogView::setPatternResolver(std::optional<LogPatternResolver> resolver)
{
    m_patterns = std::move(resolver);
    for (std::size_t i = 0; i < m_textView->lineCount(); ++i) {
        const std::uint64_t seq = m_textView->firstSeq() + i;
        m_textView->setPatternMark(seq, patternMark(m_textView->line(seq)->content));
    }
}

// Finds which pattern a line matches and where. The content must be the text without colour codes,
// as the positions refer to what is displayed.
std::optional<LogTextView::PatternMark> UnifiedLogView::patternMark(const QString &content) const
{
    if (!m_patterns) {
        return std::nullopt;
    }
    const std::optional<LogPattern> pattern = m_patterns->match(content);
    if (!pattern) {
        return std::nullopt;
    }
    // A start of -1 with length 0 means that the line matched but the place is not known; the
    // severity still counts. For the text pattern "error" in "Fatal Error x" the mark becomes
    // start 6, length 5.
    LogTextView::PatternMark mark{pattern->severity, -1, 0};
    if (pattern->patternType == LogPattern::PatternType::text) {
        mark.start = int(content.indexOf(pattern->pattern, 0, Qt::CaseInsensitive));
        mark.length = mark.start >= 0 ? int(pattern->pattern.size()) : 0;
    } else {
        // match() tells which pattern applied but not where, so the compiled expression with the
        // same id is run once more to get the position.
        for (const LogPatternResolver::Matcher &m : m_patterns->matchers) {
            if (m.pattern.id == pattern->id && m.regex) {
                const QRegularExpressionMatch match = m.regex->match(content);
                if (match.hasMatch()) {
                    mark.start = int(match.capturedStart());
                    mark.length = int(match.capturedLength());
                }
                break;
            }
        }
    }
    return mark;
}

// The order of steps matters: layout flags and settings come before the version check, so they
// take effect even if the log itself has not changed. Rendering comes last and is skipped when the
// version is known or the layout is inactive. The guard below covers each of the early returns.
void UnifiedLogView::update(const Inputs &inputs)
{
    m_inputs = inputs;
    // A followed buffer's list must not stay shared with us, or its next append copies it whole.
    const auto release = qScopeGuard([this] {
        if (m_buffer) {
            m_inputs.logs.clear();
        }
    });
    // The environment, when there is one, overrules the two flags passed in by the caller.
    if (m_environment) {
        m_inputs.isSplitDragging = m_environment->isSplitDragging();
        m_inputs.isLayoutActive = m_environment->isLayoutActive();
    }
    const Inputs &in = m_inputs;

    // A new trigger jumps to the end now and once more after the layout has settled.
    if (in.scrollToBottomTrigger && in.scrollToBottomTrigger != m_lastScrollToBottomTrigger) {
        m_lastScrollToBottomTrigger = in.scrollToBottomTrigger;
        scrollToBottom();
    }

    // Settings: a new zoom, font or theme renders everything again.
    if (in.zoomLevel != m_lastZoomLevel || in.terminalFont != m_lastTerminalFont || m_lastColors != m_theme.colors()) {
        m_textView->clear();
        m_entrySeq.clear();
        m_renderedEntryOrder.clear();
        // Without this reset an unchanged log version would end the update below and leave the
        // cleared view empty. As the rendered order is empty too, planUpdate() then answers with
        // an append from entry 0.
        m_lastRenderedVersion.reset();
        m_textView->setFonts(fontsFor(in.terminalFont, in.zoomLevel));
        m_lastZoomLevel = in.zoomLevel;
        m_lastTerminalFont = in.terminalFont;
        m_lastColors = m_theme.colors();
        applyThemeColors();
    }

    m_textView->onAddPatternFromSelection = in.onAddPatternFromSelection;

    if (in.isSplitDragging != m_lastSplitDragging) {
        m_lastSplitDragging = in.isSplitDragging;
        m_textView->isSplitDragging = in.isSplitDragging;
        // The flag is set first, so that the text view works out its wrap width under the new
        // state.
        m_textView->updateWrapWidth();
    }
    m_textView->setVisible(in.isLayoutActive);
    if (in.isLayoutActive != m_lastLayoutActive) {
        m_lastLayoutActive = in.isLayoutActive;
        m_textView->isLayoutActive = in.isLayoutActive;
        m_textView->updateWrapWidth();
    }

    // An entry is revealed once per request: revealEntry() remembers the id only after finding its
    // line, and later updates with the same id leave the scroll position alone.
    if (in.scrollToEntryId && in.scrollToEntryId != m_lastScrolledEntryId) {
        revealEntry(*in.scrollToEntryId);
    }

    if (m_lastRenderedVersion && *m_lastRenderedVersion == in.logVersion) {
        return;
    }
    // Hidden: nothing is rendered, so the changes render once the layout is active again.
    if (!in.isLayoutActive) {
        return;
    }

    // Has to be read before lines are added or removed, since that moves the end of the log.
    const bool wasAtBottom = m_textView->isAtBottom();
    qsizetype trim = 0;
    qsizetype firstNew = 0;
    m_lastPlan = planUpdate(in.logs, trim, firstNew);
    switch (m_lastPlan) {
    case Plan::noChange:
        // Recording the version spares the next update the comparison of ids.
        m_lastRenderedVersion = in.logVersion;
        return;
    case Plan::fullRender:
        fullRender(in.logs);
        break;
    case Plan::append:
        // The front is trimmed before new lines are added. If the trim is refused nothing has been
        // altered yet, and everything is rendered from scratch; m_lastPlan is corrected to say so.
        if (trim > 0 && !trimLeadingEntries(trim)) {
            m_lastPlan = Plan::fullRender;
            fullRender(in.logs);
        } else {
            render(in.logs, firstNew);
        }
        break;
    }
    m_lastRenderedVersion = in.logVersion;

    // Follows the log if the reader was at the end before this update. The first render goes to
    // the end in any case, unless auto scroll is off or a certain entry was asked for.
    if (in.isAutoScrollEnabled && (wasAtBottom || !m_hasCompletedInitialRender) && !in.scrollToEntryId) {
        m_textView->scrollToBottom();
    }
    if (!m_hasCompletedInitialRender) {
        QPointer<UnifiedLogView> self(this);
        // Set one turn of the event loop later, so that scroll signals sent during the first
        // render still count as part of it in updateAutoScrollState().
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->m_hasCompletedInitialRender = true;
            }
        });
    }
}

// Compares by id and relies on entries leaving at the front and joining at the end. With A B C D
// rendered and C D E given, the last rendered entry D is found at index 1: trimCount is 4 - 2 = 2,
// firstNew is 2, and the plan is to append E after dropping A and B. If D is gone, nothing links
// the two lists and a full render is needed.
UnifiedLogView::Plan UnifiedLogView::planUpdate(const QList<LogEntry> &logs, qsizetype &trimCount,
                                                qsizetype &firstNew) const
{
    trimCount = 0;
    firstNew = 0;
    if (m_renderedEntryOrder.isEmpty()) {
        return logs.isEmpty() ? Plan::noChange : Plan::append;
    }
    if (logs.isEmpty()) {
        return Plan::fullRender;
    }
    const QUuid &last = m_renderedEntryOrder.last();
    qsizetype p = -1;
    // Searched from the end, where the last rendered entry normally sits, so the usual append
    // takes few steps even in a long log.
    for (qsizetype i = logs.size() - 1; i >= 0; --i) {
        if (logs[i].id == last) {
            p = i;
            break;
        }
    }
    if (p < 0) {
        return Plan::fullRender;
    }
    trimCount = std::max<qsizetype>(0, m_renderedEntryOrder.size() - (p + 1));
    firstNew = p + 1;
    const bool hasNew = firstNew < logs.size();
    // Same last entry, nothing added or trimmed: the lists are equal unless something differs
    // further up, which the sizes and then each id settle. This full comparison is not made when
    // there are new or trimmed entries.
    if (trimCount == 0 && !hasNew) {
        if (logs.size() != m_renderedEntryOrder.size()) {
            return Plan::fullRender;
        }
        for (qsizetype i = 0; i < logs.size(); ++i) {
            if (logs[i].id != m_renderedEntryOrder[i]) {
                return Plan::fullRender;
            }
        }
        return Plan::noChange;
    }
    return Plan::append;
}

// Each entry is one line in the text view, so the same count serves for both. The checks come
// before the first change: on false, the ids and lines are as they were and the caller can fall
// back to a full render.
bool UnifiedLogView::trimLeadingEntries(qsizetype count)
{
    if (count < 1) {
        return true;
    }
    if (m_renderedEntryOrder.size() < count || std::size_t(count) > m_textView->lineCount()) {
        return false;
    }
    for (qsizetype i = 0; i < count; ++i) {
        m_entrySeq.remove(m_renderedEntryOrder[i]);
    }
    m_renderedEntryOrder.remove(0, count);
    m_textView->removeLeadingLines(std::size_t(count));
    return true;
}

void UnifiedLogView::fullRender(const QList<LogEntry> &logs)
{
    m_textView->clear();
    m_entrySeq.clear();
    m_renderedEntryOrder.clear();
    render(logs, 0);
}

// Appends the entries starting at from, and leaves at once if there are none, as after an update
// that just trimmed the front. The caller must have removed outdated lines already.
void UnifiedLogView::render(const QList<LogEntry> &logs, qsizetype from)
{
    if (from >= logs.size()) {
        return;
    }
    // The lines of a followed buffer are shared with its other views, earlier ones included.
    StyledLogLines *shared = m_buffer ? &StyledLogLines::of(*m_buffer) : nullptr;
    const StyledLogLines::Style style = lineStyle();
    std::vector<LogTextView::Line> lines;
    lines.reserve(std::size_t(logs.size() - from));
    for (qsizetype i = from; i < logs.size(); ++i) {
        const LogTextView::Line *kept = shared ? shared->find(logs[i].id, style) : nullptr;
        if (kept == nullptr) {
            lines.push_back(makeLine(logs[i]));
            // The store receives a copy and clears the pattern mark there, so the line in this
            // view keeps its own mark.
            if (shared) {
                shared->keep(lines.back(), style);
            }
            continue;
        }
        LogTextView::Line &line = lines.emplace_back(*kept);
        // What belongs to this view: its patterns, and its own report of local addresses.
        line.pattern = patternMark(line.content);
        for (const QUrl &url : line.links) {
            if (isLocalServerAddress(url)) {
                reportLocalhost(url);
            }
        }
    }
    // The returned number belongs to the first appended line and the rest follow one by one, so
    // the loop must run over the same entries in the same order as the one above.
    std::uint64_t seq = m_textView->appendLines(std::move(lines));
    for (qsizetype i = from; i < logs.size(); ++i, ++seq) {
        m_entrySeq.insert(logs[i].id, seq);
        m_renderedEntryOrder.append(logs[i].id);
    }
}

// Must cover each colour makeLine() uses, or the store could hand out lines that look different.
// The order follows the fields of Style. Fonts and zoom are left out because makeLine() does not
// depend on them, so a change of zoom can reuse stored lines.
StyledLogLines::Style UnifiedLogView::lineStyle() const
{
    return {m_parser.palette(), m_stdoutColor.rgba(), m_stderrColor.rgba(), m_prefixColor.rgba(), m_linkColor.rgba()};
}

// Builds a line in a fixed order: clean the text, parse the colour codes into text and spans, cut
// the spans at links, then look for patterns. Links and patterns come after parsing because their
// positions refer to the text without colour codes.
LogTextView::Line UnifiedLogView::makeLine(const LogEntry &entry)
{
    LogTextView::Line line;
    line.id = entry.id;
    // Formatting local time is repeated only when the second differs from that of the previous
    // entry made, so a burst of output shares one prefix text.
    const qint64 second = entry.timestamp.toSecsSinceEpoch();
    if (second != m_prefixSecond) {
        m_prefixSecond = second;
        m_prefixTime = u'[' + entry.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ");
    }
    const bool error = entry.stream == LogEntry::StreamType::standardError;
    line.prefix = error ? m_prefixTime + QStringLiteral("[ERR] ") : m_prefixTime;
    line.prefixColor = m_prefixColor;
    const QColor base = error ? m_stderrColor : m_stdoutColor;
    ANSIParser::ColoredText colored = m_parser.parse(cleanContent(entry.content), toHex(base));
    line.content = std::move(colored.text);
    line.spans.reserve(std::size_t(colored.runs.size()));
    for (const ANSIParser::Run &run : colored.runs) {
        // The last value is the index into the line's links; -1 stands for no link.
        line.spans.push_back({int(run.start), int(run.length), Theme::toColor(run.color), run.bold, -1});
    }
    markLinks(line);
    line.pattern = patternMark(line.content);
    return line;
}

void UnifiedLogView::markLinks(LogTextView::Line &line)
{
    // Cheap test first: almost no log line holds an address.
    if (!line.content.contains(QStringLiteral("://")) &&
        !line.content.contains(QStringLiteral("www."), Qt::CaseInsensitive)) {
        return;
    }
    QRegularExpressionMatchIterator it = linkExpression().globalMatch(line.content);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int start = int(match.capturedStart());
        // The length shrinks when closing punctuation is cut off, and those characters keep the
        // look of the surrounding text.
        const int length = int(trimLinkEnd(match.capturedView()));
        QString text = line.content.mid(start, length);
        if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) {
            // The scheme goes into the address to open, while the displayed content stays as it
            // was.
            text.prepend(QStringLiteral("http://"));
        }
        const QUrl url(text, QUrl::TolerantMode);
        if (!url.isValid() || length == 0) {
            continue;
        }
        // Taken before the link is added, so it is the place the link gets in line.links and the
        // spans can refer to it.
        const int index = int(line.links.size());
        line.links.push_back(url);
        // Split the spans at the link's ends and paint the inside as a link.
        std::vector<LogTextView::Span> spans;
        spans.reserve(line.spans.size() + 2);
        for (const LogTextView::Span &span : line.spans) {
            const int a = span.start;
            const int b = span.start + span.length;
            // Limits the link to this span. For a span from 0 to 20 and a link from 5 to 13 this
            // gives the pieces 0-5, 5-13 and 13-20, the middle one in the link colour. A span
            // outside the link, say 20 to 30, gives la = lb = 20 and is kept whole. A link that
            // crosses several spans is painted in each of them and keeps their bold setting.
            const int la = std::clamp(start, a, b);
            const int lb = std::clamp(start + length, a, b);
            if (la > a) {
                spans.push_back({a, la - a, span.color, span.bold, span.link});
            }
            if (lb > la) {
                spans.push_back({la, lb - la, m_linkColor, span.bold, index});
            }
            if (b > lb) {
                spans.push_back({lb, b - lb, span.color, span.bold, span.link});
            }
        }
        line.spans = std::move(spans);
        if (isLocalServerAddress(url)) {
            reportLocalhost(url);
        }
    }
}

// Reports each local server once in the life of this view, even if the log is rendered again. The
// key comes from localServerKey(), or is the whole address if that gives none.
void UnifiedLogView::reportLocalhost(const QUrl &url)
{
    const QString key = localServerKey(url).value_or(url.toString());
    if (m_reportedLocalhostURLs.contains(key)) {
        return;
    }
    m_reportedLocalhostURLs.insert(key);
    QPointer<UnifiedLogView> self(this);
    // Runs after the current render has finished, and reads the callback at that moment, so the
    // one from the latest inputs is called.
    QTimer::singleShot(0, this, [self, url] {
        if (self && self->m_inputs.onLocalhostDetected) {
            self->m_inputs.onLocalhostDetected(url);
        }
    });
}

// Local addresses with a port go to the owner's callback and never to openLink; everything else is
// opened outside.
void UnifiedLogView::linkActivated(const QUrl &url)
{
    if (isLocalServerAddress(url)) {
        QPointer<UnifiedLogView> self(this);
        QTimer::singleShot(0, this, [self, url] {
            if (self && self->m_inputs.onLocalhostLinkClicked) {
                self->m_inputs.onLocalhostLinkClicked(url);
            }
        });
        return;
    }
    if (openLink) {
        openLink(url);
    }
}

void UnifiedLogView::scrollToBottom()
{
    m_textView->scrollToBottom();
    QPointer<UnifiedLogView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->m_textView->scrollToBottom();
        }
    });
}

void UnifiedLogView::revealEntry(const QUuid &id)
{
    const auto it = m_entrySeq.constFind(id);
    if (it == m_entrySeq.cend()) {
        return; // not rendered yet: the next update tries again
    }
    m_lastScrolledEntryId = id;
    const std::uint64_t seq = *it;
    // Into view, a little below the top edge so the line is not hidden against it.
    const QRect rect = m_textView->lineRect(seq);
    // A line that is already fully visible is not moved, so the reader keeps their place; it still
    // flashes below.
    if (!rect.isEmpty() && (rect.top() < 0 || rect.bottom() > m_textView->viewport()->height())) {
        m_textView->scrollToLine(seq);
        QScrollBar *bar = m_textView->verticalScrollBar();
        bar->setValue(bar->value() - m_textView->lineHeight() * 2);
    }
    m_textView->flashLine(seq, revealHoldMs, revealFadeMs);
    if (m_inputs.onScrollComplete) {
        m_inputs.onScrollComplete();
    }
}

// Tells the owner when the view leaves or reaches the end of the log, not on every scroll step.
void UnifiedLogView::updateAutoScrollState()
{
    const bool attached = m_textView->isAtBottom();
    // Until the first render is complete, being away from the end comes from the lines being
    // filled in rather than from the reader, so it is not reported.
    if (!attached && !m_hasCompletedInitialRender) {
        return;
    }
    if (attached == m_lastNotifiedAttached) {
        return;
    }
    m_lastNotifiedAttached = attached;
    QPointer<UnifiedLogView> self(this);
    QTimer::singleShot(0, this, [self, attached] {
        if (self && self->m_inputs.onAutoScrollStateChanged) {
            self->m_inputs.onAutoScrollStateChanged(attached);
        }
    });
}

// Gives an empty rectangle for an entry that is not rendered, whether it has yet to be drawn or
// was trimmed away.
QRect UnifiedLogView::entryRect(const QUuid &id) const
{
    const auto it = m_entrySeq.constFind(id);
    return it == m_entrySeq.cend() ? QRect() : m_textView->lineRect(*it);
}

QRect UnifiedLogView::entryContentRect(const QUuid &id, int start, int length) const
{
    const auto it = m_entrySeq.constFind(id);
    return it == m_entrySeq.cend() ? QRect() : m_textView->contentRect(*it, start, length);
}

} // namespace bramblet
