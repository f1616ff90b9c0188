/*
 * Builds a plain header, banners, covers and a scroll button for an agent pane out of general
 * interface widgets and a few small painted classes. The banner and cover functions pick text,
 * colour and buttons by enum value and leave the arrangement to a shared row helper or card class.
 * Their texts are read once, when the widget is built, while the header's title follows the pane's
 * change signal. Button actions aimed at the pane go through a QPointer and do nothing once it is
 * gone.
 */
#include "agent_panes/AgentPaneStandIns.h"

#include "agent_terminals/AgentTerminalManager.h"
#include "agents/SessionStore.h"
#include "layout/PaneContext.h"
#include "layout/PaneDragData.h"
#include "layout/PaneHeaderBar.h"
#include "ui/HoverButton.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace bramblet::agentpanes {

namespace {

// A text button of a banner: the label in the accent, underlined while hovered.
class BannerTextButton : public HoverButton {
public:
    BannerTextButton(Theme &theme, const QString &title, std::function<void()> action, QWidget *parent)
        : HoverButton(parent)
        , m_theme(theme)
    {
        setText(title);
        // The title doubles as the object name, so a button can be found by its text.
        setObjectName(title);
        setCursor(Qt::PointingHandCursor);
        setFont(systemFont(11, QFont::Medium));
        // The button is the context, so the connection ends with it. The action must not be empty,
        // because calling an empty std::function throws.
        connect(this, &QAbstractButton::clicked, this, std::move(action));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Twelve pixels beyond the text leave six on each side, as the text is drawn centred: a
        // label 40 pixels wide asks for 52 by 22.
        return {metrics.horizontalAdvance(text()) + 12, 22};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The underline goes on a copy, so hovering leaves the widget's own font, which sizeHint
        // measures, unchanged and the layout does not move.
        QFont f = font();
        f.setUnderline(isHovered());
        p.setFont(f);
        p.setPen(m_theme.accent());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Theme &m_theme;
};

// A small icon-only button (a banner's close, the scroll-to-bottom button).
class RoundIconButton : public HoverButton {
public:
    RoundIconButton(Theme &theme, const QString &symbol, int side, bool filled, QWidget *parent)
        : HoverButton(parent)
        , m_theme(theme)
        , m_symbol(symbol)
        , m_side(side)
        , m_filled(filled)
    {
        setObjectName(symbol);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(side, side);
    }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side keeps the one pixel border whole: with a side of 28 the
        // outline runs from 0.5 to 27.5, and its pen covers 0 to 28.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A filled button shows its circle all the time and hovering only changes the fill; an
        // unfilled one shows nothing but its symbol until hovered.
        if (m_filled) {
            p.setPen(QPen(m_theme.popoverBorder(), 1));
            p.setBrush(isHovered() ? m_theme.hover() : m_theme.popover());
            p.drawEllipse(r);
        } else if (isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_theme.hover());
            p.drawRoundedRect(r, 4, 4);
        }
        // The symbol takes half the side and is centred: a side of 20 gives a symbol of 10 at
        // offset 5, a side of 28 one of 14 at offset 7.
        const qreal icon = m_side * 0.5;
        SymbolIcon::paint(p, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), m_symbol,
                          m_theme.textSecondary());
    }

private:
    Theme &m_theme;
    QString m_symbol;
    int m_side;
    bool m_filled;
};

// The background of a banner. The tint is a colour fixed at creation, while the pane colour is
// read from the theme on every paint.
class BannerRow : public QWidget {
public:
    BannerRow(Theme &theme, const QColor &tint, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_tint(tint)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The pane colour goes down first, so the faint tint mixes with it and not with whatever
        // was behind the row.
        p.fillRect(rect(), m_theme.pane());
        p.fillRect(rect(), withOpacity(m_tint, 0.08));
    }

private:
    Theme &m_theme;
    QColor m_tint;
};

