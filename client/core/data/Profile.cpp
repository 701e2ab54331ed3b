/*
 * Loads, saves and deletes rows of table PROFILE through Core::NewQuery, descrambling key
 * passwords on the way in and scrambling them on the way out, and derives a profile's folders on
 * disk from its Code. readProfile is the single row-to-struct mapping that both loaders use. Every
 * key-file getter, key-media getter and RegisterKeyFolders builds its path through keyFile, so
 * checkedCode guards each of them. The three KeyRole constants tie a role's folder name to the
 * order number used both as the TKeyMedia device and in the registry.
 */
#include "client/core/data/Profile.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/PrivateFiles.h"
#include "client/core/TextTools.h"
#include "client/core/data/Debug.h"
#include "client/core/data/PasswordEncode.h"
#include "client/core/data/Utils.h"

#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>

namespace qax {

namespace {

// RegisterKeyFolders deletes this whole tree under HKEY_CURRENT_USER and rebuilds it with one
// subkey per role.
const char KeyMediaFolders[] = "Software\\Velmora\\Key Medias\\File System\\Folders";

// A role's folder name serves both as the directory below data/keys/<code>/ and as the registry
// subkey name; order is the device index given to TKeyMedia and is written as OrderNumber.
struct KeyRole
{
    // Kept as UTF-8 so the same bytes go through QString::fromUtf8 into the file path and
    // unchanged into the std::string registry path.
    const char* folder; // UTF-8
    int32_t order;
};

constexpr KeyRole Buh{"Бухгалтер", 0};
constexpr KeyRole Dir{"Директор", 1};
constexpr KeyRole Stamp{"Печатка", 2};

// A code names one folder below data/keys/ and data/tickets/; it must not lead anywhere else.
const QString& checkedCode(const QString& code)
{
    // Rejecting '/', NUL, "." and ".." keeps the code a single path component; the same reference
    // is returned so the check can sit inside a path expression.
    if (code.contains(QLatin1Char('/')) || code.contains(QChar(0)) || code == QLatin1String(".")
        || code == QLatin1String("..")) {
        throw Error(QStringLiteral("Код організації \"%1\" не може бути назвою каталогу").arg(code));
    }
    return code;
}

QString keyFile(const TProfile& profile, const KeyRole& role)
{
    // For code "123" and role Dir this gives <data dir>keys/123/Директор/Key-6.dat; GetDataDir()
    // is joined with no separator added.
    return GetDataDir() + QStringLiteral("keys/") + checkedCode(profile.Code) + QLatin1Char('/')
           + QString::fromUtf8(role.folder) + QStringLiteral("/Key-6.dat");
}

QString folderOf(const QString& file)
{
    // Everything before the last '/', so a keyFile path yields its role folder; for text without
    // '/', lastIndexOf gives -1 and left(-1) returns the whole string.
    return file.left(file.lastIndexOf(QLatin1Char('/')));
}

void keyMedia(const QString& file, int32_t device, const QString& password, TKeyMedia& media)
{
    // Resetting every field first means a medium filled by an earlier call never survives when the
    // key file is missing; szLoginPass always ends up empty.
    media.TypeIndex = -1;
    media.DevIndex = -1;
    media.szPassword.clear();
    media.szLoginPass.clear();
    // isFile() is false both for a missing path and for a directory, so only an existing file
    // fills the medium.
    if (QFileInfo(file).isFile()) {
        media.TypeIndex = 4;
        media.DevIndex = device;
        media.szPassword = ToNarrow(password);
    }
}

TProfile readProfile(const IQueryResultsPtr& row)
{
    TProfile p;
    p.Id = row->GetValue(QStringLiteral("ID")).toInt();
    p.name = row->GetValue(QStringLiteral("NAME")).toString();
    p.Code = row->GetValue(QStringLiteral("CODE")).toString();
    // The stored number is cast without a range check, so an out-of-range value stays in the enum
    // as it is; ProfileToText checks the range before indexing.
    p.SignType = static_cast<TSignType>(row->GetValue(QStringLiteral("SIGN_TYPE")).toInt());
    p.SignAfterAction = static_cast<TAfterSignAction>(row->GetValue(QStringLiteral("SIGN_AFTER_ACTION")).toInt());
    p.SignSeparate = row->GetValue(QStringLiteral("SIGN_SEPARATE")).toInt() != 0;
    p.CatalogOutQuvra = row->GetValue(QStringLiteral("CATALOG_OUT_QUVRA")).toString();
    p.CatalogOutDpi = row->GetValue(QStringLiteral("CATALOG_OUT_DPI")).toString();
    p.CatalogOutDks = row->GetValue(QStringLiteral("CATALOG_OUT_DKS")).toString();
    // Only the three password columns are scrambled in the table; every other text column is read
    // as stored.
    p.KeyBuhPassword = DecodePasswordText(row->GetValue(QStringLiteral("KEY_BUH_PASS")).toString());
    p.KeyDirPassword = DecodePasswordText(row->GetValue(QStringLiteral("KEY_DIR_PASS")).toString());
    p.KeyStampPassword = DecodePasswordText(row->GetValue(QStringLiteral("KEY_STAMP_PASS")).toString());
    p.DefaultAccountId = row->GetValue(QStringLiteral("DEFAULT_ACCOUNT")).toInt();
    return p;
}

} // namespace

bool LoadProfile(int32_t Id, TProfile& Profile)
{
    IQueryResultsPtr results;
    // ID is the table's primary key, so at most one row matches.
    Core::NewQuery()->Select(QStringLiteral("select * from PROFILE where id=:1"), {Id}, results);
    // A select that yields no rows leaves results null, so either test means "no such profile" and
    // Profile is left untouched.
    if (!results || results->Eof()) {
        return false;
    }
    Profile = readProfile(results);
    return true;
}

bool LoadProfiles(TProfiles& Profiles)
{
    Profiles.clear();
    IQueryResultsPtr results;
    // Rows are read until Eof, advancing with Next; the SQL's order by NAME desc decides the order
    // of the vector.
    Core::NewQuery()->Select(QStringLiteral("select * from PROFILE order by NAME desc"), {}, results);
    if (!results) {
        return false;
    }
    while (!results->Eof()) {
        Profiles.append(readProfile(results));
        results->Next();
    }
    // Profiles was cleared first, so it is empty whenever False comes back, whether the select
    // gave no result object or no rows.
    return !Profiles.isEmpty();
}

bool NewProfile(TProfile& Profile)
{
    IQueryResultsPtr results;
    // The row is inserted with only NAME set so that the database assigns the ID; Insert hands
    // back that rowid as "ID", and Profile.Id must be set before SaveProfile so the update targets
    // the new row.
    Core::NewQuery()->Insert(QStringLiteral("insert into PROFILE(NAME) values(NULL)"), {}, results);
    Profile.Id = results->GetValue(QStringLiteral("ID")).toInt();
    return SaveProfile(Profile.Id, Profile);
}

bool SaveProfile(int32_t Id, const TProfile& Profile)
{
    IQueryPtr query = Core::NewQuery();
    IQueryResultsPtr results;
    // The '?' parameters are bound in list order, so the values must stay in the column order of
    // the SQL; the KEY_*_PATH columns are never written.
    query->Exec(QStringLiteral("update PROFILE set NAME=?, CODE=?, SIGN_TYPE=?, SIGN_AFTER_ACTION=?, SIGN_SEPARATE=?, "
                               "CATALOG_OUT_QUVRA=?, CATALOG_OUT_DPI=?, CATALOG_OUT_DKS=?, KEY_BUH_PASS=?, "
                               "KEY_DIR_PASS=?, KEY_STAMP_PASS=? where id=?"),
                {Profile.name,
                 Profile.Code,
                 static_cast<int>(Profile.SignType),
                 static_cast<int>(Profile.SignAfterAction),
                 Profile.SignSeparate ? 1 : 0,
                 Profile.CatalogOutQuvra,
                 Profile.CatalogOutDpi,
                 Profile.CatalogOutDks,
                 EncodePasswordText(Profile.KeyBuhPassword),
                 EncodePasswordText(Profile.KeyDirPassword),
                 EncodePasswordText(Profile.KeyStampPassword),
                 Id},
                results);

    // The account is kept only if EMAIL_ACCOUNT has that row; account stays 0 both for a missing
    // row and for DefaultAccountId 0, e.g. 7 with no account 7 stores NULL.
    int32_t account = 0;
    query->Select(QStringLiteral("select * from EMAIL_ACCOUNT where id=:1"), {Profile.DefaultAccountId}, results);
    if (results && !results->Eof()) {
        account = Profile.DefaultAccountId;
    }
    if (account != 0) {
        query->Exec(QStringLiteral("update PROFILE set DEFAULT_ACCOUNT=:1 where id=:2"), {account, Id}, results);
    } else {
        query->Exec(QStringLiteral("update PROFILE set DEFAULT_ACCOUNT=NULL where id=:1"), {Id}, results);
    }
    return true;
}

bool DeleteProfile(int32_t Id)
{
    IQueryPtr query = Core::NewQuery();
    IQueryResultsPtr results;
    // The two deletes are separate statements with no transaction spanning them.
    query->Exec(QStringLiteral("delete from PROFILE where ID=:1"), {Id}, results);
    query->Exec(QStringLiteral("delete from TICKET where ID_PROFILE=:1"), {Id}, results);
    return true;
}

QString ProfileToText(const TProfile& Profile)
{
    try {
        // Both tables are indexed by the enum value; the range checks below leave the field empty
        // for an unknown number instead of reading past the arrays.
        static const char* const signTypes[] = {"1_sign", "2_sign", "3_sign"};
        static const char* const afterSign[] = {"SaveToFile", "SendEmail"};
        const auto signType = static_cast<unsigned>(Profile.SignType);
        const auto after = static_cast<unsigned>(Profile.SignAfterAction);
        // All nine arguments go through one multi-argument arg() call, which substitutes in one
        // pass, so a name containing "%2" is not expanded again.
        return QStringLiteral("[Id=%1; Name=%2; Code=%3; SignType=%4; AfterSign=%5; SeparateSign=%6; "
                              "CatalogOutQUVRA=%7; CatalogOutDPI=%8; CatalogOutDKS=%9]")
            .arg(QString::number(Profile.Id),
                 Profile.name,
                 Profile.Code,
                 signType < 3 ? QString::fromLatin1(signTypes[signType]) : QString(),
                 after < 2 ? QString::fromLatin1(afterSign[after]) : QString(),
                 Profile.SignSeparate ? QStringLiteral("True") : QStringLiteral("False"),
                 Profile.CatalogOutQuvra,
                 Profile.CatalogOutDpi,
                 Profile.CatalogOutDks);
    } catch (const std::exception& e) {
        return QStringLiteral("[Exception: ") + QString::fromUtf8(e.what()) + QLatin1Char(']');
    }
}

QString TicketsFolder(const QString& Code)
{
    // A 9-character code such as "123456789" becomes "0123456789", giving <data
    // dir>tickets/0123456789/; codes of other lengths are used as given.
    QString code = checkedCode(Code);
    if (code.size() == 9) {
        code.prepend(QLatin1Char('0'));
    }
    const QString folder = GetDataDir() + QStringLiteral("tickets/") + code + QLatin1Char('/');
    // A failed creation is only logged and the path is still returned, so callers may then find
    // nothing in it.
    if (!ForcePrivateFolders(folder)) {
        Log(QStringLiteral("помилка створення каталогу ") + folder, QStringLiteral("receive_tickets"));
    }
    return folder;
}

int32_t TicketsCount(const QString& Code)
{
    QStringList files;
    // TicketsFolder creates the folder as a side effect; a FindFiles failure counts as zero files.
    if (!FindFiles(TicketsFolder(Code), &files, QStringLiteral("*"), 1)) {
        return 0;
    }
    return static_cast<int32_t>(files.size());
}

QString GetKeyBuhFile(const TProfile& Profile)
{
    return keyFile(Profile, Buh);
}

QString GetKeyDirFile(const TProfile& Profile)
{
    return keyFile(Profile, Dir);
}

QString GetKeyStampFile(const TProfile& Profile)
{
    return keyFile(Profile, Stamp);
}

void GetKeyBuhMedia(const TProfile& Profile, TKeyMedia& Media)
{
    // The role's order (0, 1 or 2) becomes the device index.
    keyMedia(GetKeyBuhFile(Profile), Buh.order, Profile.KeyBuhPassword, Media);
}

void GetKeyDirMedia(const TProfile& Profile, TKeyMedia& Media)
{
    keyMedia(GetKeyDirFile(Profile), Dir.order, Profile.KeyDirPassword, Media);
}

void GetKeyStampMedia(const TProfile& Profile, TKeyMedia& Media)
{
    keyMedia(GetKeyStampFile(Profile), Stamp.order, Profile.KeyStampPassword, Media);
}

void RegisterKeyFolders(const TProfile& Profile)
{
    // All three paths are computed before the registry is touched, so a code refused by
    // checkedCode throws before the existing tree is deleted.
    const struct
    {
        const KeyRole& role;
        QString file;
    } entries[] = {{Buh, GetKeyBuhFile(Profile)}, {Dir, GetKeyDirFile(Profile)}, {Stamp, GetKeyStampFile(Profile)}};

    // A list that was not there is no error.
    platform::deleteRegistryTree(platform::HKEY_CURRENT_USER, KeyMediaFolders);
    // Subkeys already written when a later create fails stay in the registry.
    for (const auto& entry : entries) {
        const std::string path = std::string(KeyMediaFolders) + "\\" + entry.role.folder;
        platform::RegistryKey key;
        if (!key.create(platform::HKEY_CURRENT_USER, path)) {
            throw platform::RegistryError(key.lastError(), "Cannot create registry key HKEY_CURRENT_USER\\" + path);
        }
        // Path is the role folder without a trailing '/', converted to UTF-8 by toStdString.
        key.writeString("Path", folderOf(entry.file).toStdString());
        key.writeDword("OrderNumber", static_cast<platform::DWORD>(entry.role.order));
    }
}

} // namespace qax
