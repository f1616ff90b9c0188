#pragma once

// The status bar's agents nobody has used for over an hour: "3 unused" with the memory they hold
// together, present only while there are any. A click opens a popover that lists them with their
// memory and a Stop button each, stops them all, and holds the switch that has the idle sweep stop
// them after the set number of hours. Stopping suspends the session: its process ends, and it
// resumes the same conversation when opened again.

#include "agents/IdleAgentSweep.h"

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;
class QScrollArea;

namespace bramblet {

class AppState;
class Theme;
class ThemedLabel;
class UnusedAgentsPopover;

class UnusedAgentsWidget : public QWidget {
    Q_OBJECT

public:
    UnusedAgentsWidget(AppState &state, Theme &theme, QWidget *parent = nullptr);
    ~UnusedAgentsWidget() override;

    // The agents counted now, and the texts drawn.
    const QList<UnusedAgent> &agents() const { return m_agents; }
    QString countText() const;
    QString memoryText() const;
    UnusedAgentsPopover *popover() const;
    void togglePopover();

    QSize sizeHint() const override;

signals:
    // The list went from empty to not or back: the status bar shows or hides the widget.
    void presenceChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void recompute();

    AppState &m_state;
    Theme &m_theme;
    QList<UnusedAgent> m_agents;
    QPointer<UnusedAgentsPopover> m_popover;
};

// The list behind the widget's click. Each time it opens it asks for a fresh list.
class UnusedAgentsPopover : public QFrame {
    Q_OBJECT

public:
    UnusedAgentsPopover(AppState &state, Theme &theme, QWidget *parent = nullptr, std::function<QDateTime()> now = {});

    const QList<UnusedAgent> &agents() const { return m_agents; }
    QList<QPushButton *> stopButtons() const { return m_stopButtons; }
    QPushButton *stopAllButton() const { return m_stopAll; }
    QCheckBox *autoStop() const { return m_autoStop; }
    // The switch's wrapping text beside the box.
    ThemedLabel *autoStopText() const { return m_autoStopLabel; }
    QScrollArea *list() const { return m_scroll; }
    // The row's second line: "shop · last used 2h ago".
    static QString detailText(const UnusedAgent &agent, const QDateTime &now);

    static constexpr int width = 400;
    static constexpr int maxListHeight = 300;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();

    AppState &m_state;
    Theme &m_theme;
    std::function<QDateTime()> m_now;
    QList<UnusedAgent> m_agents;
    QScrollArea *m_scroll;
    QWidget *m_rows = nullptr;
    QList<QPushButton *> m_stopButtons;
    QCheckBox *m_autoStop;
    ThemedLabel *m_autoStopLabel;
    QPushButton *m_stopAll;
};

} // namespace bramblet
