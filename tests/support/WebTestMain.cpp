#include "WebBrowser.h"

#include <QApplication>

#include <gtest/gtest.h>

// The main of a test program with real web views. The scheme is registered before the
// application object exists; every test deletes its views (and so their pages) itself, before
// the default profile and the application object go.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    RegisterGateScheme();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
