/*
 * Sends each event through deliverGuarded on its way to QApplication, and loads Qt's translations
 * into a translator owned by the application object, which must therefore exist before
 * installQtTranslations is called.
 */
#include "platform/ui/guarded_application.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace ui {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    return deliverGuarded([&] { return QApplication::notify(receiver, event); }, receiver, event);
}

QTranslator* installQtTranslations(const QLocale& locale) {
    // Set before the load is tried, so it stays in force even when the result is nullptr.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // "qt" is the meta catalogue that pulls in qtbase and the other modules' catalogues.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace ui
