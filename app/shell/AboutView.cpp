/*
 * Builds the About box in two layers: a fixed-width view with the logo, name, version, link
 * buttons and notice, and a dialog window that wraps it and sizes itself to it. The view opens no
 * address itself; a click hands the link's address and name to the callback given by the caller.
 * Colours come from a shared theme held by reference, so the theme must outlive the window.
 */
#include "shell/AboutView.h"

#include "shell/AppLinks.h"
#include "ui/KitPainting.h"
#include "ui/PopoverPlacement.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/WindowStyling.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

constexpr int kColumnWidth = 540;
constexpr int kSideMargin = 24;
constexpr int kLogoSide = 88;

// The program's mark: a rounded square in the accent colour with the name's initial.
class AboutLogo : public QWidget {
public:
    explicit AboutLogo(Theme &theme, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("aboutLogo"));
        setFixedSize(kLogoSide, kLogoSide);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 4 on each side leaves an 80 by 80 square inside the 88 pixel widget, while
        // the letter is centred on the full rectangle; both share one centre.
        paintRoundedFrame(p, QRectF(rect()).adjusted(4, 4, -4, -4), 18, m_theme.accent());
        p.setPen(m_theme.onAccent());
        p.setFont(systemFont(44, QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("B"));
    }

private:
    Theme &m_theme;
};

// The colour is passed as a function of the theme, not as a fixed value. The label is made without
// a parent and gets one from the layout it is added to, so a caller must place it in a layout or
// own it.
ThemedLabel *centredLabel(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole color)
{
    auto *label = new ThemedLabel(theme, text, font, std::move(color));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

QString AboutView::versionText(const QString &version)
{
    // "1.4" becomes "v1.4" and "v1.4" stays as it is; an empty version gives a bare "v". The check
    // is case-sensitive, so "V1.4" becomes "vV1.4".
    return version.startsWith(u'v') ? version : QStringLiteral("v") + version;
}

QList<AboutView::Link> AboutView::links()
{
    // The order here is the order of the buttons from left to right, and of linkButtons().
    return {
        {QStringLiteral("Website"), QStringLiteral("website"), AppLinks::aboutWebsite()},
        {QStringLiteral("Discord"), QStringLiteral("discord"), AppLinks::communityInvite()},
        {QStringLiteral("Privacy Policy"), QStringLiteral("privacy policy"), AppLinks::aboutPrivacy()},
    };
}

QString AboutView::noticeText()
{
    return QStringLiteral(
        "Claude and Claude Code are trademarks of Anthropic, PBC. Codex is a trademark of OpenAI, Inc. "
        "Bramblet is not affiliated with, endorsed by, or sponsored by any of these companies.");
}

AboutView::AboutView(Theme &theme, const QString &version, OpenLink openLink, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSideMargin, 32, kSideMargin, 32);
    column->setSpacing(28);

    // The header and button layouts start without a parent; their widgets become children of this
    // view once addLayout() attaches the header to the column.
    auto *header = new QVBoxLayout;
    header->setSpacing(10);
    header->addWidget(new AboutLogo(theme), 0, Qt::AlignHCenter);
    auto *name = centredLabel(theme, QStringLiteral("Bramblet"), systemFont(24, QFont::DemiBold),
                              [](const Theme &t) { return t.textStrong(); });
    name->setObjectName(QStringLiteral("aboutName"));
    header->addWidget(name);
    auto *versionLabel = centredLabel(theme, versionText(version), systemFont(12, QFont::Normal, true),
                                      [](const Theme &t) { return t.textSecondary(); });
    versionLabel->setObjectName(QStringLiteral("aboutVersion"));
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(versionLabel);
    header->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (const Link &link : links()) {
        QPushButton *button = SettingsButtonStyle::makeButton(theme, link.title);
        button->setObjectName(QStringLiteral("aboutLink"));
        button->setToolTip(link.url.toString());
        // Each button keeps its own copy of the callback and the link, since the loop variable and
        // the constructor's argument are gone by the time of a click. An empty callback makes the
        // click do nothing, where calling it would throw.
        connect(button, &QPushButton::clicked, this, [openLink, link] {
            if (openLink) {
                openLink(link.url, link.name);
            }
        });
        m_buttons.append(button);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    header->addLayout(buttons);
    column->addLayout(header);

    auto *notice = centredLabel(theme, noticeText(), systemFont(10), [](const Theme &t) { return t.textTertiary(); });
    notice->setObjectName(QStringLiteral("aboutNotice"));
    notice->setWrapping(true);
    notice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // These margins come on top of the column's, leaving 500 of its 540 pixels for the notice.
    notice->setContentsMargins(20, 0, 20, 0);
    column->addWidget(notice);
    // 540 + 2 * 24 gives 588 pixels. With the width fixed, the wrapped notice can add only height.
    setFixedWidth(kColumnWidth + 2 * kSideMargin);
}

QWidget *AboutView::showWindow(Theme &theme, const QString &version, OpenLink openLink, QWidget *anchor)
{
    // With an anchor, its top-level window becomes the parent and destroys this one along with
    // itself; without one, the window stands alone. Each call makes a new window.
    auto *window = new QWidget(anchor != nullptr ? anchor->window() : nullptr, Qt::Dialog);
    window->setObjectName(QStringLiteral("about-box"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("About Bramblet"));
    theme.follow(window, [window, &theme] { WindowStyling::applyThemeToWindow(theme, window, theme.pane()); });
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Keeps the window at the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new AboutView(theme, version, std::move(openLink), window));
    // The size must be settled before centring, which would otherwise work from the window's
    // initial size.
    window->adjustSize();
    if (anchor != nullptr) {
        centreWindowOn(window, anchor);
    }
    window->show();
    // The pointer dangles once the window is closed, so a caller that keeps it needs a guarded
    // pointer such as QPointer.
    return window;
}

} // namespace bramblet
