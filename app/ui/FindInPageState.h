#pragma once

// The find bar's model: what the person typed and what the page answered. Typing is debounced
// (250 ms, never the same text twice in a row) before a search goes out through `onFind`.
//
// Answers arrive asynchronously, so every request carries a generation and an answer counts only
// for the latest one: an answer to a search sent before the bar was closed, or before a newer
// search or move, is dropped instead of showing "1 of 5" in a bar that is empty again.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace bramblet {

class FindInPageState : public QObject {
    Q_OBJECT
public:
    // Posted by the shortcuts for one browser session ("sessionId" in the user info).
    static constexpr const char *toggleRequestedName = "dev.bramblet.findInPageToggleRequested";
    static constexpr const char *focusURLBarRequestedName = "dev.bramblet.focusURLBarRequested";

    explicit FindInPageState(QObject *parent = nullptr);
    ~FindInPageState() override;

    bool isVisible() const { return m_visible; }
    const QString &searchText() const { return m_searchText; }
    int currentIndex() const { return m_currentIndex; }
    int totalCount() const { return m_totalCount; }
    quint64 generation() const { return m_generation; }

    // Set by the owner; each request carries the generation its answer must name.
    std::function<void(const QString &text, quint64 generation)> onFind;
    std::function<void(quint64 generation)> onNext;
    std::function<void(quint64 generation)> onPrevious;
    std::function<void()> onClear;

    void show();
    // Hides the bar, empties the text and counts, clears the highlights; pending answers are void.
    void close();
    void setSearchText(const QString &text);
    void next();
    void previous();

    // An answer of the page for the request of `generation`; false when it came too late.
    bool reportResult(quint64 generation, int currentIndex, int totalCount);

    // "1 of 5", "No matches", or nothing.
    QString counterText() const;

    void setDebounceIntervalForTesting(int ms);

signals:
    void changed();

private:
    void sendSearch();

    bool m_visible = false;
    QString m_searchText;
    int m_currentIndex = -1;
    int m_totalCount = 0;
    quint64 m_generation = 0;
    std::optional<QString> m_lastSent;
    QTimer *m_debounce = nullptr;
};

} // namespace bramblet
