#pragma once

// Keeps one scroll area of the drawer where the user left it, across tab switches and restarts.
// At the start it waits for the document to grow tall enough for the remembered offset and then
// jumps there once; a second later it goes as far as it can and remembers that instead. From then
// on, or as soon as the user scrolls, it records every position under its key in the drawer
// store (which saves them after a quiet moment). Offsets are in pixels from the top; a plain-text
// editor's bar counts lines, so its tracker is given the pixels of one step.

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QScrollBar;
class QWidget;

namespace bramblet {

class FileDrawerStore;

class DrawerScrollTracker : public QObject {
    Q_OBJECT

public:
    // `pixelsPerStep`: what one step of the vertical bar is worth; empty means one pixel.
    DrawerScrollTracker(QString key, FileDrawerStore &store, QAbstractScrollArea *area,
                        std::function<double()> pixelsPerStep = {}, QObject *parent = nullptr);
    ~DrawerScrollTracker() override;

    const QString &key() const { return m_key; }
    std::optional<double> pendingOffset() const { return m_pending; }
    double currentOffset() const;
    // Puts the view at the pending offset once the document reaches it; forced: as far as it goes.
    void restore(bool force);
    // Ends the tracking for good: nothing more is restored or recorded.
    void stop();
    // How long a restore waits for the document before it settles for what can be reached.
    static constexpr int forcedRestoreMs = 1000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollBar *bar() const;
    double step() const;
    void record();
    void userScrolled();

    QString m_key;
    QPointer<FileDrawerStore> m_store;
    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_viewport;
    // The area and its viewport as plain objects, for the event filter.
    QList<QPointer<QObject>> m_filtered;
    std::function<double()> m_pixelsPerStep;
    std::optional<double> m_pending;
    QList<QMetaObject::Connection> m_connections;
    bool m_stopped = false;
};

} // namespace bramblet
