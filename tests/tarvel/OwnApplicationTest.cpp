// The dialog library in a host without a Qt application: the application it makes for its windows carries Qt's
// own texts in Ukrainian, and goes when the last of the library's objects is released.
#include "dialogs/keys/Gui.h"
#include "tests/support/QtTranslationChecks.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarvel;

TEST(TarvelOwnApplication, CarriesQtTextsInUkrainian)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ASSERT_TRUE(haveGui());
    ASSERT_TRUE(ownsApplication());
    retainLibrary();

    qax::test::expectUkrainianQtTexts();

    releaseLibrary();
    EXPECT_FALSE(ownsApplication());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}
