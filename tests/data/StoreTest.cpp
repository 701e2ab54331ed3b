/*
 * Tests the stores of profiles, e-mail accounts and tickets on a fresh root that TempRoot makes
 * for each test, along with password scrambling, ticket and key folder paths, key media, the
 * registry list of key folders and the clean-up of a mailbox record's leftover files. Profiles
 * link to accounts through DefaultAccountId, and tickets link to profiles through ProfileId. So
 * several tests first create the row being linked to, then check what loading, saving or deleting
 * does to the linked rows. Some checks read columns directly through Core::NewQuery to see the
 * stored form rather than what the load functions return.
 */
#include "DataTestSupport.h"
#include "client/core/Error.h"
#include "client/core/PrivateFiles.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/PasswordEncode.h"
#include "client/core/data/Profile.h"
#include "client/core/data/ReceivedLetters.h"
#include "client/core/data/Ticket.h"
#include "tests/core/FileAge.h"

#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace qax {

// Compares profiles field by field so EXPECT_EQ can check a save-and-load round trip, passwords
// and DefaultAccountId included.
bool operator==(const TProfile& a, const TProfile& b)
{
    return a.Id == b.Id && a.name == b.name && a.Code == b.Code && a.SignType == b.SignType
           && a.SignAfterAction == b.SignAfterAction && a.SignSeparate == b.SignSeparate
           && a.CatalogOutQuvra == b.CatalogOutQuvra && a.CatalogOutDpi == b.CatalogOutDpi
           && a.CatalogOutDks == b.CatalogOutDks && a.KeyBuhPassword == b.KeyBuhPassword
           && a.KeyDirPassword == b.KeyDirPassword && a.KeyStampPassword == b.KeyStampPassword
           && a.DefaultAccountId == b.DefaultAccountId;
}

