#pragma once

// The page dialogs waiting over each tab: a page's alert, confirmation and prompt, a camera or
// microphone request, an untrusted certificate and an HTTP sign-in. The pane shows the first
// waiting dialog of its tab as a card; answering it removes it and resumes whoever waits for it
// (a page blocked in its dialog call, a certificate or sign-in challenge). Dialogs of a tab are
// answered as cancelled when its page goes (its process ended, it went back or forward, it closed).

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

struct BrowserPageDialog {
    enum class Kind { alert, confirm, prompt, login };

    struct Answer {
        bool accepted = false;
        QString text;     // a prompt's typed text
        QString userName; // a sign-in's
        QString password;
        // Nobody answered: the dialog went with its page (closed, gone to another document, its
        // process ended). Never accepted.
        bool dismissed = false;
    };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::alert;
    QString title;
    QString message;
    QString acceptTitle = QStringLiteral("OK");
    QString cancelTitle = QStringLiteral("Cancel");
    // A prompt's default text; a sign-in's proposed user name.
    QString defaultText;
    // Called once with the user's answer (or a cancel when the dialog is dismissed).
    std::function<void(const Answer &)> answer;
};

class BrowserPageDialogs : public QObject {
    Q_OBJECT
public:
    explicit BrowserPageDialogs(QObject *parent = nullptr);
    ~BrowserPageDialogs() override;

    void add(const QUuid &sessionId, BrowserPageDialog dialog);
    // The first waiting dialog of the tab (its answer function left out), or none.
    std::optional<BrowserPageDialog> current(const QUuid &sessionId) const;
    int count(const QUuid &sessionId) const;
    // Answers the tab's dialog `dialogId`; false when it no longer waits.
    bool answer(const QUuid &sessionId, const QUuid &dialogId, const BrowserPageDialog::Answer &answer);
    // Every waiting dialog of the tab answered as cancelled, in arrival order.
    void dismissAll(const QUuid &sessionId);

signals:
    void changed(const QUuid &sessionId);

private:
    QHash<QUuid, QList<BrowserPageDialog>> m_dialogs;
};

// "host:port says", "host says", "This page says".
QString pageDialogTitle(const QString &host, int port);

} // namespace bramblet
