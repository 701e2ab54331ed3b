// Test support for the send page: a crypto manager whose signatures and encryption are readable wrappers (so
// that every layer can be peeled and named), report files of the three authorities, and a client root with
// one profile.
#pragma once

#include "client/core/TransportContainerDKS.h"
#include "client/core/TransportContainerDPI.h"
#include "client/core/TransportContainerQAX.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Profile.h"
#include "client/ui/SendReportsForm.h"
#include "tests/screens/ScreenDriver.h"

#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>

namespace qax::screens {

// A key as the wrapping crypto manager hands it out.
inline TCertOwnerInfo KeyOwner(const QString& CN, const QString& Code, bool Stamp, const QString& Title = QString())
{
    // Filled marks the info as read. The tests expect the gateway encryption to name the "CN="
    // form kept in Client (as in "enc CN=Шлюз ДПС"). Sign names ClientCN. ClientEDRPOUCode is the
    // code the key checks compare with the profile's code, and Stamp tells a stamp key from a
    // signature key.
    TCertOwnerInfo info;
    info.Filled = true;
    info.Stamp = Stamp;
    info.Client = QStringLiteral("CN=") + CN;
    info.ClientCN = CN;
    info.ClientTitle = Title;
    info.ClientOrg = QStringLiteral("ТОВ Тест");
    info.ClientEDRPOUCode = Code;
    return info;
}

// Signs as "SIG{<CN of the key read last>}" + data and encrypts as "ENC{<recipient>}" + data.
class WrappingCrypto final : public ICryptoManager
{
public:
    // Each call is logged in order as "dialog <caption>", "preset <type>/<device>", "encrypt
    // <recipient>" or "sign <CN>". A Sign that fails adds no entry. The tests clear the log before
    // the step they check and filter it by prefix.
    QStringList Calls;
    // Answers of the key dialog, in order; none left: the user cancels.
    QList<TCertOwnerInfo> DialogKeys;
    // Keys of the preset media by device (0 accountant, 1 director, 2 stamp); a missing one fails with code 19.
    QMap<int32_t, TCertOwnerInfo> PresetKeys;
    // Gateway certificates by code.
    QMap<QString, TCertOwnerInfo> Gateways;
    // Sign fails for content holding this text (empty: never).
    QByteArray FailSignOn;

    // The error is set only by a failed preset read and a failed Sign. The dialog read resets it
    // to code 0 and an empty text. A successful preset read or Sign leaves the previous error in
    // place.
    QString GetLastError() override { return FLastError; }

    int32_t GetLastErrorCode() override { return FLastCode; }

    // There is no description for any code, so the page can only show the text from GetLastError.
    QString GetErrorDescription(int32_t) override { return QString(); }

    // Delegates to the dialog overload with a throwaway info, so the caption is still logged, a
    // DialogKeys entry is still used up and FHeld still changes.
    bool ReadPrivateKey(const QString& Caption) override
    {
        TCertOwnerInfo scratch;
        return ReadPrivateKey(scratch, Caption);
    }

    // Each call takes the front of DialogKeys, so successive dialogs get the keys in list order.
    // An empty list returns false with code 0 and no text, which is how a cancelled dialog looks
    // to the page. The read key's CN becomes the name that the next Sign writes into its wrapper.
    bool ReadPrivateKey(TCertOwnerInfo& Info, const QString& Caption) override
    {
        Calls << QStringLiteral("dialog ") + Caption;
        FLastCode = 0;
        FLastError.clear();
        if (DialogKeys.isEmpty()) {
            return false;
        }
        Info = DialogKeys.takeFirst();
        FHeld = Info.ClientCN;
        return true;
    }

