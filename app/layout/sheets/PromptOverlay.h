#pragma once

// The card a service pane shows while its output waits for input: "Input Needed", the prompt
// line, quick "Yes"/"No" answers, an answer field and "Send". Answers go to the view model, which
// writes them to the process and logs only that input was sent. A prompt that asks for a
// password, passphrase, token or PIN gets a field that hides what is typed.

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace bramblet {

class ServiceViewModel;
class SettingsTextField;
class Theme;
class ThemedLabel;

class PromptOverlay : public QWidget {
    Q_OBJECT

public:
    PromptOverlay(Theme &theme, ServiceViewModel *viewModel, QWidget *parent = nullptr);

    // Whether a prompt asks for something that must not show on screen.
    static bool looksSecret(const QString &prompt);

    void submit();
    bool isSecret() const;

    ThemedLabel *promptLabel() const { return m_prompt; }
    SettingsTextField *answerField() const { return m_field; }
    QPushButton *yesButton() const { return m_yes; }
    QPushButton *sendButton() const { return m_send; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    Theme &m_theme;
    QPointer<ServiceViewModel> m_viewModel;
    ThemedLabel *m_prompt;
    SettingsTextField *m_field;
    QPushButton *m_yes;
    QPushButton *m_no;
    QPushButton *m_send;
};

} // namespace bramblet
