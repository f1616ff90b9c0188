#pragma once

// The drop target over an agent's terminal. It watches the drag events of the widget it is put on
// (so clicks, scrolling and selection still reach the terminal underneath) and turns a drop into
// what should be typed: local files as their resolved paths, else a dragged image saved as a PNG
// (readable by the user alone) in a fresh folder of this run's private drop folder, else an http or
// https link as text. A drag carrying only text is
// not taken. Each drop is read by the static helpers, so floating panels and tests use the same
// rules with callbacks of their own.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace bramblet {

class FilePromiseDropView : public QObject {
    Q_OBJECT

public:
    // What the drag carried besides files, read before any file is looked at.
    struct DropFallback {
        std::optional<QByteArray> image; // PNG
        std::optional<QUrl> link;
    };

    // Watches `area`'s drags; lives as long as `area`.
    explicit FilePromiseDropView(QWidget *area);
    // The area takes no drops of its own afterwards: pane drags pass to the panes beneath.
    ~FilePromiseDropView() override;

    std::function<void(const QStringList &)> onDrop;
    std::function<void(const QString &)> onDropText;
    std::function<void(bool)> onTargetChanged;

    QWidget *area() const { return m_area; }

    static bool canAcceptDrop(const QMimeData &mime);
    // The local files of the drag, each with every symbolic link resolved, in order; none empty.
    static QStringList filePaths(const QMimeData &mime);
    static std::optional<QByteArray> imagePNGData(const QMimeData &mime);
    static std::optional<QUrl> webLink(const QMimeData &mime);
    // This run's drop folder: "bramblet-drops/<pid>" in the user's private run-time folder, made
    // 0700 when missing. Nothing removes it, nor the folders of earlier runs, so an agent resumed
    // in a later run still reads what was dropped on it. None when it cannot be made.
    static std::optional<QString> dropFolder();
    // Saves the image in a new private "bramblet-drop-XXXXXXXX" folder of `temporaryFolder` (none
    // when that is empty); its path.
    static std::optional<QString> exportDroppedImage(const QByteArray &png, const std::optional<QUrl> &link,
                                                     const QString &temporaryFolder);
    static QString imageName(const std::optional<QUrl> &link);

    // The drop itself: reports through the callbacks; false when nothing usable was carried.
    bool performDrop(const QMimeData &mime);

    // This run's drop folder by default; empty when there is none.
    QString temporaryFolder;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool applyFallback(const DropFallback &fallback);
    void setTargeted(bool on);

    QPointer<QWidget> m_area;
};

} // namespace bramblet