    // Only DevIndex selects the key; TypeIndex is logged but not checked (a director read shows as
    // "preset 4/1"). On failure FHeld keeps the key read before, and on success it takes the new
    // key's CN.
    bool ReadPrivateKey(const TKeyMedia& Media, TCertOwnerInfo& Info) override
    {
        Calls << QStringLiteral("preset %1/%2").arg(Media.TypeIndex).arg(Media.DevIndex);
        if (!PresetKeys.contains(Media.DevIndex)) {
            FLastCode = 19;
            FLastError = QStringLiteral("no key");
            return false;
        }
        Info = PresetKeys[Media.DevIndex];
        FHeld = Info.ClientCN;
        return true;
    }

    // The media lookup never succeeds.
    bool GetPrivateKeyMedia(TKeyMedia&, const QString&) override { return false; }

    // Prepends "ENC{<RecipientId>}" to the whole input. Peel strips that prefix again with
    // Unwrap("ENC", ...).
    void Encrypt(const QString& RecipientId, const IStreamPtr& Data, IStreamPtr& Result) override
    {
        Calls << QStringLiteral("encrypt ") + RecipientId;
        Result = wrap("ENC{" + RecipientId.toUtf8() + "}", Data);
    }

    // This overload and the Decrypt overloads only set a null result; the send page's run does not
    // depend on them in these tests.
    void Encrypt(const IStreamPtr&, const IStreamPtr&, IStreamPtr& Result) override { Result = nullptr; }

    void Decrypt(const IStreamPtr&, const IStreamPtr&, IStreamPtr& Result) override { Result = nullptr; }

    void Decrypt(const IStreamPtr&, TProtectDataInfo&, const IStreamPtr&, IStreamPtr& Result) override
    {
        Result = nullptr;
    }

    // Result is nulled first, so a failed Sign hands back no stream. The check searches the whole
    // content, so a report whose text holds FailSignOn fails with code 35. Example: with FHeld
    // "Директор" and data "x", the result is "SIG{Директор}x".
    void Sign(const IStreamPtr& Data, IStreamPtr& Result) override
    {
        Result = nullptr;
        if (!FailSignOn.isEmpty() && Bytes(Data).contains(FailSignOn)) {
            FLastCode = 35;
            FLastError = QStringLiteral("signing failed");
            return;
        }
        Calls << QStringLiteral("sign ") + FHeld;
        Result = wrap("SIG{" + FHeld.toUtf8() + "}", Data);
    }

    // The Verify overloads only null the content.
    void Verify(const IStreamPtr&, IStreamPtr&, IStreamPtr& Content) override { Content = nullptr; }

    void Verify(const IStreamPtr&, TProtectDataInfo&, IStreamPtr&, IStreamPtr& Content) override { Content = nullptr; }

    void Verify(const IStreamPtr&, IStreamPtr& Content) override { Content = nullptr; }

    void Verify(const IStreamPtr&, TProtectDataInfo&, IStreamPtr& Content) override { Content = nullptr; }

    void ShowCertificates() override {}

    void ShowCRLs() override {}

    void ShowSettings() override {}

    // Both out parameters are left as the caller passed them.
    void SelectGatewayCert(QString&, QString&) override {}

    // Looks the certificate up by code in Gateways. Removing a code from the map, as one test does
    // for 02360653, makes encryption for that authority fail.
    bool GetGatewayCertInfo(const QString& Code, TCertOwnerInfo& Info) override
    {
        if (!Gateways.contains(Code)) {
            return false;
        }
        Info = Gateways[Code];
        return true;
    }

    void FindGatewayCert(const QString&, IStreamPtr& Cert) override { Cert = nullptr; }

    bool ExportSettings(const QString&) override { return true; }

    bool ImportSettings(const QString&) override { return true; }

    // Reads the whole stream from position 0 and rewinds it afterwards, so the same stream can be
    // handed on and read again. The size is cast to int32_t for the read.
    static QByteArray Bytes(const IStreamPtr& Stream)
    {
        QByteArray bytes(static_cast<qsizetype>(Stream->GetSize()), '\0');
        Stream->SetPosition(0);
        Stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        Stream->SetPosition(0);
        return bytes;
    }

