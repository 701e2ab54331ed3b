// The client's application object brings Qt's own texts in Ukrainian.
#include "tests/support/QtTranslationChecks.h"

#include <gtest/gtest.h>

TEST(ClientQtTexts, MessageBoxAndFileDialogAreInUkrainian)
{
    qax::test::expectUkrainianQtTexts();
}
