/*
 * Draws a rounded card over its widget and sends one line of input to a running process through
 * the view model. The view model's change signal drives a refresh, which reads the pending prompt,
 * shows its text and decides whether the answer field hides what is typed. Answers take two
 * routes: the quick buttons send a fixed letter at once, while the send button and the field's own
 * submit signal both end in the same method. The view model is held weakly, so once it is gone the
 * card stays up and its buttons do nothing.
 */
#include "layout/sheets/PromptOverlay.h"

#include "processes/ServiceViewModel.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The card is painted 16 in from the widget's edge and its content starts 14 further in, so the
// layout margin is 16 + 14 = 30 on each side. The constructor and paintEvent both rely on these
// two values to keep content and frame aligned.
constexpr int outerMargin = 16;
constexpr int inset = 14;

// A label on the control fill, for the prompt line.
class PromptText : public ThemedLabel {
public:
    PromptText(Theme &theme)
        : ThemedLabel(theme, QString(), systemFont(12, QFont::Normal, true), [](const Theme &t) { return t.text(); })
        , m_theme(theme)
    {
        setWrapping(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setContentsMargins(8, 8, 8, 8);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before the base class paints the text, because a
            // widget can have only one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            paintRoundedFrame(p, QRectF(rect()), 6, m_theme.control());
        }
        ThemedLabel::paintEvent(event);
    }

private:
    Theme &m_theme;
};

} // namespace

// The pattern is built on the first call and shared by later ones. Case is ignored and the match
// may sit anywhere in the line: "Enter PIN:" matches through "pin", and "API-key?" through "api"
// plus an optional space, underscore or hyphen plus "key".
bool PromptOverlay::looksSecret(const QString &prompt)
{
    // Whole words, so "spinning" or "tokenizer output" is not mistaken for a PIN or token question.
    static const QRegularExpression secret(
        QStringLiteral(R"(\b(pass(word|phrase|code|wd)?|token|pin|secret|api[ _-]?key)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(prompt).hasMatch();
}

PromptOverlay::PromptOverlay(Theme &theme, ServiceViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("promptOverlay"));
    auto *card = new QVBoxLayout(this);
    card->setContentsMargins(outerMargin + inset, outerMargin + inset, outerMargin + inset, outerMargin + inset);
    card->setSpacing(10);
    card->addWidget(new ThemedLabel(theme, QStringLiteral("Input Needed"), systemFont(13, QFont::DemiBold),
                                    [](const Theme &t) { return t.textStrong(); }));
    m_prompt = new PromptText(theme);
    card->addWidget(m_prompt);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_yes = SettingsButtonStyle::makeButton(theme, QStringLiteral("Yes"));
    m_no = SettingsButtonStyle::makeButton(theme, QStringLiteral("No"));
    m_send = SettingsButtonStyle::makeButton(theme, QStringLiteral("Send"), true);
    m_field = new SettingsTextField(theme, QStringLiteral("Type a response"), QString(), false, true);
    m_field->setMaximumWidth(240);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_yes);
    row->addWidget(m_no);
    row->addSpacing(12);
    // The stretch and the field share the spare width until the field reaches its 240 limit; after
    // that the stretch takes the rest and keeps field and button at the right.
    row->addStretch(1);
    row->addWidget(m_field, 1);
    row->addWidget(m_send);
    card->addLayout(row);

    // The quick answers leave the typed text alone.
    connect(m_yes, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->answerPrompt(QStringLiteral("y"));
    });
    connect(m_no, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->answerPrompt(QStringLiteral("n"));
    });
    connect(m_send, &QPushButton::clicked, this, &PromptOverlay::submit);
    connect(m_field, &SettingsTextField::submitted, this, &PromptOverlay::submit);
    connect(m_field, &SettingsTextField::textChanged, this,
            [this](const QString &text) { m_send->setEnabled(!text.isEmpty()); });
    // The field starts empty and no text change has been reported yet, so the button has to be
    // disabled by hand here.
    m_send->setEnabled(false);
    if (viewModel)
        connect(viewModel, &ServiceViewModel::changed, this, &PromptOverlay::refresh);
    theme.repaintOnChange(this);
    // A prompt may already be pending before the signal was connected, so the first state is read
    // directly.
    refresh();
}

// Reads the field's echo mode instead of testing the prompt again, so it keeps the last prompt's
// result after that prompt has gone.
bool PromptOverlay::isSecret() const
{
    return m_field->lineEdit()->echoMode() == QLineEdit::Password;
}

void PromptOverlay::refresh()
{
    // Without a prompt only the label is hidden; the echo mode and any typed text stay as they
    // were until the next prompt arrives.
    const std::optional<QString> prompt = m_viewModel ? m_viewModel->pendingPrompt() : std::nullopt;
    m_prompt->setVisible(prompt.has_value());
    if (!prompt)
        return;
    if (m_prompt->text() != *prompt)
        m_prompt->setText(*prompt);
    m_field->lineEdit()->setEchoMode(looksSecret(*prompt) ? QLineEdit::Password : QLineEdit::Normal);
}

void PromptOverlay::submit()
{
    // The field can submit while the button is disabled, so empty text is turned away here as
    // well. Nothing is trimmed: a single space counts as an answer.
    const QString text = m_field->text();
    if (text.isEmpty() || !m_viewModel)
        return;
    // Sent exactly as typed; the view model adds the line break.
    m_viewModel->answerPrompt(text);
    m_field->setText(QString());
}

void PromptOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Must use the same outer margin as the layout: a 400 by 200 widget gets a 368 by 168 card at
    // (16, 16).
    const QRectF card = QRectF(rect()).adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin);
    paintRoundedFrame(p, card, 8, m_theme.popover(), m_theme.popoverBorder());
}

} // namespace bramblet
