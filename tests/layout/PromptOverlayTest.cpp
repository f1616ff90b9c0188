// The input card of a service pane on a real service that waits on a pseudo-terminal: quick
// answers, typed answers, and a secret prompt whose answer is hidden on screen and never logged.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "layout/ServicePaneView.h"
#include "layout/sheets/PromptOverlay.h"
#include "processes/LogBuffer.h"
#include "ui/SettingsTextField.h"
#include "ui/ThemedLabel.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Answers prompts of a real shell process through the input card and checks what arrived by
// reading the service's log. WaitingService runs a loop that prints a prompt, reads one line and
// echoes that line's length, so the log can prove an answer arrived without containing it. The
// process works on its own time, so tests wait with a deadline, and waitForCard() has to succeed
// before the card is used. The table of secret prompts needs no process and checks the recognition
// alone.
struct SecretCase {
    const char *name;
    const char *prompt;
    bool secret;
};

// The rows come in near pairs: "PIN" is a word of its own and counts in capitals, while "spinning"
// only contains the letters; "token" counts, "Tokenizer" does not.
const SecretCase secretCases[] = {
    {"password", "Password: ", true},
    {"sudoPassword", "[sudo] password for ann: ", true},
    {"passphrase", "Enter passphrase for key '/home/ann/.ssh/id_ed25519': ", true},
    {"token", "GitHub token: ", true},
    {"pinUpperCase", "Enter PIN: ", true},
    {"apiKey", "API key: ", true},
    {"yesNoQuestion", "Continue? (y/n)? ", false},
    {"projectName", "Project name: ", false},
    {"wordsThatContainPin", "Keep spinning: ", false},
    {"tokenizerIsNotAToken", "Tokenizer model: ", false},
};

class PromptSecrets : public ::testing::TestWithParam<SecretCase> {};

TEST_P(PromptSecrets, SecretPromptsAreRecognisedByWholeWords)
{
    EXPECT_EQ(PromptOverlay::looksSecret(QString::fromUtf8(GetParam().prompt)), GetParam().secret);
}

INSTANTIATE_TEST_SUITE_P(Cases, PromptSecrets, ::testing::ValuesIn(secretCases), caseName);

struct WaitingService {
    PaneHarness f;
    Service service;
    QUuid panel = QUuid::createUuid();
    ServicePaneView *pane = nullptr;

    // `prompt` is printed without a line break, its "%s" replaced by the round's number (the same
    // prompt twice in a row counts as one), then each answer's length is echoed. A secret
    // prompt turns the terminal's echo off while it reads, as password prompts do.
    explicit WaitingService(const QString &prompt, BuiltInTheme theme = BuiltInTheme::graphite, bool noEcho = false)
        : f(theme)
    {
        // Echo is switched off before the prompt is printed, so that it is off by the time an
        // answer can come. Afterwards the extra `echo` supplies the line break that the unseen
        // Return did not print.
        const QString before = noEcho ? QStringLiteral("stty -echo;") : QString();
        const QString after = noEcho ? QStringLiteral("stty echo; echo;") : QString();
        // The three-argument arg() fills all places in one pass, so text inside the prompt is not
        // replaced again and its "%s" is left for printf: "Deploy step %s? " prints "Deploy step
        // 1? " in the first round. The prompt lands in single quotes as printf's format, so it
        // must not contain a single quote. `IFS=` and `-r` keep outer spaces and backslashes in
        // the answer.
        service =
            makeService(QStringLiteral("setup"),
                        QStringLiteral("trap 'exit 0' INT TERM HUP; n=0; while :; do n=$((n+1)); %2 printf '%1' $n; "
                                       "IFS= read -r a; %3 "
                                       "echo \"got ${#a} chars\"; done")
                            .arg(prompt, before, after));
        f.showView({service}, panelOf(panel, service.id), {700, 420});
        pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
        // Starts the service without waiting for the result, which is ignored: if the start fails,
        // waitForCard() runs into its deadline.
        QCoro::connect(f.state->startService(service.id), f.state, [](bool) {});
    }
    bool waitForCard()
    {
        // The card does not exist until the service waits for input, so the pointer is checked
        // before its visibility.
        return QTest::qWaitFor([&] { return pane->promptOverlay() && pane->promptOverlay()->isVisible(); },
                               bramblet::test::kProgramDeadlineMs);
    }
    bool logHas(const QString &text)
    {
        for (const LogEntry &entry : f.state->logBuffer(service.id)->entries()) {
            // Matches part of an entry. "got 1 chars" does not match "got 14 chars", because the
            // space follows the digit.
            if (entry.content.contains(text))
                return true;
        }
        return false;
    }
    // Waits for the process to stop while the harness still exists, since members are destroyed
    // only after this body.
    ~WaitingService() { QCoro::waitFor(f.state->stopService(service.id)); }
};