namespace {

using test::TempRoot;

// Builds a profile with Cyrillic text in a path and a password, and an empty stamp password, so
// the round trips cover non-ASCII text and the empty case.
TProfile sampleProfile(const QString& name)
{
    TProfile p;
    p.name = name;
    p.Code = QStringLiteral("12345678");
    p.SignType = stSignThree;
    p.SignAfterAction = asSendWiaEmail;
    p.SignSeparate = true;
    p.CatalogOutQuvra = QStringLiteral("/out/пенсійний");
    p.CatalogOutDpi = QStringLiteral("/out/dpi");
    p.CatalogOutDks = QStringLiteral("/out/dks");
    p.KeyBuhPassword = QStringLiteral("бухгалтер-1");
    p.KeyDirPassword = QStringLiteral("director");
    p.KeyStampPassword = QString();
    return p;
}

TEmailAccount sampleAccount()
{
    TEmailAccount a;
    a.Email = QStringLiteral("org@example.test");
    a.POPHost = QStringLiteral("pop.example.test");
    a.POPPort = QStringLiteral("995");
    a.POPSecure = SECURE_SSLTLS;
    a.POPUser = QStringLiteral("org");
    a.POPPassword = QStringLiteral("пароль POP");
    a.SMTPHost = QStringLiteral("smtp.example.test");
    a.SMTPPort = QStringLiteral("587");
    a.SMTPSecure = SECURE_STARTTLS;
    a.SMTPUser = QStringLiteral("org-smtp");
    a.SMTPPassword = QStringLiteral("пароль SMTP");
    return a;
}

TEST(PasswordEncode, RoundTripAndBase64Length)
{
    // Runs every length from 0 to 200, so each base64 padding case (n mod 3 of 0, 1 and 2) is met
    // many times.
    for (int n = 0; n <= 200; ++n) {
        SCOPED_TRACE(n);
        QByteArray password(n, '\0');
        for (int i = 0; i < n; ++i) {
            // Starts at 0x80 and steps by 37, so the bytes span the high half and include zero,
            // and a plain text round trip would not hide a signedness or encoding slip.
            password[i] = static_cast<char>((i * 37 + 0x80) & 0xFF);
        }
        const QByteArray stored = EncodePassword(password);
        // Stored length is the base64 length of n bytes: for n = 4, 4 * ((4 + 2) / 3) = 8
        // characters.
        EXPECT_EQ(stored.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(QByteArray::fromBase64(stored).size(), n);
        EXPECT_EQ(DecodePassword(stored), password);
    }
    // An empty stored value decodes to an empty password rather than failing.
    EXPECT_EQ(DecodePassword(QByteArray()), QByteArray());
}

TEST(PasswordEncode, ScramblePattern)
{
    const QByteArray key("ABC");
    QByteArray data("\x01\x01\x01\x01", 4);
    // With key "ABC", byte 0 takes key byte 1 ('B', 0x42), and 0x01 + 0x42 = 0x43; byte 2 takes
    // key byte 0 ('A'), giving 0x42. So scrambling adds the key byte, and false subtracts it back.
    ScramblePassword(data, key, true);
    // Byte i takes the key's byte (i + 1) mod L.
    EXPECT_EQ(data, QByteArray("\x43\x44\x42\x43", 4));
    ScramblePassword(data, key, false);
    EXPECT_EQ(data, QByteArray("\x01\x01\x01\x01", 4));
    // An empty key leaves the data as it is instead of dividing by a zero key length.
    ScramblePassword(data, QByteArray(), true);
    EXPECT_EQ(data, QByteArray("\x01\x01\x01\x01", 4));
    EXPECT_EQ(PasswordScrambleKey().size(), 38);
    // A trailing CR LF on the stored text is ignored when decoding.
    EXPECT_EQ(DecodePassword(EncodePassword("pw") + "\r\n"), QByteArray("pw"));
}

class Stores : public TempRoot
{};

TEST_F(Stores, ProfilesRoundTripWithScrambledPasswords)
{
    TProfiles none;
    // An empty table makes LoadProfiles return false and leaves the list empty.
    EXPECT_FALSE(LoadProfiles(none));
    EXPECT_TRUE(none.isEmpty());

    TProfile created = sampleProfile(QStringLiteral("B"));
    ASSERT_TRUE(NewProfile(created));
    // NewProfile writes the new row's id back into the passed profile.
    EXPECT_NE(created.Id, 0);
    TProfile loaded;
    ASSERT_TRUE(LoadProfile(created.Id, loaded));
    EXPECT_EQ(loaded, created);

    // The column holds the scrambled form, not the clear one.
    IQueryResultsPtr raw;
    Core::NewQuery()->Select(
        QStringLiteral("select KEY_BUH_PASS, KEY_STAMP_PASS from PROFILE where ID=?"), {created.Id}, raw);
    EXPECT_EQ(raw->GetValue(QStringLiteral("KEY_BUH_PASS")).toString(), EncodePasswordText(created.KeyBuhPassword));
    EXPECT_NE(raw->GetValue(QStringLiteral("KEY_BUH_PASS")).toString(), created.KeyBuhPassword);
    EXPECT_EQ(raw->GetValue(QStringLiteral("KEY_STAMP_PASS")).toString(), QString());

    TProfile a = sampleProfile(QStringLiteral("A"));
    TProfile c = sampleProfile(QStringLiteral("C"));
    ASSERT_TRUE(NewProfile(a));
    ASSERT_TRUE(NewProfile(c));
    TProfiles all;
    ASSERT_TRUE(LoadProfiles(all));
    ASSERT_EQ(all.size(), 3);
    // Inserted as B, A, C, yet loaded as C, B, A: the load's order is neither insertion nor
    // ascending id.
    EXPECT_EQ(all[0].name, QStringLiteral("C"));
    EXPECT_EQ(all[1].name, QStringLiteral("B"));
    EXPECT_EQ(all[2].name, QStringLiteral("A"));

    loaded.name = QStringLiteral("Нова назва");
    loaded.SignType = stSignOne;
    ASSERT_TRUE(SaveProfile(loaded.Id, loaded));
    TProfile again;
    ASSERT_TRUE(LoadProfile(loaded.Id, again));
    EXPECT_EQ(again, loaded);

    TProfile untouched = sampleProfile(QStringLiteral("unchanged"));
    // A missing id returns false and leaves the output profile untouched.
    EXPECT_FALSE(LoadProfile(9999, untouched));
    EXPECT_EQ(untouched.name, QStringLiteral("unchanged"));
}

TEST_F(Stores, DefaultAccountMustExist)
{
    TEmailAccount account = sampleAccount();
    ASSERT_TRUE(InsertAccount(account));
    TProfile p = sampleProfile(QStringLiteral("P"));
    // Points at an account that does not exist, which the store must not keep as a link.
    p.DefaultAccountId = account.Id + 100;
    ASSERT_TRUE(NewProfile(p));
    TProfile loaded;
    ASSERT_TRUE(LoadProfile(p.Id, loaded));
    // On load the dangling link reads as 0, while the caller's own struct keeps the value it
    // passed in.
    EXPECT_EQ(loaded.DefaultAccountId, 0);
    EXPECT_EQ(p.DefaultAccountId, account.Id + 100);

    p.DefaultAccountId = account.Id;
    ASSERT_TRUE(SaveProfile(p.Id, p));
    ASSERT_TRUE(LoadProfile(p.Id, loaded));
    EXPECT_EQ(loaded.DefaultAccountId, account.Id);
}

TEST_F(Stores, AccountsRoundTripAndUnlinkOnDelete)
{
    TEmailAccounts accounts;
    EXPECT_FALSE(LoadAccounts(accounts));

    TEmailAccount first = sampleAccount();
    ASSERT_TRUE(InsertAccount(first));
    TEmailAccount second = sampleAccount();
    second.Email = QStringLiteral("other@example.test");
    ASSERT_TRUE(InsertAccount(second));
    ASSERT_TRUE(LoadAccounts(accounts));
    ASSERT_EQ(accounts.size(), 2);
    // Accounts load in insertion order, and every field survives the round trip, the Cyrillic
    // passwords included.
    EXPECT_EQ(accounts[0], first);
    EXPECT_EQ(accounts[1], second);

    TProfile usesFirst = sampleProfile(QStringLiteral("1"));
    usesFirst.DefaultAccountId = first.Id;
    TProfile usesSecond = sampleProfile(QStringLiteral("2"));
    usesSecond.DefaultAccountId = second.Id;
    TProfile usesNone = sampleProfile(QStringLiteral("3"));
    ASSERT_TRUE(NewProfile(usesFirst));
    ASSERT_TRUE(NewProfile(usesSecond));
    ASSERT_TRUE(NewProfile(usesNone));

    TEmailAccount got;
    ASSERT_TRUE(GetProfileAccount(usesFirst.Id, got));
    EXPECT_EQ(got, first);
    TEmailAccount unchanged = sampleAccount();
    // A profile with no default account, and an unknown profile id, both return false and leave
    // the output account unchanged.
    EXPECT_FALSE(GetProfileAccount(usesNone.Id, unchanged));
    EXPECT_FALSE(GetProfileAccount(12345, unchanged));
    EXPECT_EQ(unchanged, sampleAccount());

    second.SMTPPassword = QStringLiteral("новий пароль");
    ASSERT_TRUE(UpdateAccount(second));
    ASSERT_TRUE(GetProfileAccount(usesSecond.Id, got));
    EXPECT_EQ(got.SMTPPassword, QStringLiteral("новий пароль"));
    TEmailAccount ghost = sampleAccount();
    ghost.Id = 999;
    // Updating an id that has no row still reports success.
    EXPECT_TRUE(UpdateAccount(ghost));

    // Deleting an account unlinks only the profiles that used it: their DefaultAccountId becomes
    // 0, while a profile linked to another account keeps its link.
    ASSERT_TRUE(DeleteAccount(first.Id));
    EXPECT_FALSE(GetProfileAccount(usesFirst.Id, unchanged));
    TProfile loaded;
    ASSERT_TRUE(LoadProfile(usesFirst.Id, loaded));
    EXPECT_EQ(loaded.DefaultAccountId, 0);
    ASSERT_TRUE(LoadProfile(usesSecond.Id, loaded));
    EXPECT_EQ(loaded.DefaultAccountId, second.Id);
    ASSERT_TRUE(LoadAccounts(accounts));
    EXPECT_EQ(accounts.size(), 1);
}

TEST_F(Stores, TicketsRoundTripPerProfile)
{
    TProfile owner = sampleProfile(QStringLiteral("owner"));
    TProfile other = sampleProfile(QStringLiteral("other"));
    ASSERT_TRUE(NewProfile(owner));
    ASSERT_TRUE(NewProfile(other));

    TTicket ticket;
    ticket.ProfileId = owner.Id;
    ticket.FileName = QStringLiteral("receipt.kvt");
    ticket.Agency = daDKS;
    // Milliseconds are set so the round trip through the stored day count must keep sub-second
    // precision.
    ticket.Received = QDateTime(QDate(2024, 3, 15), QTime(9, 41, 7, 123));
    ticket.Data = QStringLiteral("Квитанція прийнята: документ зареєстровано");
    ASSERT_TRUE(InsertTicket(ticket));
    EXPECT_NE(ticket.Id, 0);
    TTicket foreign = ticket;
    foreign.ProfileId = other.Id;
    ASSERT_TRUE(InsertTicket(foreign));

    TTickets tickets;
    ASSERT_TRUE(LoadTickets(owner.Id, tickets));
    ASSERT_EQ(tickets.size(), 1);
    EXPECT_EQ(tickets[0], ticket);
    // Loading again into the same list gives 2 entries, so LoadTickets appends to what the list
    // holds instead of clearing it first.
    ASSERT_TRUE(LoadTickets(owner.Id, tickets));
    EXPECT_EQ(tickets.size(), 2);

    TTickets empty;
    // An id that no profile has is certain not to match either profile, so the load returns false
    // and the list stays empty.
    EXPECT_FALSE(LoadTickets(owner.Id + other.Id + 1, empty));
    EXPECT_TRUE(empty.isEmpty());

    // Deleting a ticket that does not exist still returns true.
    EXPECT_TRUE(DeleteTicket(9999));
    ASSERT_TRUE(DeleteTicket(ticket.Id));
    tickets.clear();
    EXPECT_FALSE(LoadTickets(owner.Id, tickets));

    // The stored time is the day count the table has always held.
    IQueryResultsPtr raw;
    Core::NewQuery()->Select(QStringLiteral("select RECEIVED from TICKET where ID=?"), {foreign.Id}, raw);
    // Of the 45366.403554664 days, the fraction is the time of day: 9:41:07.123 is 34867.123
    // seconds, and 34867.123 / 86400 ≈ 0.4035547.
    EXPECT_NEAR(raw->GetValue(QStringLiteral("RECEIVED")).toDouble(), 45366.403554664, 1e-8);

    TTicket orphan = ticket;
    orphan.ProfileId = 0;
    orphan.Id = 0;
    // A ticket with no owning profile throws Error with the shown message instead of returning
    // false, and no id is assigned.
    try {
        InsertTicket(orphan);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Профіль не знайдено."));
    }
    EXPECT_EQ(orphan.Id, 0);

    ClearTicket(ticket);
    EXPECT_EQ(ticket, TTicket());
}

TEST_F(Stores, DeleteProfileTakesItsTicketsOnly)
{
    TProfile gone = sampleProfile(QStringLiteral("gone"));
    TProfile kept = sampleProfile(QStringLiteral("kept"));
    ASSERT_TRUE(NewProfile(gone));
    ASSERT_TRUE(NewProfile(kept));
    // Tickets with only ProfileId set are enough to test cascade deletion.
    for (int32_t id : {gone.Id, kept.Id}) {
        TTicket t;
        t.ProfileId = id;
        ASSERT_TRUE(InsertTicket(t));
    }
    ASSERT_TRUE(DeleteProfile(gone.Id));
    TProfile loaded;
    EXPECT_FALSE(LoadProfile(gone.Id, loaded));
    TTickets tickets;
    EXPECT_FALSE(LoadTickets(gone.Id, tickets));
    EXPECT_TRUE(LoadTickets(kept.Id, tickets));
}

TEST_F(Stores, ProfileText)
{
    TProfile p = sampleProfile(QStringLiteral("Org"));
    p.Id = 5;
    // Passwords and DefaultAccountId are left out of the text, and enums and booleans print as
    // names.
    EXPECT_EQ(ProfileToText(p),
              QStringLiteral("[Id=5; Name=Org; Code=12345678; SignType=3_sign; AfterSign=SendEmail; SeparateSign=True; "
                             "CatalogOutQUVRA=/out/пенсійний; CatalogOutDPI=/out/dpi; CatalogOutDKS=/out/dks]"));
    // Enum values outside the known set print as empty text instead of failing.
    p.SignType = static_cast<TSignType>(7);
    p.SignAfterAction = static_cast<TAfterSignAction>(9);
    p.SignSeparate = false;
    EXPECT_TRUE(ProfileToText(p).contains(QStringLiteral("SignType=; AfterSign=; SeparateSign=False;")));
    EXPECT_FALSE(ProfileToText(p).contains(p.KeyBuhPassword));
}

TEST_F(Stores, TicketFolders)
{
    // A nine-digit code gets a leading zero to make ten digits, and an eight-digit code stays as
    // it is. The folder is created as a side effect and returned with a trailing slash.
    EXPECT_EQ(TicketsFolder(QStringLiteral("123456789")), root + QStringLiteral("data/tickets/0123456789/"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("data/tickets/0123456789")).isDir());
    EXPECT_EQ(TicketsFolder(QStringLiteral("12345678")), root + QStringLiteral("data/tickets/12345678/"));

    // TicketsCount creates the folder too, and counts only the files directly inside it: the file
    // in "sub" is not counted.
    EXPECT_EQ(TicketsCount(QStringLiteral("555")), 0);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("data/tickets/555")).isDir());
    writeFile(root + QStringLiteral("data/tickets/555/a.kvt"), "a");
    writeFile(root + QStringLiteral("data/tickets/555/b.xml"), "b");
    QDir(root).mkpath(QStringLiteral("data/tickets/555/sub"));
    writeFile(root + QStringLiteral("data/tickets/555/sub/c.xml"), "c");
    EXPECT_EQ(TicketsCount(QStringLiteral("555")), 2);