// Lays out a banner from left to right: symbol, message, text buttons in the order of the list,
// then the close button. The row becomes the parent of them all, so deleting it removes the whole
// banner.
QWidget *bannerRow(AgentPaneView &pane, const QString &symbol, const QColor &tint, const QString &message,
                   const QList<std::pair<QString, std::function<void()>>> &buttons, std::function<void()> dismiss,
                   QWidget *parent)
{
    Theme &theme = pane.context().theme;
    auto *row = new BannerRow(theme, tint, parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 6, 6);
    layout->setSpacing(8);
    layout->addWidget(new SymbolView(
        theme, symbol, 13, [tint](const Theme &) { return tint; }, row));
    auto *label = new ThemedLabel(
        theme, message, themeFont(ThemeFont::caption), [](const Theme &t) { return t.text(); }, row);
    // Wrapping together with the stretch factor below lets the message take the spare width and
    // grow downwards when it is long, while the buttons keep their place at the right.
    label->setWrapping(true);
    layout->addWidget(label, 1);
    for (const auto &[title, action] : buttons)
        layout->addWidget(new BannerTextButton(theme, title, action, row));
    // An empty `dismiss` means the banner cannot be closed, and the button is left out.
    if (dismiss) {
        auto *close = new RoundIconButton(theme, QStringLiteral("xmark"), 20, false, row);
        QObject::connect(close, &QAbstractButton::clicked, row, std::move(dismiss));
        layout->addWidget(close);
    }
    return row;
}

// Calls an operation of the pane while it still exists.
std::function<void()> onPane(AgentPaneView &pane, std::function<void(AgentPaneView &)> body)
{
    QPointer<AgentPaneView> guarded(&pane);
    return [guarded, body = std::move(body)] {
        if (guarded)
            body(*guarded);
    };
}

// A centred card over the terminal, on a veil of the pane colour.
class CoverCard : public QWidget {
public:
    CoverCard(Theme &theme, bool veiled, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_veiled(veiled)
    {
        auto *outer = new QVBoxLayout(this);
        // Equal stretches above and below, and left and right in the inner row, keep the card at
        // the centre whatever size the cover is given.
        outer->addStretch(1);
        auto *middle = new QHBoxLayout();
        middle->addStretch(1);
        // The card has to be a direct child of the cover, because the cover paints the frame from
        // the card's geometry, which is in its parent's coordinates.
        card = new QWidget(this);
        middle->addWidget(card);
        middle->addStretch(1);
        outer->addLayout(middle);
        outer->addStretch(1);
        column = new QVBoxLayout(card);
        column->setContentsMargins(18, 14, 18, 14);
        column->setSpacing(8);
        column->setAlignment(Qt::AlignHCenter);
    }
    // Open to the code that fills the cover: new widgets take `card` as parent and are added to
    // `column`.
    QWidget *card;
    QVBoxLayout *column;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_veiled)
            p.fillRect(rect(), withOpacity(m_theme.pane(), 0.72));
        // The card itself draws nothing; its frame is painted here, on the cover, and the card's
        // children then appear over it.
        paintRoundedFrame(p, QRectF(card->geometry()), 10, m_theme.popover(), m_theme.popoverBorder());
    }

private:
    Theme &m_theme;
    bool m_veiled;
};

} // namespace

