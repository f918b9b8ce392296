// Entry of the spectrum display's tests: a QApplication on the private X
// display (scripts/with-servers) with the X server's own OpenGL integration;
// the tests run on this main thread, which is the displays' window thread.
#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/GuiTestEnvironment.h"

int main(int argc, char **argv)
{
    hg::test::PrepareGuiEnvironment();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    hg::test::PinLoadedLibraries();
    return result;
}
