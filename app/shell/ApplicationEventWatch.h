#pragma once

// The program's one application-wide event filter for what several parts follow: the user's input
// to any of our windows (key, click, move, wheel, touch, pen) and changes of a top-level window's
// exposure, visibility or state. Every event of the program passes an application filter, so there
// is one, and the parts that care connect to its signals. It never consumes an event.

#include <QObject>

namespace bramblet {

class ApplicationEventWatch : public QObject {
    Q_OBJECT

public:
    // Installs itself on the running application; removes itself when destroyed.
    explicit ApplicationEventWatch(QObject *parent = nullptr);
    ~ApplicationEventWatch() override;

signals:
    void userInput();
    void windowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace bramblet