    // Rewinds after writing so that the first reader starts at the beginning.
    static IStreamPtr StreamOf(const QByteArray& Bytes)
    {
        IStreamPtr stream = Core::NewStream();
        stream->Write(Bytes.constData(), static_cast<int32_t>(Bytes.size()));
        stream->SetPosition(0);
        return stream;
    }

    // Strips a wrapper "<Tag>{<name>}" from Data; the name, or a null string when Data does not begin so.
    static QString Unwrap(const char* Tag, QByteArray& Data)
    {
        const QByteArray open = QByteArray(Tag) + "{";
        const qsizetype close = Data.indexOf('}');
        if (!Data.startsWith(open) || close < 0) {
            return QString();
        }
        const QString name = QString::fromUtf8(Data.mid(open.size(), close - open.size()));
        Data = Data.mid(close + 1);
        return name;
    }

private:
    // The prefix goes before the full content of Data, so layers nest from the outside in.
    static IStreamPtr wrap(const QByteArray& Prefix, const IStreamPtr& Data) { return StreamOf(Prefix + Bytes(Data)); }

    // The CN of the last key read successfully. It starts empty, so a Sign before any key read
    // writes "SIG{}".
    QString FHeld;
    QString FLastError;
    int32_t FLastCode = 0;
};

// The code field of report names: the organisation's code with leading zeros to ten characters.
inline QString CodeField(const QString& Code)
{
    // A positive field width right-aligns, so "12345678" becomes "0012345678" and the nine-digit
    // "123456789" becomes "0123456789". A code longer than ten characters is not cut.
    return QStringLiteral("%1").arg(Code, 10, QLatin1Char('0'));
}

// Report file names of the three authorities for the organisation Code.
inline QString TaxReportName(const QString& Code, const QString& Type, int Number)
{
    // Example for kCode, "J0100108" and 1: "2650" + "0012345678" + "J0100108" + "100" + "0000001"
    // + "1032026" + "2650" + ".XML". The number is padded to seven digits.
    return QStringLiteral("2650") + CodeField(Code) + Type + QStringLiteral("100")
           + QStringLiteral("%1").arg(Number, 7, 10, QLatin1Char('0')) + QStringLiteral("1032026")
           + QStringLiteral("2650") + QStringLiteral(".XML");
}

inline QString StatReportName(const QString& Code, int Number)
{
    // The number is padded to five digits, and the extension is lower case, unlike the tax name.
    return QStringLiteral("01001") + CodeField(Code) + QStringLiteral("S0100114") + QStringLiteral("100")
           + QStringLiteral("%1").arg(Number, 5, 10, QLatin1Char('0')) + QStringLiteral("032026")
           + QStringLiteral(".xml");
}

inline QString PensionReportName(const QString& Code, const QString& Type)
{
    // The code is padded on the right with 'Z' and cut at ten characters, so "12345678" gives
    // "12345678ZZ". This form uses no leading zeros.
    return QStringLiteral("00001") + (Code + QStringLiteral("ZZZZZZZZZZ")).left(10) + QStringLiteral("00000")
           + QStringLiteral("15032026120000") + Type + QStringLiteral("11.pfz");
}

// A tax report in windows-1251 with a DECLARHEAD of seven children and no C_REG.
inline QByteArray TaxReportBytes(const QString& Code)
{
    // The text is built as UTF-8 (it holds Cyrillic) and converted to windows-1251, so the bytes
    // match the declared encoding. The signing test expects a C_REG element in the signed content,
    // which is not in this input.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<DECLAR>\n  <DECLARHEAD>\n    <TIN>" + Code.toStdString()
        + "</TIN>\n    <C_DOC>J01</C_DOC>\n    <C_DOC_SUB>001</C_DOC_SUB>\n    "
          "<C_DOC_VER>8</C_DOC_VER>\n    <C_DOC_TYPE>0</C_DOC_TYPE>\n    <C_DOC_CNT>1</C_DOC_CNT>\n"
          "    <C_RAJ>50</C_RAJ>\n  </DECLARHEAD>\n  <DECLARBODY>\n    <HNAME>ТОВ \"Тест\"</HNAME>\n"
          "  </DECLARBODY>\n</DECLAR>\n";
    return QByteArray::fromStdString(platform::utf8ToCp1251(text));
}

// A zip archive of the named items.
inline QByteArray ZipBytes(const QList<QPair<QString, QByteArray>>& Items)
{
    // Each item is turned into its own stream, and the saved archive is read back from position 0.
    // Peel recognises the result by its leading "PK" bytes, which zip archives start with.
    const IZipArchivePtr archive = Core::NewZipArchive();
    for (const auto& [name, bytes] : Items) {
        archive->AddIStream(name, WrappingCrypto::StreamOf(bytes));
    }
    const IStreamPtr out = Core::NewStream();
    archive->SaveToIStream(out);
    return WrappingCrypto::Bytes(out);
}

// The reverse of ZipBytes: returns each item's name and bytes in the archive's order. Peel uses it
// to open packed pension reports.
inline QList<QPair<QString, QByteArray>> ZipItems(const QByteArray& Bytes)
{
    const IZipArchivePtr archive = Core::NewZipArchive();
    archive->LoadFromIStream(WrappingCrypto::StreamOf(Bytes));
    QList<QPair<QString, QByteArray>> items;
    const auto list = archive->GetItems();
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IStreamPtr content = Core::NewStream();
        list->GetItem(i)->SaveToIStream(content);
        items.append({list->GetItem(i)->GetName(), WrappingCrypto::Bytes(content)});
    }
    return items;
}

