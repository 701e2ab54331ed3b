// Stored receipts (table TICKET). Database failures pass to the caller as qax::DatabaseError.
#pragma once

#include "client/core/Interfaces.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdint>

namespace qax {

struct TTicket
{
    int32_t Id = 0; // 0: not stored yet
    int32_t ProfileId = 0;
    QString FileName;
    TDocumentAgency Agency = daUnknown;
    // Kept in the table as days since 1899-12-30 local time; invalid stands for 0.
    QDateTime Received;
    QString Data;

    bool operator==(const TTicket&) const = default;
};

using TTickets = QVector<TTicket>;

void ClearTicket(TTicket& Ticket);
// Appends the profile's receipts in the table's order; False (Tickets unchanged) when it has none.
bool LoadTickets(int32_t ProfileId, TTickets& Tickets);
// Stores the receipt and sets Ticket.Id. Raises qax::Error "Профіль не знайдено." for ProfileId 0.
bool InsertTicket(TTicket& Ticket);
// True also when there was no such row.
bool DeleteTicket(int32_t Id);

} // namespace qax
