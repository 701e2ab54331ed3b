// The send and receive lists in a font larger than any a test run draws them in: the authority column keeps the
// room its heading takes.
#include "client/ui/ReceiveTicketsForm.h"
#include "client/ui/SendReportsForm.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace qax {
namespace {

TEST(ListColumns, TheAuthorityHeadingFitsInALargeFont)
{
    const QFont normal = QApplication::font();
    QFont large = normal;
    large.setPointSize(20);
    QApplication::setFont(large);
    auto send = std::make_unique<TFrameReports>();
    auto receive = std::make_unique<TFrameTickets>();
    QApplication::setFont(normal);
    for (QWidget* frame : {static_cast<QWidget*>(send.get()), static_cast<QWidget*>(receive.get())}) {
        SCOPED_TRACE(frame->metaObject()->className());
        frame->resize(1600, 600);
        frame->show();
        const QStringList faults = widget_fit::faultsNow(frame).filter(QStringLiteral("\"Установа\""));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
} // namespace qax
