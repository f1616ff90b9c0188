// The "Stay in the Loop" sheet in both contrasting themes: "Join" only for an address that follows
// the rule, the answers' texts in the error line with the address kept, the sign-up recorded also
// when its answer comes after the sheet was closed, and the keys of each state.

#include "shell/MailingListSheet.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/SettingsTextField.h"
#include "ui/Snapshot.h"
#include "ui/UiTestSupport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Answers each sign-up with the next of its answers; one held back waits for `release`.
struct ScriptedMailingList : QObject, MailingListService {
    Q_OBJECT

public:
    QStringList sent;
    QList<std::variant<MailingListResponse, MailingListError>> answers;
    bool holdAnswers = false;
    QCoro::Task<MailingListResponse> subscribe(QString email) override
    {
        sent.append(email);
        if (holdAnswers) {
            co_await qCoro(this, &ScriptedMailingList::released);
        }
        const auto answer = answers.takeFirst();
        if (const auto *error = std::get_if<MailingListError>(&answer)) {
            throw *error;
        }
        co_return std::get<MailingListResponse>(answer);
    }
    void release() { emit released(); }

signals:
    void released();
};

class MailingListSheetViews : public ThemedTest {};

INSTANTIATE_TEST_SUITE_P(Themes, MailingListSheetViews, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

void pressKey(QWidget *widget, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
}

} // namespace

TEST_P(MailingListSheetViews, FailuresKeepTheAddressAndASuccessIsRecorded)
{
    auto service = std::make_shared<ScriptedMailingList>();
    service->answers = {MailingListError(MailingListError::Kind::serverError, QStringLiteral("That address bounced")),
                        MailingListResponse{false, std::nullopt}, MailingListResponse{true, std::nullopt}};
    QStringList recorded;
    int dismissed = 0;
    int subscribed = 0;
    MailingListSheet::Actions actions;
    actions.recordSubscription = [&](const QString &email) { recorded.append(email); };
    actions.onDismiss = [&] { ++dismissed; };
    actions.onSubscribed = [&] { ++subscribed; };
    MailingListSheet sheet(theme, service, actions);
    sheet.resize(480, 420);
    sheet.show();
    saveSnapshot(&sheet, snap(QStringLiteral("MailingListSheet")));

    // An address with a space at its end is not one: nothing is sent, by Return or by Join.
    sheet.setEmail(QStringLiteral("me@example.org "));
    EXPECT_FALSE(sheet.joinButton()->isEnabled());
    emit sheet.emailField()->lineEdit()->returnPressed();
    EXPECT_TRUE(service->sent.isEmpty());

    sheet.setEmail(QStringLiteral("me@example.org"));
    EXPECT_TRUE(sheet.joinButton()->isEnabled());
    sheet.joinButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSubmitting(); }));
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("That address bounced"));
    EXPECT_EQ(sheet.email(), QStringLiteral("me@example.org"));
    sheet.adjustSize();
    saveSnapshot(&sheet, snap(QStringLiteral("MailingListSheet-error")));

    emit sheet.emailField()->lineEdit()->returnPressed();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSubmitting(); }));
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("Something went wrong."));
    EXPECT_TRUE(recorded.isEmpty());

    sheet.joinButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.isSubscribed(); }));
    EXPECT_EQ(recorded, QStringList{QStringLiteral("me@example.org")});
    EXPECT_FALSE(sheet.errorMessage().has_value());
    EXPECT_TRUE(sheet.doneButton()->isVisible());
    EXPECT_FALSE(sheet.notNowButton()->isVisible());
    EXPECT_FALSE(sheet.emailField()->isVisible());
    sheet.adjustSize();
    saveSnapshot(&sheet, snap(QStringLiteral("MailingListSheet-subscribed")));
    EXPECT_EQ(service->sent.size(), 3);
    pressKey(&sheet, Qt::Key_Return);
    EXPECT_EQ(subscribed, 1);
    EXPECT_EQ(dismissed, 0);
}

TEST(MailingListSheet, ASignUpAnsweredAfterCloseIsStillRecorded)
{
    auto service = std::make_shared<ScriptedMailingList>();
    service->holdAnswers = true;
    service->answers = {MailingListResponse{true, std::nullopt}};
    QStringList recorded;
    int dismissed = 0;
    MailingListSheet::Actions actions;
    actions.recordSubscription = [&](const QString &email) { recorded.append(email); };
    actions.onDismiss = [&] { ++dismissed; };
    auto sheet = std::make_unique<MailingListSheet>(Theme::fallback(), service, actions);
    sheet->setEmail(QStringLiteral("late@example.org"));
    sheet->joinButton()->click();
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_FALSE(sheet->joinButton()->isEnabled());
    // A second request cannot start while one runs.
    emit sheet->emailField()->lineEdit()->returnPressed();
    EXPECT_EQ(service->sent.size(), 1);
    // "Not Now" stays enabled and Escape is it.
    EXPECT_TRUE(sheet->notNowButton()->isEnabled());
    pressKey(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    sheet.reset();
    service->release();
    ASSERT_TRUE(waitUntil([&] { return !recorded.isEmpty(); }));
    EXPECT_EQ(recorded, QStringList{QStringLiteral("late@example.org")});
}

#include "MailingListSheetTest.moc"