    for (const char* bad : {"..", "../../etc", "a/b", "."}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TicketsFolder(QString::fromLatin1(bad)), Error);
        TProfile p;
        p.Code = QString::fromLatin1(bad);
        EXPECT_THROW(GetKeyBuhFile(p), Error);
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("data/etc")));

    // A folder that cannot be made is logged, and its path still comes back.
    ASSERT_EQ(chmod((root + QStringLiteral("data/tickets")).toUtf8().constData(), 0500), 0);
    // The probe skips the check when a read-only folder can still be written into, for example
    // when running as root.
    if (!QDir(root + QStringLiteral("data/tickets")).mkdir(QStringLiteral("probe"))) {
        EXPECT_EQ(TicketsFolder(QStringLiteral("777")), root + QStringLiteral("data/tickets/777/"));
        EXPECT_TRUE(readFile(GetDebugDir() + QStringLiteral("receive_tickets.log"))
                        .contains(QStringLiteral("помилка створення каталогу ").toUtf8()));
    }
    // Restores write access so the temporary root can be removed after the test.
    chmod((root + QStringLiteral("data/tickets")).toUtf8().constData(), 0700);
}

// The record of a mailbox's received letters, read (under the mailbox's lock) by every receive: what its
// killed writers left goes once it is old, marked or of the earlier unmarked kind; a fresh one may be a
// writer's at work, and the files of other mailboxes' records are theirs.
TEST_F(Stores, TheRecordOfReceivedLettersDropsOnlyItsOwnOldLeftovers)
{
    const QString record =
        TReceivedLetters::FileNameFor(QStringLiteral("pop.example.test"), QStringLiteral("995"), QStringLiteral("org"));
    const QString other = TReceivedLetters::FileNameFor(
        QStringLiteral("pop.example.test"), QStringLiteral("995"), QStringLiteral("another"));
    EXPECT_NE(record, other);
    // Every mailbox's record file lives directly in data/received.
    EXPECT_EQ(QFileInfo(record).absolutePath(), QFileInfo(root + QStringLiteral("data/received/x")).absolutePath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(record).absolutePath()));
    const QByteArray digest(32, '\x5a');
    writeFile(record, "1.eml 320 " + digest.toHex() + "\n");
    // Leftovers of both kinds: the marked ".qaxtmp-" kind and the earlier unmarked six-character
    // kind.
    const QStringList old = {record + QStringLiteral(".qaxtmp-0ld1t1"), record + QStringLiteral(".Ab12Cd")};
    const QStringList kept = {record,
                              record + QStringLiteral(".qaxtmp-N3w2t2"),
                              record + QStringLiteral(".Cd34Ef"),
                              record + QStringLiteral(".lock"),
                              other + QStringLiteral(".qaxtmp-0ld1t1")};
    // Skips the record itself in kept, which already holds the real letter line written above.
    for (const QString& path : old + kept.mid(1)) {
        writeFile(path, "x");
    }
    // Backdates the other mailbox's marked leftover as well, so its survival shows that clean-up
    // is limited to this record's own files and not decided by age alone.
    for (const QString& path : old + QStringList{kept.last()}) {
        ASSERT_TRUE(test::Backdate(path, kStaleTemporaryFileSeconds + 60));
    }
    // Opening the record is what triggers the clean-up, and the record's contents still load.
    const TReceivedLetters letters(QStringLiteral("pop.example.test"), QStringLiteral("995"), QStringLiteral("org"));
    EXPECT_TRUE(letters.Contains(TLetterOnServer{QStringLiteral("1.eml"), 320, digest, digest, 0}));
    for (const QString& path : old) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    for (const QString& path : kept) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

