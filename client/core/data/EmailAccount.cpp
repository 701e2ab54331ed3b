/*
 * Reads and writes EMAIL_ACCOUNT rows through Core's query objects and maps each row to a
 * TEmailAccount by column name. Inserting takes two steps: an insert that returns the new ID, then
 * an update that stores the fields. Deleting also clears the profiles' DEFAULT_ACCOUNT links to
 * the removed row.
 */
#include "client/core/data/EmailAccount.h"

#include "client/core/Core.h"

namespace qax {

namespace {

// Ports are read as text, and the two secure options are read as integers and cast straight to
// TSecureOptions.
TEmailAccount readAccount(const IQueryResultsPtr& row)
{
    const auto text = [&](const char* name) { return row->GetValue(QString::fromLatin1(name)).toString(); };
    const auto number = [&](const char* name) { return row->GetValue(QString::fromLatin1(name)).toInt(); };
    TEmailAccount a;
    a.Id = number("ID");
    a.Email = text("USER_EMAIL");
    a.POPHost = text("POP_HOST");
    a.POPPort = text("POP_PORT");
    a.POPSecure = static_cast<TSecureOptions>(number("POP_SECURE"));
    a.POPUser = text("POP_USER");
    a.POPPassword = text("POP_PASSWORD");
    a.SMTPHost = text("SMTP_HOST");
    a.SMTPPort = text("SMTP_PORT");
    a.SMTPSecure = static_cast<TSecureOptions>(number("SMTP_SECURE"));
    a.SMTPUser = text("SMTP_USER");
    a.SMTPPassword = text("SMTP_PASSWORD");
    return a;
}

} // namespace

bool GetProfileAccount(int32_t ProfileId, TEmailAccount& Account)
{
    IQueryPtr query = Core::NewQuery();
    IQueryResultsPtr results;
    // The same query and results objects serve both lookups; Account is assigned only after both
    // have found a row, so on False it is left unchanged.
    query->Select(QStringLiteral("select DEFAULT_ACCOUNT from PROFILE where ID=:1"), {ProfileId}, results);
    if (!results || results->Eof()) {
        return false;
    }
    const int32_t accountId = results->GetValue(QStringLiteral("DEFAULT_ACCOUNT")).toInt();
    query->Select(QStringLiteral("select * from EMAIL_ACCOUNT where ID=:1"), {accountId}, results);
    if (!results || results->Eof()) {
        return false;
    }
    Account = readAccount(results);
    return true;
}

bool LoadAccounts(TEmailAccounts& Accounts)
{
    // The list is cleared first, so a False result always leaves it empty.
    Accounts.clear();
    IQueryResultsPtr results;
    Core::NewQuery()->Select(QStringLiteral("select * from EMAIL_ACCOUNT"), {}, results);
    if (!results) {
        return false;
    }
    // Rows are appended in the order the cursor returns them; Next moves on until Eof.
    while (!results->Eof()) {
        Accounts.append(readAccount(results));
        results->Next();
    }
    return !Accounts.isEmpty();
}

bool InsertAccount(TEmailAccount& Account)
{
    IQueryResultsPtr results;
    // The row is created with an empty USER_EMAIL only to get its ID from the results;
    // UpdateAccount then writes the real values.
    Core::NewQuery()->Insert(QStringLiteral("insert into EMAIL_ACCOUNT(USER_EMAIL) values (:1)"), {QString()}, results);
    if (!results || results->Eof()) {
        return false;
    }
    Account.Id = results->GetValue(QStringLiteral("ID")).toInt();
    UpdateAccount(Account);
    return true;
}

bool UpdateAccount(const TEmailAccount& Account)
{
    IQueryResultsPtr results;
    // Parameters bind by position ?1..?12 in the order of this list, with the ID last for the
    // where clause; adding a column means renumbering both.
    Core::NewQuery()->Exec(QStringLiteral("update EMAIL_ACCOUNT set USER_EMAIL=?1, POP_HOST=?2, POP_PORT=?3, "
                                          "POP_SECURE=?4, POP_USER=?5, POP_PASSWORD=?6, SMTP_HOST=?7, SMTP_PORT=?8, "
                                          "SMTP_SECURE=?9, SMTP_USER=?10, SMTP_PASSWORD=?11 where ID=?12"),
                           {Account.Email,
                            Account.POPHost,
                            Account.POPPort,
                            static_cast<int>(Account.POPSecure),
                            Account.POPUser,
                            Account.POPPassword,
                            Account.SMTPHost,
                            Account.SMTPPort,
                            static_cast<int>(Account.SMTPSecure),
                            Account.SMTPUser,
                            Account.SMTPPassword,
                            Account.Id},
                           results);
    return true;
}

bool DeleteAccount(int32_t Id)
{
    IQueryPtr query = Core::NewQuery();
    IQueryResultsPtr results;
    query->Exec(QStringLiteral("delete from EMAIL_ACCOUNT where ID=:1"), {Id}, results);
    // Profiles that named the deleted account as their default are set to NULL, so
    // GetProfileAccount no longer follows a link to a missing row.
    query->Exec(QStringLiteral("update PROFILE set DEFAULT_ACCOUNT=NULL where DEFAULT_ACCOUNT=:1"), {Id}, results);
    return true;
}

} // namespace qax
