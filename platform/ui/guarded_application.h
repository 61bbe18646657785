// The application object of the GUI programs: a QApplication whose every event delivery runs
// inside deliverGuarded (crash.h), so that no exception crosses the event loop.
#pragma once

#include "platform/ui/crash.h"

#include <QApplication>

namespace ui {

class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ui
