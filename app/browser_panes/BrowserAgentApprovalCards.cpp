/*
 * Draws the waiting browser requests as a stack of cards and carries a button press back to the
 * approvals gate. The overlay listens for pendingChanged, drops its cards and builds new ones from
 * the front of the pending list, then sizes itself around them at the window's top. A card takes
 * its wording, icon and choice of buttons from static functions of the request and keeps its own
 * copy of it. A press goes through the card's callback to decide(); the card does not remove
 * itself but stays until the next rebuild.
 */
#include "browser_panes/BrowserAgentApprovalCards.h"

#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// "Agent name ↗": the agent's name in the accent colour with an arrow after it, no body.
class ApprovalAgentLink : public QPushButton {
public:
    ApprovalAgentLink(Theme &theme, QWidget *parent)
        : QPushButton(parent)
        , m_theme(theme)
    {
        // The accent colour is read while painting, so a theme change needs no more than a
        // repaint.
        theme.follow(this, [this] { update(); });
    }

    QSize sizeHint() const override
    {
        // Must match what paintEvent draws: a text 100 pixels wide gives 100 + 4 + 11 = 115. The
        // height never falls below the arrow's.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + arrowGap + arrowSize, std::max(metrics.height(), arrowSize)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(m_theme.accent());
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        const QPixmap arrow =
            SymbolIcon::pixmap(QStringLiteral("arrow.up.forward"), arrowSize, m_theme.accent(), devicePixelRatioF());
        painter.drawPixmap(QPoint(textWidth + arrowGap, (height() - arrowSize) / 2), arrow);
    }

private:
    static constexpr int arrowSize = 11;
    static constexpr int arrowGap = 4;
    Theme &m_theme;
};

} // namespace