QWidget *makeStandInHeader(AgentPaneView &pane, QWidget *parent)
{
    PaneContext &context = pane.context();
    Theme &theme = context.theme;
    auto *bar = new PaneHeaderBar(context, parent);
    bar->setObjectName(QStringLiteral("agentPaneHeader"));
    bar->setFixedHeight(AgentPaneView::kHeaderHeight);
    bar->setEnvironment(pane.environment());
    // The bar is given the panel's id once, here; the change handler below renews only the title
    // and the environment.
    bar->setPanel(pane.panelNode().id);
    QHBoxLayout *row = bar->row();
    row->setSpacing(8);
    row->addWidget(new SymbolView(
        theme, QStringLiteral("terminal"), 13, [](const Theme &t) { return t.textSecondary(); }, bar));
    auto *title = new ThemedLabel(
        theme, pane.displayName(), themeFont(ThemeFont::bodyMedium), [](const Theme &t) { return t.text(); }, bar);
    title->setObjectName(QStringLiteral("agentPaneTitle"));
    row->addWidget(title);
    row->addStretch(1);
    QPointer<AgentPaneView> guarded(&pane);
    // Runs when a drag needs its data and reads the panel node at that moment, so the content and
    // minimized state are current. A pane that is gone gives null; a missing environment only
    // skips the call to startPanelDrag, and the data is still made.
    bar->dragData = [guarded]() -> QMimeData * {
        if (!guarded)
            return nullptr;
        const LayoutNode::PanelNode &panel = guarded->panelNode();
        if (guarded->environment())
            guarded->environment()->panelActions().startPanelDrag(panel.id);
        return PaneDragData{panel.id, panel.content, panel.isMinimized}.mimeData();
    };
    bar->onHover = [guarded](bool inside) {
        if (guarded)
            guarded->handleHover(inside);
    };
    // The title is the receiver and a child of the bar, so the connection is gone before the
    // captured `bar` could dangle.
    QObject::connect(&pane, &AgentPaneView::changed, title, [guarded, title, bar] {
        if (!guarded)
            return;
        title->setText(guarded->displayName());
        bar->setEnvironment(guarded->environment());
    });
    return bar;
}

QWidget *makeStandInBanner(AgentPaneView &pane, AgentPaneBanner banner, QWidget *parent)
{
    const Theme &theme = pane.context().theme;
    switch (banner) {
    case AgentPaneBanner::launchError: {
        const auto diagnostic = pane.launchDiagnostic();
        // A missing diagnostic leaves the text empty, but the banner is still built with its
        // buttons.
        const QString text = diagnostic ? diagnostic->summary(pane.registry()) : QString();
        return bannerRow(pane, QStringLiteral("exclamationmark.triangle.fill"), theme.fixed(FixedColor::errorRed), text,
                         {{QStringLiteral("Retry"), onPane(pane, [](AgentPaneView &v) { v.retryLaunch(); })},
                          {QStringLiteral("Start Fresh"), onPane(pane, [](AgentPaneView &v) { v.startFresh(); })},
                          {QStringLiteral("Copy Error"), onPane(pane, [](AgentPaneView &v) { v.copyLaunchError(); })}},
                         onPane(pane, [](AgentPaneView &v) { v.dismissLaunchError(); }), parent);
    }
    case AgentPaneBanner::memoryGrowth: {
        const auto notice = pane.memoryNotice();
        const QString text = notice
            ? QStringLiteral("%1 grew from %2 MB to %3 MB").arg(notice->name).arg(notice->fromMB).arg(notice->toMB)
            : QString();
        // Captured by reference in the two actions below, which run only while the pane exists.
        AgentPaneServices &services = pane.services();
        return bannerRow(pane, QStringLiteral("memorychip"), theme.fixed(FixedColor::warningAmber), text,
                         {{QStringLiteral("Restart"),
                           onPane(pane,
                                  [&services](AgentPaneView &v) {
                                      // The notice is fetched again on the click, so the action
                                      // applies to the one current then. With no notice left, or
                                      // an empty hook, nothing happens.
                                      if (const auto n = v.memoryNotice(); n && services.memory.restart)
                                          services.memory.restart(*n);
                                  })}},
                         onPane(pane,
                                [&services](AgentPaneView &v) {
                                    if (const auto n = v.memoryNotice(); n && services.memory.dismiss)
                                        services.memory.dismiss(*n);
                                }),
                         parent);
    }
    case AgentPaneBanner::performance: {
        // The text comes from the health snapshot at the time of building and is not refreshed
        // here.
        const QString text = pane.panelState().healthSnapshot().pressureBannerText();
        return bannerRow(
            pane, QStringLiteral("waveform.path.ecg"), theme.fixed(FixedColor::warningAmber), text,
            {{QStringLiteral("Open Process Manager"), onPane(pane, [](AgentPaneView &v) { v.openProcessManager(); })},
             {QStringLiteral("Start Fresh"), onPane(pane, [](AgentPaneView &v) { v.startFresh(); })},
             {QStringLiteral("Keep Running"),
              onPane(pane, [](AgentPaneView &v) { v.snoozePerformanceWarning(AgentPaneView::kKeepRunningSeconds); })}},
            onPane(pane, [](AgentPaneView &v) { v.snoozePerformanceWarning(AgentPaneView::kDismissWarningSeconds); }),
            parent);
    }
    }
    // A value that matches no case still yields a widget, an empty one, so callers need no null
    // check.
    return new QWidget(parent);
}

