// The send and receive lists in a font larger than any a test run draws them in: the authority column keeps the
// room its heading and its longest authority take.
#include "client/ui/ReceiveTicketsForm.h"
#include "client/ui/SendReportsForm.h"
#include "client/ui/ViewTicketForm.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace qax {
namespace {

TEST(ListColumns, TheAuthorityColumnHoldsItsHeadingAndEveryAuthorityInALargeFont)
{
    const QFont normal = QApplication::font();
    QFont large = normal;
    large.setPointSize(20);
    QApplication::setFont(large);
    auto send = std::make_unique<TFrameReports>();
    auto receive = std::make_unique<TFrameTickets>();
    QApplication::setFont(normal);
    for (auto [frame, list] : {std::pair<QWidget*, QTreeWidget*>{send.get(), send->ListView},
                               std::pair<QWidget*, QTreeWidget*>{receive.get(), receive->ListView}}) {
        SCOPED_TRACE(frame->metaObject()->className());
        for (const TDocumentAgency agency : {daUnknown, daQuvra, daDPI, daDKS}) {
            auto* row = new QTreeWidgetItem(list);
            row->setText(0, QStringLiteral("звіт.xml"));
            row->setText(1, AgencyListText(agency));
        }
        frame->resize(1600, 600);
        frame->show();
        const QStringList faults = widget_fit::faultsNow(frame).filter(QStringLiteral("\"Установа\""));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        widget_fit::expectColumnFits(list, 1, QString::fromLatin1(frame->metaObject()->className()));
    }
}

} // namespace
} // namespace qax