namespace {

constexpr int cardPadding = 12;
constexpr int detailLines = 6;

// Works on a copy, so the widget's family and style stay and only size and weight change.
QFont sizedFont(const QFont &base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace

BrowserAgentApprovalCard::BrowserAgentApprovalCard(Theme &theme, const Request &request,
                                                   std::function<void(Decision)> onDecision, GoToAgent goToAgent,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_request(request)
{
    setObjectName(QStringLiteral("browserApprovalCard"));
    // The shadow falls outside the card's own rectangle, mostly downwards because of the offset;
    // the overlay's margins and spacing leave it space.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 89));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setContentsMargins(0, 1, 0, 0);
    icon->setPixmap(
        SymbolIcon::pixmap(iconName(request), SymbolIcon::sideForPointSize(15), theme.accent(), devicePixelRatioF()));
    top->addWidget(icon, 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *headline = new ThemedLabel(
        theme, request.summary(), sizedFont(font(), 13, QFont::Medium), [](const Theme &t) { return t.textStrong(); },
        this);
    headline->setObjectName(QStringLiteral("browserApprovalHeadline"));
    headline->setWordWrap(true);
    text->addWidget(headline);
    // The link already names the project, so the plain project line appears only without an agent
    // session. With neither, both pointers stay null, and callers of agentLink() and projectLine()
    // must expect that.
    if (request.agentSessionId) {
        m_agentLink = new ApprovalAgentLink(theme, this);
        m_agentLink->setObjectName(QStringLiteral("browserApprovalAgent"));
        m_agentLink->setCursor(Qt::PointingHandCursor);
        m_agentLink->setToolTip(QStringLiteral("Go to this agent"));
        const QFont linkFont = sizedFont(font(), 11);
        m_agentLink->setFont(linkFont);
        // The cut is made in the middle because the title opens with the session and ends with the
        // project: a long one keeps the start of the first and the end of the second.
        m_agentLink->setText(QFontMetrics(linkFont).elidedText(agentLinkTitle(request), Qt::ElideMiddle, 360));
        // Keeps the link at its size hint, so the clickable area ends at the arrow instead of
        // filling the row.
        m_agentLink->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Reads the card's own copy of the request, which outlives the constructor's reference.
        // The session id was checked above and m_request is not changed afterwards, so
        // dereferencing it here holds.
        connect(m_agentLink, &QPushButton::clicked, this, [this, goToAgent = std::move(goToAgent)] {
            if (goToAgent) {
                goToAgent(*m_request.agentSessionId, m_request.projectId);
            }
        });
        text->addWidget(m_agentLink, 0, Qt::AlignLeft);
    } else if (request.projectName) {
        m_projectLine = new ThemedLabel(
            theme, *request.projectName, sizedFont(font(), 11), [](const Theme &t) { return t.textTertiary(); }, this);
        text->addWidget(m_projectLine);
    }
    QFont detailFont = showsDetailAsCode(request) ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font();
    detailFont.setPointSizeF(11);
    m_detail = new ThemedLabel(
        theme, request.detail, detailFont, [](const Theme &t) { return t.textSecondary(); }, this);
    m_detail->setObjectName(QStringLiteral("browserApprovalDetail"));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Limits how far a long script can stretch the card: at a line spacing of 15 pixels the detail
    // stops at 90.
    m_detail->setMaximumHeight(QFontMetrics(detailFont).lineSpacing() * detailLines);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detail->setContentsMargins(0, 2, 0, 0);
    // A hidden label takes no space in the layout, so a request without detail leaves no gap above
    // the buttons.
    m_detail->setVisible(!request.detail.isEmpty());
    text->addWidget(m_detail);
    top->addLayout(text, 1);
    column->addLayout(top);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    // Every button's handler keeps its own copy of onDecision, which is why it is copied here and
    // not moved as goToAgent is.
    for (const Decision decision : decisionChoices(request)) {
        // The kit's button: "Allow Once" in the filled accent look.
        QPushButton *button = SettingsButtonStyle::makeButton(theme, decisionTitle(decision, request),
                                                              decision == Decision::allowOnce, false, this);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [onDecision, decision] {
            if (onDecision) {
                onDecision(decision);
            }
        });
        m_buttons.append(button);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
}

QList<BrowserAgentApprovalCard::Decision> BrowserAgentApprovalCard::decisionChoices(const Request &request)
{
    // The order here is the order on screen, left to right. A request with a project gets four
    // buttons, one without gets three, as there is nothing to attach a lasting permission to.
    QList<Decision> choices{Decision::deny};
    if (request.projectId) {
        choices.append(Decision::allowForProject);
    }
    choices.append({Decision::allowForSession, Decision::allowOnce});
    return choices;
}

QString BrowserAgentApprovalCard::decisionTitle(Decision decision, const Request &request)
{
    switch (decision) {
    case Decision::deny:
        return QStringLiteral("Deny");
    case Decision::allowForProject:
        // The button is offered on the project's id, but its title needs the name; an id without a
        // name reads "Always allow in project".
        return QStringLiteral("Always allow in ") + request.projectName.value_or(QStringLiteral("project"));
    case Decision::allowForSession:
        return QStringLiteral("Allow for this session");
    case Decision::allowOnce:
        // Leaves the switch for the return below, which also gives the function a result after the
        // last case.
        break;
    }
    return request.isRecording ? QStringLiteral("Allow for this recording") : QStringLiteral("Allow once");
}

QString BrowserAgentApprovalCard::agentLinkTitle(const Request &request)
{
    // A session "Fix login" in project "Shop" gives "Fix login · Shop". If one part is absent the
    // other stands alone without a separator.
    QStringList parts;
    if (request.agentSessionTitle) {
        parts.append(*request.agentSessionTitle);
    }
    if (request.projectName) {
        parts.append(*request.projectName);
    }
    return parts.isEmpty() ? QStringLiteral("Go to agent") : parts.join(QStringLiteral(" \u00B7 "));
}

QString BrowserAgentApprovalCard::iconName(const Request &request)
{
    // Recording wins over the groups, whatever they contain.
    if (request.isRecording) {
        return QStringLiteral("record.circle");
    }
    // Only the first group picks the icon: interact followed by script shows the pointer. An empty
    // list counts as navigate, which also keeps first() from being called on it.
    switch (request.groups.isEmpty() ? BrowserAgentApprovals::ActionGroup::navigate : request.groups.first()) {
    case BrowserAgentApprovals::ActionGroup::navigate:
        return QStringLiteral("safari");
    case BrowserAgentApprovals::ActionGroup::interact:
        return QStringLiteral("cursorarrow.click");
    case BrowserAgentApprovals::ActionGroup::script:
        break;
    }
    return QStringLiteral("curlybraces");
}

bool BrowserAgentApprovalCard::showsDetailAsCode(const Request &request)
{
    // Compares the whole list, so script together with interact is shown in the normal face, as is
    // an empty list.
    return !request.isRecording && request.groups == QList{BrowserAgentApprovals::ActionGroup::script};
}

void BrowserAgentApprovalCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel pen on whole pixels: a card 300 wide is outlined
    // from 0.5 to 299.5, which keeps the line sharp and inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, m_theme.popover());
    painter.setPen(QPen(m_theme.popoverBorder(), 1));
    painter.drawPath(shape);
}

// ---- overlay ----------------------------------------------------------------------------------

BrowserAgentApprovalOverlay::BrowserAgentApprovalOverlay(Theme &theme, BrowserAgentApprovals &approvals,
                                                         BrowserAgentApprovalCard::GoToAgent goToAgent, QWidget *window)
    : QWidget(window)
    , m_theme(theme)
    , m_approvals(&approvals)
    , m_goToAgent(std::move(goToAgent))
{
    setObjectName(QStringLiteral("browserApprovalOverlay"));
    m_column = new QVBoxLayout(this);
    // Room for the cards' shadows.
    m_column->setContentsMargins(8, 0, 8, 16);
    m_column->setSpacing(8);
    QFont small = font();
    small.setPointSizeF(11);
    m_more = new ThemedLabel(
        theme, QString(), small, [](const Theme &t) { return t.textSecondary(); }, this);
    m_more->setObjectName(QStringLiteral("browserApprovalMore"));
    m_more->setAlignment(Qt::AlignHCenter);
    // Added before there are any cards; rebuild() inserts those at index 0, 1 and 2, so this label
    // stays below them.
    m_column->addWidget(m_more);
    connect(&approvals, &BrowserAgentApprovals::pendingChanged, this, &BrowserAgentApprovalOverlay::rebuild);
    theme.follow(this, [this] { rebuild(); });
    // The overlay is not in the window's layout, so it has to watch the window's resizes itself to
    // stay centred.
    if (window) {
        window->installEventFilter(this);
    }
}

QString BrowserAgentApprovalOverlay::moreText() const
{
    // Asks for visibility relative to the overlay: the answer is then right even while the overlay
    // or its window is hidden.
    return m_more->isVisibleTo(this) ? m_more->text() : QString();
}

void BrowserAgentApprovalOverlay::rebuild()
{
    for (BrowserAgentApprovalCard *card : std::as_const(m_cards)) {
        // A card may be answering: it goes once its click has returned.
        card->hide();
        // Deletion waits for the event loop; the hide() before it already takes the card out of
        // the layout's reckoning.
        card->deleteLater();
    }
    m_cards.clear();
    // Once the gate is gone the list is empty, and place() then hides the overlay.
    const QList<BrowserAgentApprovals::Request> pending =
        m_approvals ? m_approvals->pending() : QList<BrowserAgentApprovals::Request>();
    for (qsizetype i = 0; i < std::min<qsizetype>(shownCards, pending.size()); ++i) {
        const BrowserAgentApprovals::Request request = pending.at(i);
        // The handler holds a guarded pointer and its own copy of the request, so it depends
        // neither on the gate's lifetime nor on the list built here.
        QPointer<BrowserAgentApprovals> approvals = m_approvals;
        auto *card = new BrowserAgentApprovalCard(
            m_theme, request,
            [approvals, request](BrowserAgentApprovals::Decision decision) {
                if (approvals) {
                    approvals->decide(request, decision);
                }
            },
            m_goToAgent, this);
        m_column->insertWidget(int(i), card);
        m_cards.append(card);
    }
    // Five waiting requests give 2, and the label says so; two give -1, which clears and hides it
    // like 0 does.
    const qsizetype more = pending.size() - shownCards;
    m_more->setText(more > 0 ? QStringLiteral("%1 more requests waiting").arg(more) : QString());
    m_more->setVisible(more > 0);
    // Comes last because place() looks at m_cards to decide between hiding and showing.
    place();
}

void BrowserAgentApprovalOverlay::place()
{
    QWidget *window = parentWidget();
    if (m_cards.isEmpty() || window == nullptr) {
        hide();
        return;
    }
    // The 16 is the overlay's own side margins, 8 each, so the cards themselves reach at most 460.
    // In a window 1000 wide the result is 476; at 400 it is 384, leaving cards of 368 with 16 free
    // on either side.
    const int width = std::min(maximumWidth + 16, window->width() - 32 + 16);
    // Brings the layout up to date before it is asked for a height.
    layout()->activate();
    // Wrapped text makes the height depend on the width. heightForWidth() is -1 when nothing in
    // the layout wraps, and the size hint serves then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, topSpace, width, height);
    show();
    // Puts the overlay above its siblings in the window, including those created after it.
    raise();
}

bool BrowserAgentApprovalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is only observed; passing the event on lets the window handle it as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
