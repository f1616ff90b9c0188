// The mailing list's strip above the views, on a real state: when it shows, the trimmed address and
// the texts of each answer, the thanks after a sign-up made anywhere, and a close that holds across
// a restart of the state. Drawn in both contrasting themes.

#include "shell/MailingListBanner.h"
#include "shell/MailingListService.h"
#include "state/AppState.h"
#include "state/StateHarness.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/Snapshot.h"
#include "ui/UiTestSupport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Drives the banner over a real state and a scripted sign-up service, then reads back its texts,
// its height and the stored settings. BannerWorld holds the state, the service and the list of
// opened links and builds banners over them, so two banners of one world see the same settings.
// The service takes its answers from a queue, which a test fills before it submits an address that
// passes the check. Answers arrive through a coroutine, so the tests wait for the submission to
// end or for the setting to change before they read the result.
struct BannerService : MailingListService {
    QStringList sent;
    // One entry is used up per request, in order; takeFirst needs an entry to be there.
    QList<std::variant<MailingListResponse, MailingListError>> answers;
    QCoro::Task<MailingListResponse> subscribe(QString email) override
    {
        // Recorded before the answer is taken, so refused requests count too: three failures and
        // one success leave four entries.
        sent.append(email);
        const auto answer = answers.takeFirst();
        if (const auto *error = std::get_if<MailingListError>(&answer)) {
            // Thrown inside a coroutine, so the error is kept in the task and comes out where the
            // caller awaits it.
            throw *error;
        }
        co_return std::get<MailingListResponse>(answer);
    }
};

// A banner refers to this world's state, and its link hook captures this struct, so the world has
// to outlive its banners. The tests declare it first for that reason.
struct BannerWorld {
    StateHarness s;
    std::shared_ptr<BannerService> service = std::make_shared<BannerService>();
    QList<QUrl> opened;
    BannerWorld()
    {
        s.make();
        s.load();
    }
    void closeGuide()
    {
        // A copy of the whole settings with one flag changed, so that writing it back leaves the
        // other settings as they were.
        Configuration::Settings settings = s.state->settings();
        settings.guide.didCloseGuide = true;
        s.state->updateSettings(settings);
    }
    std::unique_ptr<MailingListBanner> banner(Theme &theme)
    {
        auto made = std::make_unique<MailingListBanner>(*s.state, theme, service,
                                                        [this](const QUrl &url) { opened.append(url); });
        // At 900 the whole invitation fits on the second line; the narrow test goes down to 640,
        // where it does not.
        made->resize(900, MailingListBanner::stripHeight);
        return made;
    }
};

class MailingListBannerViews : public ThemedTest {};

INSTANTIATE_TEST_SUITE_P(Themes, MailingListBannerViews, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

void typeAndReturn(MailingListBannerContent &content, const QString &text)
{
    content.setEmail(text);
    // Emits the field's signal directly, so neither keyboard focus nor a key event is needed.
    emit content.field()->returnPressed();
}

} // namespace

