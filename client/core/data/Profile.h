// Organisation profiles (table PROFILE), their receipt and key folders, the key-medium descriptions that
// read a profile's key without a dialog, and the per-user key-media folder list in the registry.
// Database failures pass to the caller as qax::DatabaseError.
#pragma once

#include "client/core/Interfaces.h"

#include <QString>
#include <QVector>

#include <cstdint>

namespace qax {

// How many signatures an organisation's reports get.
enum TSignType : uint8_t
{
    stSignOne,
    stSignTwo,
    stSignThree
};

// What follows signing.
enum TAfterSignAction : uint8_t
{
    asSaveToFile,
    asSendWiaEmail
};

struct TProfile
{
    int32_t Id = 0;
    QString name;
    QString Code;
    TSignType SignType = stSignOne;
    TAfterSignAction SignAfterAction = asSaveToFile;
    bool SignSeparate = false;
    QString CatalogOutQuvra;
    QString CatalogOutDpi;
    QString CatalogOutDks;
    // In clear here, scrambled in the database.
    QString KeyBuhPassword;
    QString KeyDirPassword;
    QString KeyStampPassword;
    // EMAIL_ACCOUNT ID of the profile's mail account, 0 when none.
    int32_t DefaultAccountId = 0;
};

using TProfiles = QVector<TProfile>;

// False (Profile unchanged) when there is no such row.
bool LoadProfile(int32_t Id, TProfile& Profile);
// All profiles, names in descending order; False when there are none.
bool LoadProfiles(TProfiles& Profiles);
// Adds a row, sets Profile.Id and stores every field.
bool NewProfile(TProfile& Profile);
// Writes every column of row Id; a default account that has no row is stored as none.
bool SaveProfile(int32_t Id, const TProfile& Profile);
// Removes the profile and its receipts' rows; its files stay on disk.
bool DeleteProfile(int32_t Id);
// One line for logs, without the passwords.
QString ProfileToText(const TProfile& Profile);

// data/tickets/<code>/ (a 9-character code gets a leading "0"), created when missing; a failure to
// create it is logged only. Raises qax::Error for a code that is not a plain folder name.
QString TicketsFolder(const QString& Code);
// Files directly in TicketsFolder(Code).
int32_t TicketsCount(const QString& Code);

// data/keys/<code>/<role>/Key-6.dat. Raise qax::Error for a code that is not a plain folder name.
QString GetKeyBuhFile(const TProfile& Profile);
QString GetKeyDirFile(const TProfile& Profile);
QString GetKeyStampFile(const TProfile& Profile);

// The file-system medium (type 4) and the role's folder (device 0, 1, 2) with the role's password when
// its key file exists; type and device -1 and no password otherwise.
void GetKeyBuhMedia(const TProfile& Profile, TKeyMedia& Media);
void GetKeyDirMedia(const TProfile& Profile, TKeyMedia& Media);
void GetKeyStampMedia(const TProfile& Profile, TKeyMedia& Media);

// Rewrites HKEY_CURRENT_USER\Software\Velmora\Key Medias\File System\Folders so that it lists exactly the
// profile's three key folders. Raises platform::RegistryError when a value cannot be written.
void RegisterKeyFolders(const TProfile& Profile);

} // namespace qax
