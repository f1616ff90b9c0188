#pragma once

// The program's application object: an exception that leaves an event handler is reported to the
// crash reporter before it goes on (Qt cannot carry it through its event loop, so what follows is
// the platform's own end). Made in app/main.cpp; tests use a plain QApplication.

#include <QApplication>

namespace bramblet {

class ReportingApplication : public QApplication {
    Q_OBJECT
public:
    ReportingApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace bramblet