TEST(PromptOverlay, QuickAnswersAndTypedAnswersReachTheProcess)
{
    WaitingService w(QStringLiteral("Deploy step %s? (y/n)? "));
    ASSERT_TRUE(w.waitForCard());
    PromptOverlay *card = w.pane->promptOverlay();
    // Becomes null when the card is destroyed. The plain pointer could not tell, as a later card
    // may get the same address.
    QPointer<PromptOverlay> first(card);
    EXPECT_EQ(card->promptLabel()->text(), QStringLiteral("Deploy step 1? (y/n)? "));
    EXPECT_FALSE(card->isSecret());
    EXPECT_FALSE(card->sendButton()->isEnabled());
    // Return in the empty field does nothing.
    QTest::keyClick(card->answerField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.pane->promptOverlay(), card);

    // Text is typed but Yes is clicked. One character must arrive; sending the typed word would
    // give at least five.
    QTest::keyClicks(card->answerField()->lineEdit(), QStringLiteral("later"));
    QTest::mouseClick(card->yesButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.logHas(QStringLiteral("got 1 chars")); }, bramblet::test::kProgramDeadlineMs));

    // Answered: the card goes with its typed text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, bramblet::test::kProgramDeadlineMs));
}

TEST(PromptOverlay, ATypedAnswerGoesExactlyAsTyped)
{
    WaitingService w(QStringLiteral("Release name %s: "));
    ASSERT_TRUE(w.waitForCard());
    PromptOverlay *card = w.pane->promptOverlay();
    // Three letters and two spaces make the five characters expected below; a trimmed answer would
    // give three.
    QTest::keyClicks(card->answerField()->lineEdit(), QStringLiteral(" two "));
    EXPECT_TRUE(card->sendButton()->isEnabled());
    QTest::keyClick(card->answerField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.logHas(QStringLiteral("got 5 chars")); }, bramblet::test::kProgramDeadlineMs));
}

// A secret prompt: the field hides the answer and the log records only that input was sent.
TEST(PromptOverlay, ASecretAnswerIsHiddenAndNeverLogged)
{
    // With the terminal's echo left on, the answer would come back as output of the process and so
    // reach the log.
    WaitingService w(QStringLiteral("Password %s: "), BuiltInTheme::graphite, true);
    ASSERT_TRUE(w.waitForCard());
    PromptOverlay *card = w.pane->promptOverlay();
    EXPECT_TRUE(card->isSecret());
    EXPECT_EQ(card->answerField()->lineEdit()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(card->answerField()->lineEdit(), QStringLiteral("hunter2-secret"));
    // Drawn before sending, while the card is still there with the answer typed in.
    const QImage drawn = render(card);
    QTest::mouseClick(card->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.logHas(QStringLiteral("got 14 chars")); }, bramblet::test::kProgramDeadlineMs));
    // The app's own entry gives the same length as the process, 14 for "hunter2-secret", and
    // nothing of the text.
    EXPECT_TRUE(w.logHas(QStringLiteral("Input sent (14 characters)")));
    // Checked after the process has replied, so the log already covers the whole exchange.
    EXPECT_FALSE(w.logHas(QStringLiteral("hunter2")));
    EXPECT_FALSE(drawn.isNull());
}

class PromptSnapshots : public ::testing::TestWithParam<NamedTheme> {};

TEST_P(PromptSnapshots, TheCardOverAWaitingService)
{
    WaitingService w(QStringLiteral("Enter passphrase for key %s: "), GetParam().theme, true);
    ASSERT_TRUE(w.waitForCard());
    // Gives the secret field some text, so that the picture shows how a hidden answer is drawn.
    QTest::keyClicks(w.pane->promptOverlay()->answerField()->lineEdit(), QStringLiteral("secret"));
    StateHarness::settle();
    saveSnapshot(render(w.pane), QStringLiteral("PromptOverlay-") + QLatin1String(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Themes, PromptSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
