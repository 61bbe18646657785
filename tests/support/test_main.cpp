// Test entry. Test programs of windows (built with VD_TEST_GUI) run under a QApplication,
// offscreen, so that code using Qt's GUI-thread helpers behaves as in the programs; the tests of
// logic classes run under a QCoreApplication and never load Qt Widgets.
#ifdef VD_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef VD_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