// A client root with a database, one profile and (optionally) its mail account; the page over it.
class SendPageTest : public ScreenTest
{
protected:
    // The crypto creator is replaced before any page exists, so every crypto manager the page asks
    // for is this one shared instance. That lets the tests preset keys and read Calls. The gateway
    // codes in the params are the same keys that Gateways is filled with below. The software name
    // and version show up as PRG_TYPE and PRG_VER in the transport header.
    void SetUp() override
    {
        ScreenTest::SetUp();
        VerifyData();
        wrapping = std::make_shared<WrappingCrypto>();
        // The lambda captures this, so it is valid only while the fixture lives.
        Core::Creators().NewCryptoManager = [this] { return wrapping; };
        ASSERT_TRUE(m_scratch.isValid());
        scratch = m_scratch.path() + QLatin1Char('/');
        WriteParams(QStringLiteral("<param name=\"software_name\">qaxClient</param>"
                                   "<param name=\"software_version\">2.7.1</param>"
                                   "<param name=\"cert_code_dpi\">43005393</param>"
                                   "<param name=\"cert_code_dks\">02360653</param>"));
        wrapping->Gateways.insert(QStringLiteral("43005393"), KeyOwner(QStringLiteral("Шлюз ДПС"), "43005393", false));
        wrapping->Gateways.insert(QStringLiteral("02360653"), KeyOwner(QStringLiteral("Шлюз ДКС"), "02360653", false));
    }

    // The page is deleted before the base TearDown, while everything it was built on still exists.
    void TearDown() override
    {
        delete page;
        page = nullptr;
        ScreenTest::TearDown();
    }

