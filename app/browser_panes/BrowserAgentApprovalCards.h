#pragma once

// The cards that ask the user about an agent's browser request: one overlay for the whole window,
// at its top, showing the three oldest waiting requests and how many more wait. A card shows what
// the agent wants, which agent (a link to it) and the detail, and turns a button press into the
// gate's decision. The overlay takes only the place of its cards, so the window under it stays
// usable.

#include "browser/BrowserAgentApprovals.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class Theme;

class BrowserAgentApprovalCard : public QWidget {
    Q_OBJECT
public:
    using Request = BrowserAgentApprovals::Request;
    using Decision = BrowserAgentApprovals::Decision;
    // Shows the agent's session; the card stays.
    using GoToAgent = std::function<void(const QUuid &agentSessionId, const std::optional<QUuid> &projectId)>;

    BrowserAgentApprovalCard(Theme &theme, const Request &request, std::function<void(Decision)> onDecision,
                             GoToAgent goToAgent, QWidget *parent = nullptr);

    // The decisions offered, in button order: deny, always in the project (only with a
    // project), for the session, once.
    static QList<Decision> decisionChoices(const Request &request);
    static QString decisionTitle(Decision decision, const Request &request);
    static QString agentLinkTitle(const Request &request);
    static QString iconName(const Request &request);
    // The detail in the monospaced face: a script and nothing else.
    static bool showsDetailAsCode(const Request &request);

    const Request &request() const { return m_request; }
    QList<QPushButton *> buttons() const { return m_buttons; }
    QPushButton *agentLink() const { return m_agentLink; }
    QLabel *projectLine() const { return m_projectLine; }
    QLabel *detail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    Request m_request;
    QList<QPushButton *> m_buttons;
    QPushButton *m_agentLink = nullptr;
    QLabel *m_projectLine = nullptr;
    QLabel *m_detail = nullptr;
};

class BrowserAgentApprovalOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownCards = 3;
    static constexpr int maximumWidth = 460;
    static constexpr int topSpace = 84;

    BrowserAgentApprovalOverlay(Theme &theme, BrowserAgentApprovals &approvals,
                                BrowserAgentApprovalCard::GoToAgent goToAgent, QWidget *window);

    QList<BrowserAgentApprovalCard *> cards() const { return m_cards; }
    // "N more requests waiting"; empty while three or fewer wait.
    QString moreText() const;
    // Centred at the window's top, as wide as the cards may be; hidden with nothing to show.
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();

    Theme &m_theme;
    QPointer<BrowserAgentApprovals> m_approvals;
    BrowserAgentApprovalCard::GoToAgent m_goToAgent;
    QVBoxLayout *m_column = nullptr;
    QList<BrowserAgentApprovalCard *> m_cards;
    QLabel *m_more = nullptr;
};

} // namespace bramblet