TEST_F(Stores, KeyFilesAndMedia)
{
    TProfile p = sampleProfile(QStringLiteral("Keys"));
    // Each role's key sits at data/keys/<code>/<role>/Key-6.dat under the root.
    EXPECT_EQ(GetKeyBuhFile(p), root + QStringLiteral("data/keys/12345678/Бухгалтер/Key-6.dat"));
    EXPECT_EQ(GetKeyDirFile(p), root + QStringLiteral("data/keys/12345678/Директор/Key-6.dat"));
    EXPECT_EQ(GetKeyStampFile(p), root + QStringLiteral("data/keys/12345678/Печатка/Key-6.dat"));

    TKeyMedia media;
    // A stale password is set so the test can see it cleared when no key file exists.
    media.szPassword = "stale";
    GetKeyDirMedia(p, media);
    EXPECT_EQ(media.TypeIndex, -1);
    EXPECT_EQ(media.DevIndex, -1);
    // Without a key file both indices are -1 and the password is emptied.
    EXPECT_TRUE(media.szPassword.isEmpty());

    p.KeyDirPassword = QStringLiteral("Пароль");
    QDir(root).mkpath(QStringLiteral("data/keys/12345678/Директор"));
    writeFile(GetKeyDirFile(p), "key");
    // Once the director's key file exists, the media fields are filled from the profile.
    GetKeyDirMedia(p, media);
    EXPECT_EQ(media.TypeIndex, 4);
    EXPECT_EQ(media.DevIndex, 1);
    EXPECT_EQ(media.szPassword, QByteArray("\xCF\xE0\xF0\xEE\xEB\xFC"));
    // The stamp key file was never written, so its media reads as absent again.
    GetKeyStampMedia(p, media);
    EXPECT_EQ(media.TypeIndex, -1);
}