    // Stores a profile with code kCode and output catalogs below the scratch folder.
    int32_t AddProfile(TSignType Type,
                       TAfterSignAction After = asSaveToFile,
                       bool WithAccount = true,
                       const QString& Code = kCode,
                       const QString& Email = QStringLiteral("buh@loopback.test"))
    {
        // Each call stores a new profile (and a new account), even with the same code, so a test
        // can switch sign types by calling it again. The account's Id, as InsertAccount leaves it,
        // becomes the profile's default account. The output catalogs lie below the scratch folder,
        // so every test gets fresh ones.
        TProfile profile;
        profile.name = QStringLiteral("Тест");
        profile.Code = Code;
        profile.SignType = Type;
        profile.SignAfterAction = After;
        profile.CatalogOutQuvra = scratch + QStringLiteral("out/quvra/");
        profile.CatalogOutDpi = scratch + QStringLiteral("out/dpi/");
        profile.CatalogOutDks = scratch + QStringLiteral("out/dks/");
        if (WithAccount) {
            TEmailAccount account;
            account.Email = Email;
            account.SMTPHost = QStringLiteral("127.0.0.1");
            account.SMTPPort = QStringLiteral("25");
            EXPECT_TRUE(InsertAccount(account));
            profile.DefaultAccountId = account.Id;
        }
        EXPECT_TRUE(NewProfile(profile));
        return profile.Id;
    }

    // The folder where the page keeps the reports of one organisation code.
    QString WorkFolder(const QString& Code = kCode) const
    {
        return root + QStringLiteral("data/reports/") + Code + QLatin1Char('/');
    }

    // Always writes into kCode's folder, and creates that folder first.
    void PutWorkFile(const QString& Name, const QByteArray& Bytes)
    {
        QDir().mkpath(WorkFolder());
        WriteFile(WorkFolder() + Name, Bytes);
    }

    // Gives file names only (no folders), sorted by name.
    QStringList WorkFiles(const QString& Code = kCode) const
    {
        return QDir(WorkFolder(Code)).entryList(QDir::Files, QDir::Name);
    }

    // Key files for the three roles of the profile, so that its keys are preset.
    static void PutKeyFiles(int32_t ProfileId)
    {
        TProfile profile;
        ASSERT_TRUE(LoadProfile(ProfileId, profile));
        for (const QString& file : {GetKeyBuhFile(profile), GetKeyDirFile(profile), GetKeyStampFile(profile)}) {
            QDir().mkpath(QFileInfo(file).path());
            WriteFile(file, QByteArrayLiteral("key"));
        }
    }

    // Returns the full path, which the drop and add calls need.
    QString PutScratchFile(const QString& Name, const QByteArray& Bytes)
    {
        WriteFile(scratch + Name, Bytes);
        return scratch + Name;
    }

    // Any earlier page is deleted first, so a test can reopen a page after changing the profile or
    // the files.
    TFrameReports* Open(int32_t ProfileId)
    {
        delete page;
        page = new TFrameReports();
        page->resize(800, 500);
        page->show();
        page->SetProfileId(ProfileId);
        return page;
    }

    // Reads the texts of one column over all top-level rows, in display order. The tests read
    // column 1 for the authority and column 2 for the signing state.
    QStringList Column(int Index) const
    {
        QStringList texts;
        for (int i = 0; i < page->ListView->topLevelItemCount(); ++i) {
            texts << page->ListView->topLevelItem(i)->text(Index);
        }
        return texts;
    }

    // Puts a DPI protected header carrying SignType in front of the bytes. The tests use 0 to 3
    // and 255 for the states they expect.
    static QByteArray Protected(const QByteArray& Bytes, uint8_t SignType)
    {
        return WrappingCrypto::Bytes(
            TTransportContainerDPI::ProtectedHeaderAdd(WrappingCrypto::StreamOf(Bytes), SignType));
    }

    // Eight digits, so CodeField pads it to "0012345678".
    static inline const QString kCode = QStringLiteral("12345678");

    std::shared_ptr<WrappingCrypto> wrapping;
    TFrameReports* page = nullptr;
    // The temporary folder's path with a trailing slash, so file names can be appended directly.
    QString scratch;

private:
    // QTemporaryDir removes its folder when it is destroyed, which happens with the fixture.
    QTemporaryDir m_scratch;
};

} // namespace qax::screens
