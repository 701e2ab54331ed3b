// Mail accounts (table EMAIL_ACCOUNT). Database failures pass to the caller as qax::DatabaseError.
#pragma once

#include "client/core/Interfaces.h"

#include <QString>
#include <QVector>

#include <cstdint>

namespace qax {

struct TEmailAccount
{
    int32_t Id = 0; // 0: not stored yet
    QString Email;
    QString POPHost;
    QString POPPort;
    TSecureOptions POPSecure = SECURE_NONE;
    QString POPUser;
    QString POPPassword;
    QString SMTPHost;
    QString SMTPPort;
    TSecureOptions SMTPSecure = SECURE_NONE;
    QString SMTPUser;
    QString SMTPPassword;

    bool operator==(const TEmailAccount&) const = default;
};

using TEmailAccounts = QVector<TEmailAccount>;

// The profile's default account; False (Account unchanged) when the profile or the account row is missing.
bool GetProfileAccount(int32_t ProfileId, TEmailAccount& Account);
// Every account in the table's order; False when there are none.
bool LoadAccounts(TEmailAccounts& Accounts);
// Adds a row, sets Account.Id and stores every field.
bool InsertAccount(TEmailAccount& Account);
bool UpdateAccount(const TEmailAccount& Account);
// Removes the account and unlinks it from every profile that used it.
bool DeleteAccount(int32_t Id);

} // namespace qax