TEST_F(Stores, KeyFoldersReplaceTheRegistryList)
{
    const std::string list = "Software\\Velmora\\Key Medias\\File System\\Folders";
    {
        platform::RegistryKey stale;
        // A stale entry left from earlier must be gone after registering.
        ASSERT_TRUE(stale.create(platform::HKEY_CURRENT_USER, list + "\\Old"));
        stale.writeString("Path", "/old");
    }
    TProfile p = sampleProfile(QStringLiteral("Keys"));
    // Replaces the whole Folders list with one subkey per role.
    RegisterKeyFolders(p);

    platform::RegistryKey folders;
    ASSERT_TRUE(folders.open(platform::HKEY_CURRENT_USER, list));
    std::vector<std::string> names = folders.subKeyNames();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"Бухгалтер", "Директор", "Печатка"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    const struct
    {
        const char* sub;
        QString file;
        platform::DWORD order;
    } roles[] = {
        {"Бухгалтер", GetKeyBuhFile(p), 0}, {"Директор", GetKeyDirFile(p), 1}, {"Печатка", GetKeyStampFile(p), 2}};

    for (const auto& role : roles) {
        SCOPED_TRACE(role.sub);
        platform::RegistryKey key;
        ASSERT_TRUE(key.open(platform::HKEY_CURRENT_USER, list + "\\" + role.sub));
        // Path holds the folder of each role's key file, not the file, and OrderNumber follows the
        // order of buhgalter, director, stamp as 0, 1, 2.
        EXPECT_EQ(key.readString("Path").value_or(""), QFileInfo(role.file).path().toStdString());
        EXPECT_EQ(key.readDword("OrderNumber").value_or(99), role.order);
    }
    // The list lives in the per-user hive of this test's own registry folder.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("registry/HKEY_CURRENT_USER.reg")));
}

} // namespace
} // namespace qax