TEST_P(MailingListBannerViews, SignsUpWithTheTrimmedAddressAndThanks)
{
    BannerWorld w;
    auto banner = w.banner(theme);
    EXPECT_FALSE(banner->isShown()) << "the guide is not closed yet";
    EXPECT_EQ(banner->height(), 0);
    w.closeGuide();
    ASSERT_TRUE(banner->isShown());
    // Ends the opening at once; without it the height could be read part way up to stripHeight.
    banner->finishAnimation();
    EXPECT_EQ(banner->height(), MailingListBanner::stripHeight);
    banner->show();
    MailingListBannerContent &content = *banner->content();
    EXPECT_EQ(content.titleText(), QStringLiteral("Bramblet news by email"));
    EXPECT_EQ(content.closeToolTip(), QStringLiteral("Don't show again"));
    saveSnapshot(banner.get(), snap(QStringLiteral("MailingListBanner")));

    // Not an address: the message, and nothing sent; any edit brings the invitation back.
    const QString invitation = QStringLiteral("New features and releases, nothing else. Or join the Discord.");
    EXPECT_EQ(content.secondLineText(), invitation);
    typeAndReturn(content, QStringLiteral("me at example"));
    EXPECT_EQ(content.errorMessage(), QStringLiteral("Enter a full email address, like you@example.com."));
    EXPECT_EQ(content.secondLineText(), *content.errorMessage()) << "the message takes the invitation's place";
    EXPECT_TRUE(w.service->sent.isEmpty());
    saveSnapshot(banner.get(), snap(QStringLiteral("MailingListBanner-refused")));
    content.field()->insert(QStringLiteral("x"));
    EXPECT_FALSE(content.errorMessage().has_value());
    EXPECT_EQ(content.secondLineText(), invitation);

    // Used up by the next four Returns in this order. The transfer error's own text is replaced by
    // advice about the connection, the plain refusal gets a general text, the server error's text
    // is shown as it came, and the text that comes with the success is not shown.
    w.service->answers = {MailingListError(MailingListError::Kind::transfer, QStringLiteral("Connection refused")),
                          MailingListResponse{false, std::nullopt},
                          MailingListError(MailingListError::Kind::serverError, QStringLiteral("Bounced")),
                          MailingListResponse{true, QStringLiteral("ignored")}};
    typeAndReturn(content, QStringLiteral("  me@example.org \n"));
    ASSERT_TRUE(waitUntil([&] { return !content.isSubmitting(); }));
    EXPECT_EQ(content.errorMessage(),
              QStringLiteral("Bramblet couldn't reach the server. Check the connection and press Return again."));
    EXPECT_EQ(content.email(), QStringLiteral("  me@example.org \n")) << "the field keeps what was typed";
    // The field still holds the spaces and the line break, so each retry trims the address again.
    emit content.field()->returnPressed();
    ASSERT_TRUE(waitUntil([&] { return !content.isSubmitting(); }));
    EXPECT_EQ(content.errorMessage(), QStringLiteral("The email wasn't added. Press Return to try again."));
    emit content.field()->returnPressed();
    ASSERT_TRUE(waitUntil([&] { return !content.isSubmitting(); }));
    EXPECT_EQ(content.errorMessage(), QStringLiteral("Bounced"));
    emit content.field()->returnPressed();
    // Waits for the stored setting, since a success is told by what was recorded and not by a text
    // in the strip.
    ASSERT_TRUE(waitUntil([&] { return w.s.state->settings().mailingList.subscribed; }));
    runPostedEvents();
    // Builds a list of four equal entries, one for each Return that passed the address check.
    EXPECT_EQ(w.service->sent, QStringList(4, QStringLiteral("me@example.org")));
    EXPECT_EQ(w.s.state->settings().mailingList.subscribedEmail, QStringLiteral("me@example.org"));
    // Already set by the sign-up, while this strip is still showing its thanks. A strip made later
    // over these settings would stay hidden.
    EXPECT_TRUE(w.s.state->settings().mailingList.bannerDismissed);
    ASSERT_TRUE(banner->isShown()) << "the thanks show until closed";
    // The content is fetched from the banner again, so the checks hold even if the thanks come in
    // another widget than the one referred to above.
    ASSERT_NE(banner->content(), nullptr);
    EXPECT_EQ(banner->content()->titleText(), QStringLiteral("Subscribed. Thanks."));
    EXPECT_EQ(banner->content()->secondLineText(),
              QStringLiteral("Questions and feedback go in the Discord: join the Discord."));
    EXPECT_EQ(banner->content()->closeToolTip(), QStringLiteral("Close"));
    EXPECT_FALSE(banner->content()->field()->isVisibleTo(banner.get()));
    saveSnapshot(banner.get(), snap(QStringLiteral("MailingListBanner-thanks")));

    // The cast is not checked at run time, so discordLink() has to return a QAbstractButton. The
    // click ends in the world's list and opens no browser.
    static_cast<QAbstractButton *>(banner->content()->discordLink())->click();
    EXPECT_EQ(w.opened.size(), 1);
    static_cast<QAbstractButton *>(banner->content()->closeButton())->click();
    EXPECT_FALSE(banner->isShown());
}

