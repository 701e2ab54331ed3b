/*
 * Reads, adds and deletes rows of TICKET, each call through a fresh query from Core::NewQuery with
 * positional parameters, and maps columns to TTicket fields by name. The receipt time is stored as
 * a day count through DateTimeToDouble and DoubleToDateTime, and the agency as its integer value.
 */
#include "client/core/data/Ticket.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/data/Utils.h"

namespace qax {

void ClearTicket(TTicket& Ticket)
{
    Ticket.Id = 0;
    Ticket.ProfileId = 0;
    Ticket.Received = QDateTime();
    Ticket.FileName.clear();
    Ticket.Data.clear();
    Ticket.Agency = daUnknown;
}

bool LoadTickets(int32_t ProfileId, TTickets& Tickets)
{
    IQueryResultsPtr results;
    Core::NewQuery()->Select(QStringLiteral("select * from TICKET where ID_PROFILE=:1"), {ProfileId}, results);
    // An empty result returns before the loop, so a profile without receipts leaves Tickets as it
    // was.
    if (!results || results->Eof()) {
        return false;
    }
    while (!results->Eof()) {
        TTicket t;
        t.Id = results->GetValue(QStringLiteral("ID")).toInt();
        t.ProfileId = results->GetValue(QStringLiteral("ID_PROFILE")).toInt();
        t.FileName = results->GetValue(QStringLiteral("FILE_NAME")).toString();
        t.Data = results->GetValue(QStringLiteral("CONTENT")).toString();
        t.Received = DoubleToDateTime(results->GetValue(QStringLiteral("RECEIVED")).toDouble());
        t.Agency = static_cast<TDocumentAgency>(results->GetValue(QStringLiteral("AGENCY")).toInt());
        Tickets.append(t);
        results->Next();
    }
    return true;
}

bool InsertTicket(TTicket& Ticket)
{
    if (Ticket.ProfileId == 0) {
        throw Error(QStringLiteral("Профіль не знайдено."));
    }
    IQueryResultsPtr results;
    Core::NewQuery()->Insert(
        QStringLiteral(
            "insert into TICKET(ID_PROFILE, FILE_NAME, CONTENT, RECEIVED, AGENCY) values (:1, :2, :3, :4, :5)"),
        {Ticket.ProfileId,
         Ticket.FileName,
         Ticket.Data,
         DateTimeToDouble(Ticket.Received),
         static_cast<int>(Ticket.Agency)},
        results);
    // The insert's result row carries the new row's ID. Without such a row the call returns false
    // and Ticket.Id keeps its old value.
    if (!results || results->Eof()) {
        return false;
    }
    Ticket.Id = results->GetValue(QStringLiteral("ID")).toInt();
    return true;
}

bool DeleteTicket(int32_t Id)
{
    IQueryResultsPtr results;
    // The result is not looked at, so deleting no row is not told apart from deleting one.
    Core::NewQuery()->Exec(QStringLiteral("delete from TICKET where id=:1"), {Id}, results);
    return true;
}

} // namespace qax
