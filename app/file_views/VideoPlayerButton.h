#pragma once

// How a user starts videos in the drawer's player: a small button in the window's title row that
// opens a form to paste a link of the video service and play it now or queue it, with the queue
// listed under "Up Next" (play or remove a row, clear them all). Everything it shows and changes
// lives in the drawer store.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace bramblet {

class FileDrawerStore;
class SettingsTextField;
class Theme;
class ThemedLabel;

class VideoLinkForm : public QWidget {
    Q_OBJECT

public:
    VideoLinkForm(Theme &theme, FileDrawerStore &store, std::function<void()> onDone, QWidget *parent = nullptr);

    bool isPlayingOrQueued() const;
    // Plays the pasted link, or queues it; an unreadable text shows the error line.
    void submit(bool queue);
    SettingsTextField *field() const { return m_field; }
    bool showsError() const;
    QStringList buttonTitles() const;
    QStringList rowTitles() const;

private:
    void rebuild();

    Theme &m_theme;
    FileDrawerStore &m_store;
    std::function<void()> m_onDone;
    SettingsTextField *m_field = nullptr;
    ThemedLabel *m_error = nullptr;
    QWidget *m_buttons = nullptr;
    QWidget *m_queue = nullptr;
    QWidget *m_rows = nullptr;
    QWidget *m_scroll = nullptr;
    QString m_shape;
};

class VideoPlayerButton : public QAbstractButton {
    Q_OBJECT

public:
    VideoPlayerButton(Theme &theme, FileDrawerStore &store, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    VideoLinkForm *form() const { return m_form; }
    void togglePopover();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    FileDrawerStore &m_store;
    bool m_hovered = false;
    QPointer<QWidget> m_popover;
    QPointer<VideoLinkForm> m_form;
};

} // namespace bramblet