// A column too narrow for the invitation shows no second line rather than a cut one; a message in
// the same column is cut at its end instead.
TEST(MailingListBanner, ANarrowStripDropsTheInvitationAndCutsAMessage)
{
    Theme theme;
    BannerWorld w;
    w.closeGuide();
    auto banner = w.banner(theme);
    banner->finishAnimation();
    banner->show();
    MailingListBannerContent &content = *banner->content();
    // Shows that the line has text at 900, so its absence at 640 comes from the width alone.
    ASSERT_FALSE(content.secondLineText().isEmpty());
    banner->resize(640, MailingListBanner::stripHeight);
    // The content gets its new width from the layout, which may run later in the event loop; the
    // text depends on that width.
    ASSERT_TRUE(waitUntil([&] { return content.width() == 640; }));
    EXPECT_EQ(content.secondLineText(), QString());
    typeAndReturn(content, QStringLiteral("me at example"));
    const QString shown = content.secondLineText();
    // 0x2026 is the ellipsis character. With it chopped off, the rest must be the beginning of the
    // full message, so the text was cut at its end and nowhere else.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(QStringLiteral("Enter a full email address, like you@example.com.").startsWith(shown.chopped(1)));
    banner->resize(900, MailingListBanner::stripHeight);
    ASSERT_TRUE(waitUntil([&] { return content.width() == 900; }));
    // errorMessage() keeps the full text at either width; the cut concerns the shown line alone.
    EXPECT_EQ(content.secondLineText(), *content.errorMessage()) << "whole again where it fits";
}

TEST(MailingListBanner, AClosedBannerStaysClosedAndTheGuideTabHidesIt)
{
    BannerWorld w;
    w.closeGuide();
    auto banner = w.banner(Theme::fallback());
    ASSERT_TRUE(banner->isShown());
    static_cast<QAbstractButton *>(banner->content()->closeButton())->click();
    EXPECT_FALSE(banner->isShown());
    EXPECT_TRUE(w.s.state->settings().mailingList.bannerDismissed);
    // A new strip over the same settings (as after a restart) stays hidden.
    auto again = w.banner(Theme::fallback());
    // The first strip still exists here. What hides the second one is the stored bannerDismissed,
    // as the two share nothing else but the world.
    EXPECT_FALSE(again->isShown());
    EXPECT_EQ(again->height(), 0);
}

TEST(MailingListBanner, TheIllustrationIsTheArtworkOverASoftShadowBelowIt)
{
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage picture = MailingListBannerContent::airshipPicture(ratio);
        saveSnapshot(picture, QStringLiteral("MailingListBanner-illustration@%1x").arg(ratio));
        const int margin = MailingListBannerContent::airshipMargin;
        // The picture has the margin on all four sides. With a margin m it is 68 + 2m wide and
        // stripHeight + 2m high, and both numbers double at ratio 2.
        ASSERT_EQ(picture.size(),
                  (QSizeF(68 + 2 * margin, MailingListBanner::stripHeight + 2 * margin) * ratio).toSize());
        // Takes positions in logical units and reads the matching device pixel: at ratio 2, at(1,
        // 1) reads pixel (2, 2). The same checks therefore serve both ratios.
        const auto at = [&](qreal x, qreal y) { return picture.pixelColor(QPointF(x * ratio, y * ratio).toPoint()); };
        // The artwork: a light envelope in the middle of its place.
        const QColor middle = at(margin + 40, margin + 34);
        EXPECT_EQ(middle.alpha(), 255);
        EXPECT_GT(middle.lightness(), 170) << middle.name().toStdString();
        // Under its lowest edge a shadow in black, fading out; the corners stay clear.
        const QColor underneath = at(margin + 40, margin + 34 + 21 + 3);
        EXPECT_GT(underneath.alpha(), 20);
        EXPECT_LT(underneath.lightness(), 40);
        EXPECT_EQ(at(1, 1).alpha(), 0);
        // The opposite top corner, two units in from the right edge.
        EXPECT_EQ(at(68 + 2 * margin - 2, 1).alpha(), 0);
    }
}
