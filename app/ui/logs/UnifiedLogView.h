#pragma once

#include "model/LogPatternResolver.h"
#include "model/TerminalFontSettings.h"
#include "model/ThemeColors.h"
#include "processes/ANSIParser.h"
#include "processes/LogEntry.h"
#include "ui/FindBar.h"
#include "ui/logs/LogTextView.h"
#include "ui/logs/StyledLogLines.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace bramblet {

class LayoutEnvironment;
class LogBuffer;
class Theme;

// What the host of a unified log view passes at every change.
struct UnifiedLogViewInputs {
    QList<LogEntry> logs;
    std::uint64_t logVersion = 0;
    bool isAutoScrollEnabled = true;
    std::optional<QUuid> scrollToEntryId;
    std::function<void()> onScrollComplete;
    std::function<void(const QString &)> onAddPatternFromSelection;
    double zoomLevel = 1;
    TerminalFontSettings terminalFont;
    std::function<void(bool)> onAutoScrollStateChanged;
    std::optional<QUuid> scrollToBottomTrigger;
    std::function<void(const QUrl &)> onLocalhostDetected;
    std::function<void(const QUrl &)> onLocalhostLinkClicked;
    // Read from the layout environment when the view has one.
    bool isSplitDragging = false;
    bool isLayoutActive = true;
};

// The captured output of one service in its pane: the entries of its log buffer, standard output
// and standard error interleaved, each line led by its time and, for standard error, "[ERR] ".
// The host hands in the buffer's entries and version with its follow mode, zoom and font through
// update(); the view works out what changed by entry identifiers and only appends the new lines
// and drops the ones the bounded buffer let go. It rebuilds everything only after a change of
// zoom, font or theme, or when the entries no longer continue what it shows. The lines it styles
// for a followed buffer are kept beside the buffer (StyledLogLines): another view of the same log,
// or a pane built again when its view is switched back to, takes them instead of parsing again.
//
// Around the text it colours escape sequences with the theme's terminal colours, marks links and
// reports each local development-server address once, reveals an entry on request with a short
// highlight, follows the end while asked to and tells the host when the user scrolls away from the
// bottom or back. A filter text narrows the lines shown; log patterns tint the lines they match.
class UnifiedLogView : public QWidget, public FindHost {
    Q_OBJECT

public:
    using Inputs = UnifiedLogViewInputs;

    // What the view did with an update's entries.
    enum class Plan { noChange, fullRender, append };

    // The theme must outlive the view.
    explicit UnifiedLogView(Theme &theme, QWidget *parent = nullptr);
    ~UnifiedLogView() override;

    void update(const Inputs &inputs);
    // Follows a buffer: every change of it runs update() with `base` and the buffer's entries.
    void followBuffer(LogBuffer *buffer, Inputs base = {});
    // Split dragging and layout activity come from here when set, and changes run update() again.
    void setLayoutEnvironment(LayoutEnvironment *environment);

    // Lines whose text holds `text` (any case) are shown; empty shows all.
    void setFilterText(const QString &text);

    // The find bar over the log's top trailing corner: what is typed there narrows the log to the
    // lines holding it, counts its occurrences and steps through them. Closing shows every line.
    void showFind() override;
    void findNext() override;
    void findPrevious() override;
    void closeFind();
    FindBar *findBar() const { return m_findBar; }
    bool isFindShown() const;
    // Lines that a pattern matches are tinted in its severity's colour; none clears the tints.
    void setPatternResolver(std::optional<LogPatternResolver> resolver);
    // Forgets the local addresses already reported, so they are reported again.
    void resetLocalhostDetection() { m_reportedLocalhostURLs.clear(); }
    // How links that are not local server addresses are opened (the desktop's handler by default).
    std::function<void(const QUrl &)> openLink;
    // How long a revealed entry stays highlighted and how long it fades.
    int revealHoldMs = 2000;
    int revealFadeMs = 500;

    LogTextView *textView() const { return m_textView; }
    Plan lastPlan() const { return m_lastPlan; }
    std::optional<std::uint64_t> lastRenderedVersion() const { return m_lastRenderedVersion; }
    const QList<QUuid> &renderedEntryOrder() const { return m_renderedEntryOrder; }
    bool hasCompletedInitialRender() const { return m_hasCompletedInitialRender; }
    // Where an entry's line is drawn in the text view's viewport, when it is shown.
    QRect entryRect(const QUuid &id) const;
    // Where a piece of an entry's content (as shown, escapes removed) is drawn on its first row.
    QRect entryContentRect(const QUuid &id, int start, int length) const;
    // The time prefix of an entry as shown.
    static QString prefixFor(const LogEntry &entry);

    // The fonts of a setting and zoom: regular and bold at size x zoom, the time prefix at eleven
    // twelfths of that; a family that does not exist gives the system's fixed-pitch font.
    static LogTextView::Fonts fontsFor(const TerminalFontSettings &setting, double zoom);
    // An http(s) address on this computer's loopback with an explicit port.
    static bool isLocalServerAddress(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Plan planUpdate(const QList<LogEntry> &logs, qsizetype &trimCount, qsizetype &firstNew) const;
    bool trimLeadingEntries(qsizetype count);
    void fullRender(const QList<LogEntry> &logs);
    void render(const QList<LogEntry> &logs, qsizetype from);
    LogTextView::Line makeLine(const LogEntry &entry);
    StyledLogLines::Style lineStyle() const;
    std::optional<LogTextView::PatternMark> patternMark(const QString &content) const;
    void markLinks(LogTextView::Line &line);
    void reportLocalhost(const QUrl &url);
    void updateAutoScrollState();
    void scrollToBottom();
    void revealEntry(const QUuid &id);
    void applyThemeColors();
    void linkActivated(const QUrl &url);
    void rerun();

    Theme &m_theme;
    LogTextView *m_textView;
    FindBar *m_findBar;
    QPointer<LayoutEnvironment> m_environment;
    QPointer<LogBuffer> m_buffer;
    QMetaObject::Connection m_bufferConnection;
    Inputs m_inputs;

    // Rendering state.
    std::optional<std::uint64_t> m_lastRenderedVersion;
    double m_lastZoomLevel = 1.0;
    TerminalFontSettings m_lastTerminalFont;
    std::optional<ThemeColors> m_lastColors;
    QHash<QUuid, std::uint64_t> m_entrySeq;
    QList<QUuid> m_renderedEntryOrder;
    std::optional<QUuid> m_lastScrolledEntryId;
    QSet<QString> m_reportedLocalhostURLs;
    std::optional<QUuid> m_lastScrollToBottomTrigger;
    bool m_lastNotifiedAttached = true;
    bool m_hasCompletedInitialRender = false;
    bool m_lastSplitDragging = false;
    bool m_lastLayoutActive = true;
    Plan m_lastPlan = Plan::noChange;

    std::optional<LogPatternResolver> m_patterns;
    ANSIParser m_parser;
    QColor m_stdoutColor;
    QColor m_stderrColor;
    QColor m_prefixColor;
    QColor m_linkColor;
    // Prefixes are the same for every line of one second: made once per second.
    qint64 m_prefixSecond = -1;
    QString m_prefixTime;
};

} // namespace bramblet
