/*
 * Checks that PrintText writes text to the PDF file set by SetPrintOutputFile, and that it shows
 * print failures in a message box while still returning true. TearDown clears the output file so
 * the setting does not carry into other tests.
 */
#include "DataTestSupport.h"
#include "client/core/data/Utils.h"

#include "platform/MessageBox.h"

#include <QPrinterInfo>

#include <gtest/gtest.h>

namespace qax {
namespace {

class Printing : public test::TempRoot
{
protected:
    void TearDown() override
    {
        SetPrintOutputFile(QString());
        TempRoot::TearDown();
    }
};

TEST_F(Printing, ReceiptTextIsPrinted)
{
    const QString pdf = root + QStringLiteral("receipt.pdf");
    SetPrintOutputFile(pdf);
    platform::MessageBoxRecorder boxes;
    EXPECT_TRUE(PrintText(QStringLiteral("Квитанція №1\r\nДокумент прийнято")));
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF"));
}

TEST_F(Printing, FailureIsShownAndStillTrue)
{
    SetPrintOutputFile(root + QStringLiteral("no/such/folder/receipt.pdf"));
    platform::MessageBoxRecorder boxes;
    EXPECT_TRUE(PrintText(QStringLiteral("text")));
    // With no default printer and no output file, printing has nowhere to go. rfind at position 0
    // checks that the last box's text starts with the prefix.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        SetPrintOutputFile(QString());
        EXPECT_TRUE(PrintText(QStringLiteral("text")));
        ASSERT_GE(boxes.count(), 1u);
        EXPECT_EQ(boxes.last().text.rfind("Помилка друку: ", 0), 0u) << boxes.last().text;
    }
}

} // namespace
} // namespace qax
