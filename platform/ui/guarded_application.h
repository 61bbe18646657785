// The application object of the GUI programs: a QApplication whose every event delivery runs
// inside deliverGuarded (crash.h), so that no exception crosses the event loop.
#pragma once

#include "platform/ui/crash.h"

#include <QApplication>
#include <QLocale>

class QTranslator;

namespace ui {

class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Loads Qt's own translations for `locale` (the standard buttons of message boxes, the file
// dialogs, context menus) from Qt's translations folder and installs them in the application.
// The translator (owned by the application; QCoreApplication::removeTranslator takes it out
// again), or nullptr when no translation for that locale is installed.
// The file and colour dialogs are Qt's own from then on: a desktop's native dialog (GTK, portal)
// speaks the desktop's language and ignores these translations ("Cancel" on an English desktop).
QTranslator* installQtTranslations(const QLocale& locale);

} // namespace ui