QWidget *makeStandInCover(AgentPaneView &pane, AgentPaneCover cover, QWidget *parent)
{
    Theme &theme = pane.context().theme;
    // The settling cover alone leaves the terminal undimmed behind its card.
    const bool veiled = cover != AgentPaneCover::settling;
    auto *card = new CoverCard(theme, veiled, parent);
    // Adds one centred line to the card. It captures by reference and is used only within this
    // function, so it must not be stored.
    const auto addText = [&](const QString &text, ThemeFont font, ThemedLabel::ColorRole color) {
        auto *label = new ThemedLabel(theme, text, themeFont(font), std::move(color), card->card);
        label->setAlignment(Qt::AlignCenter);
        card->column->addWidget(label, 0, Qt::AlignHCenter);
    };
    switch (cover) {
    case AgentPaneCover::starting:
        addText(QStringLiteral("Starting %1\u2026").arg(pane.displayName()), ThemeFont::bodyMedium,
                [](const Theme &t) { return t.text(); });
        break;
    case AgentPaneCover::settling:
        addText(QStringLiteral("Syncing"), ThemeFont::captionMedium, [](const Theme &t) { return t.textSecondary(); });
        break;
    case AgentPaneCover::exited:
        addText(QStringLiteral("Process exited"), ThemeFont::bodyMedium, [](const Theme &t) { return t.text(); });
        break;
    case AgentPaneCover::suspended: {
        addText(QStringLiteral("Suspended to save memory"), ThemeFont::bodyMedium,
                [](const Theme &t) { return t.text(); });
        // The button is a child of the card, so it goes away with the cover.
        auto *resume =
            new BannerTextButton(theme, QStringLiteral("Resume"),
                                 onPane(pane,
                                        [](AgentPaneView &v) {
                                            // The environment is read on the press, not when the
                                            // cover is made; without one, Resume does nothing.
                                            if (v.environment())
                                                v.environment()->panelActions().startAgentSession(v.sessionId());
                                        }),
                                 card->card);
        card->column->addWidget(resume, 0, Qt::AlignHCenter);
        break;
    }
    }
    // Only the suspended cover has something to press; the others let clicks reach the terminal.
    if (cover != AgentPaneCover::suspended)
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A value that matches no case gives a veiled card with no text in it.
    return card;
}

// Makes the round button but gives it no position: it is in no layout, so the caller places it
// over the terminal. The action belongs to the caller and is not guarded here, so whatever it
// captures must outlive the button.
QWidget *makeScrollToBottomButton(Theme &theme, std::function<void()> action, QWidget *parent)
{
    auto *button = new RoundIconButton(theme, QStringLiteral("arrow.down"), 28, true, parent);
    // Replaces the object name the constructor took from the symbol.
    button->setObjectName(QStringLiteral("scrollToBottom"));
    button->setToolTip(QStringLiteral("Scroll to bottom"));
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(action));
    // An explicit hide keeps the button hidden even when its parent is shown, so it appears only
    // when the caller shows it.
    button->hide();
    return button;
}

} // namespace bramblet::agentpanes
