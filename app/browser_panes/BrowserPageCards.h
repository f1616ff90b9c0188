#pragma once

// What lies over a browser pane's page besides its cover: the first waiting page dialog of the
// tab as a card over a dimmed page (alert, confirmation, prompt, sign-in, certificate and camera
// questions), and the tab's downloads as small cards in the bottom-right corner. Both read the
// manager's lists and answer through them; they hold no state of their own beyond the typed text.

#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class BrowserDownloads;
class BrowserPageDialogs;
class SettingsTextField;
class Theme;

class BrowserPageDialogOverlay : public QWidget {
    Q_OBJECT
public:
    BrowserPageDialogOverlay(Theme &theme, BrowserPageDialogs &dialogs, const QUuid &sessionId,
                             QWidget *parent = nullptr);

    // Shown only while the tab has a waiting dialog.
    void refresh();
    QWidget *card() const { return m_card; }
    // The card's controls, for the pane's keyboard and for tests.
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *cancelButton() const { return m_cancel; }
    SettingsTextField *textField() const { return m_text; }
    SettingsTextField *passwordField() const { return m_password; }
    void answer(bool accepted);
    // Gives the page the keyboard back after the card that held it went away.
    std::function<void()> returnFocus;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void placeCard();

    Theme &m_theme;
    BrowserPageDialogs &m_dialogs;
    QUuid m_sessionId;
    QUuid m_dialogId;
    int m_kind = 0;
    QWidget *m_card = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_cancel = nullptr;
    SettingsTextField *m_text = nullptr;
    SettingsTextField *m_password = nullptr;
};

class BrowserDownloadsOverlay : public QWidget {
    Q_OBJECT
public:
    BrowserDownloadsOverlay(Theme &theme, BrowserDownloads &downloads, const QUuid &sessionId,
                            QWidget *parent = nullptr);

    // Rebuilds the rows; hidden without items. Placed by the pane at its bottom-right corner.
    void refresh();
    // Back into the parent's bottom-right corner (the pane was resized).
    void place();
    QStringList rowTexts() const;

private:
    Theme &m_theme;
    BrowserDownloads &m_downloads;
    QUuid m_sessionId;
    QVBoxLayout *m_column = nullptr;
};

} // namespace bramblet
