// The send page offscreen: states from protected headers, adding and dropping files, the input folder,
// blocking, the signing run over every authority and sign type with wrapping signatures, the key checks,
// failures and protected copies.
#include "client/core/Dialogs.h"
#include "client/core/PrivateFiles.h"
#include "client/core/data/Utils.h"
#include "tests/core/FileAge.h"
#include "tests/core/PrivateModes.h"
#include "tests/screens/SendPageSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QTreeWidget>

namespace qax::screens {
namespace {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDYES;

// Lets the page's timer put its question: waits until Count boxes were shown (at most ten seconds).
void WaitForBoxes(const platform::MessageBoxRecorder& Boxes, std::size_t Count)
{
    // Pumps events in 20 ms slices until Count boxes were shown or ten seconds have passed. It
    // does not fail by itself; callers assert the count afterwards.
    QElapsedTimer clock;
    clock.start();
    while (Boxes.count() < Count && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST_F(SendPageTest, StatesAndAuthoritiesComeFromTheProtectedHeadersOfTheWorkFolder)
{
    // The same bytes go into all six tax files. After its header is removed, each document must
    // equal them again.
    const QByteArray report = TaxReportBytes(kCode);

    struct File
    {
        QString name;
        int signType; // -1: no protected header
    };

    // The numbers 1 to 6 keep the tax reports in this order when they are sorted by name, which
    // the expected states rely on.
    const File files[] = {{TaxReportName(kCode, QStringLiteral("J0100108"), 1), -1},
                          {TaxReportName(kCode, QStringLiteral("J0100108"), 2), 0},
                          {TaxReportName(kCode, QStringLiteral("J0100108"), 3), 1},
                          {TaxReportName(kCode, QStringLiteral("J0100108"), 4), 2},
                          {TaxReportName(kCode, QStringLiteral("J0100108"), 5), 3},
                          {TaxReportName(kCode, QStringLiteral("J0100108"), 6), 255}};
    for (const File& f : files) {
        // Row i of the states gets this entry's header: plain, 0, 1, 2, 3 and 255.
        PutWorkFile(f.name, f.signType < 0 ? report : Protected(report, static_cast<uint8_t>(f.signType)));
    }
    PutWorkFile(StatReportName(kCode, 1), "stat");
    PutWorkFile(PensionReportName(kCode, QStringLiteral("DGV")), "pension");
    PutWorkFile(QStringLiteral("readme.txt"), "not a report");
    // What a write cut short between its temporary file and the rename left behind long ago.
    const QString leftover = TaxReportName(kCode, QStringLiteral("J0100108"), 1) + QStringLiteral(".qaxtmp-Zx81Qp");
    PutWorkFile(leftover, "cut short");
    ASSERT_TRUE(test::Backdate(WorkFolder() + leftover, kStaleTemporaryFileSeconds + 60));

    struct Case
    {
        TSignType type;
        QStringList states;
    };

    // One state per tax file, in the order of files. Header type 2 shows an empty state under one
    // signature but "signed by stamp" or "signed by director" under two or three. Header 255 reads
    // as unsigned, like no header.
    const Case cases[] = {
        {stSignOne, {"Не підписаний", "Не підписаний", "Підписаний підприємцем", "", "Підписаний", "Не підписаний"}},
        {stSignTwo,
         {"Не підписаний",
          "Не підписаний",
          "Підписаний директором",
          "Підписаний печаткою",
          "Підписаний",
          "Не підписаний"}},
        {stSignThree,
         {"Не підписаний",
          "Не підписаний",
          "Підписаний бухгалтером",
          "Підписаний директором",
          "Підписаний",
          "Не підписаний"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Each case stores a new profile with the same code, so the same work folder is read each
        // time.
        Open(AddProfile(c.type, asSaveToFile, false));
        // Sorted by name: the pension report, the statistics report, then the six tax reports.
        ASSERT_EQ(page->Documents().size(), 8);
        EXPECT_EQ(Column(1).mid(0, 3),
                  QStringList(
                      {QStringLiteral("Міндоходів (ЄСВ)"), QStringLiteral("Держстат"), QStringLiteral("Міндоходів")}));
        // mid(2) skips the pension and statistics rows and keeps the six tax rows.
        EXPECT_EQ(Column(2).mid(2), c.states);
        // The header is gone from what the page works on.
        for (int i = 2; i < 8; ++i) {
            EXPECT_EQ(WrappingCrypto::Bytes(page->Documents()[i]->GetStream()), report) << i;
        }
        // Help context 2020 here, with documents listed, against 2010 in the next test, whose page
        // opens on an empty folder.
        EXPECT_EQ(page->HelpContext(), 2020);
        ExpectOpensHelp([&] { page->ButtonHelp->click(); }, 2020);
        EXPECT_TRUE(page->ActionProtect->isEnabled());
        EXPECT_EQ(page->BlockCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(WorkFolder() + leftover));
    }
}

TEST_F(SendPageTest, AddingChecksCodesNamesAndEmptyFilesAndADropStopsAtCancel)
{
    // The nine-digit code pads to "0123456789", so own1 and own3 carry the profile's code with a
    // leading zero.
    const QString code9 = QStringLiteral("123456789");
    Open(AddProfile(stSignTwo, asSaveToFile, false, code9));
    EXPECT_EQ(page->HelpContext(), 2010);
    ExpectOpensHelp([&] { page->ButtonHelp->click(); }, 2010);
    ExpectOpensHelp([&] { PressF1(page->ListView); }, 2010); // F1 in the page's list: the page's help
    EXPECT_FALSE(page->ActionProtect->isEnabled());
    const QString own1 = PutScratchFile(TaxReportName(code9, QStringLiteral("J0100108"), 1), "1");
    const QString other = PutScratchFile(TaxReportName(QStringLiteral("87654321"), QStringLiteral("J0100108"), 2), "2");
    const QString own3 = PutScratchFile(TaxReportName(code9, QStringLiteral("J0100108"), 3), "3");
    const QString badName = PutScratchFile(QStringLiteral("report.xml"), "x");
    const QString empty = PutScratchFile(StatReportName(code9, 4), QByteArray());

    // The own code with its leading zero is taken without a question; the other code's question is cancelled:
    // the files after it are neither added nor reported.
    boxes->pushAnswer(IDCANCEL);
    // Only the other code raises a question. Cancelling it ends the whole drop, so own3 and
    // badName are never looked at and the box count stays at 1.
    page->WMDropFiles({own1, other, own3, badName});
    EXPECT_EQ(WorkFiles(code9), QStringList({QFileInfo(own1).fileName()}));
    ASSERT_EQ(boxes->count(), 1u);
    EXPECT_EQ(boxes->last().flags & platform::MB_TYPEMASK, platform::MB_YESNOCANCEL);
    EXPECT_EQ(boxes->last().caption, "Повідомлення оператору");
    EXPECT_EQ(QString::fromStdString(boxes->last().text),
              QStringLiteral("Код ЄДРПО/ДРФО в імені файлу не співпадає з кодом організації в профілі. Через це "
                             "програма може не прийняти квитанції з результатом обробки даного звіту.\r\n\r\nДодати "
                             "файл %1?")
                  .arg(QFileInfo(other).fileName()));
    EXPECT_EQ(page->Documents().size(), 1);

    // No skips the file only; a bad name and an empty file are reported together.
    boxes->clear();
    boxes->pushAnswer(IDNO);
    // The list is joined by newlines. IDNO answers the other code's question. badName and the
    // empty file then share one box, in the order given, which makes the box count 2.
    page->AddReportFiles(QStringList({badName, other, empty, own3}).join(QLatin1Char('\n')));
    EXPECT_EQ(WorkFiles(code9), QStringList({QFileInfo(own1).fileName(), QFileInfo(own3).fileName()}));
    ASSERT_EQ(boxes->count(), 2u);
    EXPECT_EQ(
        QString::fromStdString(boxes->last().text),
        QStringLiteral("Назви цих файлів не відповідають стандарту. Вони були проігноровані.\r\n\r\nreport.xml\r\n")
            + QFileInfo(empty).fileName());

    // A file already there: No keeps the old one, Yes replaces it.
    WriteFile(own1, "new");
    boxes->pushAnswer(IDNO);
    page->AddReportFiles(own1);
    EXPECT_EQ(ReadFile(WorkFolder(code9) + QFileInfo(own1).fileName()), QByteArray("1"));
    boxes->pushAnswer(IDYES);
    page->AddReportFiles(own1);
    EXPECT_EQ(ReadFile(WorkFolder(code9) + QFileInfo(own1).fileName()), QByteArray("new"));

    // A drop while the page is blocked changes nothing.
    page->ReloadDocuments();
    page->BlockInterface(QStringLiteral("busy"));
    // No answer is queued, so the expected count of two shows that the drop raised no question and
    // added nothing.
    page->WMDropFiles({other});
    page->UnblockInterface();
    EXPECT_EQ(page->Documents().size(), 2);
    // One Block and one Unblock bring the count back to 0.
    EXPECT_EQ(page->BlockCount(), 0);

    // Removing the selected rows deletes their files.
    page->ListView->selectAll();
    // Both rows are selected, so deleting removes every work file.
    page->ActionFileDel->trigger();
    EXPECT_TRUE(WorkFiles(code9).isEmpty());
    EXPECT_TRUE(page->Documents().isEmpty());
    EXPECT_EQ(page->ListView->topLevelItemCount(), 0);
}

TEST_F(SendPageTest, TheInputFolderIsImportedWithoutOverwritingAndTheDialogFolderIsKept)
{
    // Importing on open: present already exists in the work folder and keeps its "work copy" text.
    // fresh is copied. foreign carries another code and is skipped. With delete set to "1", only
    // the copied file disappears from the input folder, so present and foreign stay there.
    const QString input = scratch + QStringLiteral("input/");
    QDir().mkpath(input);
    const QString present = TaxReportName(kCode, QStringLiteral("J0100108"), 1);
    const QString fresh = TaxReportName(kCode, QStringLiteral("J0100108"), 2);
    const QString foreign = TaxReportName(QStringLiteral("87654321"), QStringLiteral("J0100108"), 3);
    WriteFile(input + present, "input copy");
    WriteFile(input + fresh, "fresh");
    WriteFile(input + foreign, "foreign");
    PutWorkFile(present, "work copy");
    const IConfigurationPtr configuration = Core::Configuration();
    configuration->SetSetting(QStringLiteral("folder_input_use"), QStringLiteral("true"));
    configuration->SetSetting(QStringLiteral("folder_input_path"), input);
    configuration->SetSetting(QStringLiteral("folder_input_delete"), QStringLiteral("1"));

    Open(AddProfile(stSignOne, asSaveToFile, false));
    // foreign is not listed because it was never imported.
    EXPECT_EQ(WorkFiles(), QStringList({present, fresh}));
    EXPECT_EQ(ReadFile(WorkFolder() + present), QByteArray("work copy"));
    // The copy is the user's alone, whoever could read the input folder's file.
    EXPECT_EQ(test::OpenToOthers(WorkFolder() + fresh), QStringList());
    // The skipped file stays in the input folder, the copied one is deleted there.
    EXPECT_EQ(QDir(input).entryList(QDir::Files, QDir::Name), QStringList({present, foreign}));

    // Closing without choosing a file in the add dialog stores an empty folder.
    delete page;
    page = nullptr;
    EXPECT_EQ(configuration->GetSetting(QStringLiteral("reports_catalog")), QString());
}

// Peels one completed report: the transport values, then the signers and the recipient from the outside in.
struct Peeled
{
    // The key=value lines of the outer transportable header.
    QStringList transport;
    // Layers as "sig <CN>" or "enc <recipient>", from the outside in. For an archive these are
    // only the layers around the whole archive.
    QStringList layers;
    // The innermost bytes of a report that is not an archive.
    QByteArray content;
    // For an archive: each item's name followed by its signers, joined by commas, together with
    // the item's innermost bytes.
    QList<QPair<QString, QByteArray>> items;
};

// The fixed order is the transport header, one outer signature, the encryption, then inner
// signatures for as long as the DPI or DKS signature still reads SIGN. Example for a stSignTwo tax
// report: "sig Печатка", "enc CN=Шлюз ДПС", "sig Печатка", "sig Директор", with the report left as
// content.
Peeled Peel(QByteArray bytes, bool Dks)
{
    Peeled p;
    IStreamPtr stream = WrappingCrypto::StreamOf(bytes);
    // EXPECT rather than ASSERT, so a missing header is logged and peeling still goes on.
    EXPECT_TRUE(TTransportContainerQAX::TransportableHeaderGet(stream, p.transport));
    stream = TTransportContainerQAX::TransportableHeaderDel(stream);
    // Pointers to the DKS or DPI statics let one code path peel both container kinds.
    const auto signDel = Dks ? &TTransportContainerDKS::SignHeaderDel : &TTransportContainerDPI::SignHeaderDel;
    const auto cryptDel = Dks ? &TTransportContainerDKS::CryptHeaderDel : &TTransportContainerDPI::CryptHeaderDel;
    const auto signature = Dks ? &TTransportContainerDKS::GetSignature : &TTransportContainerDPI::GetSignature;
    EXPECT_EQ(signature(stream), SIGNATURE_SIGN);
    // After the header is removed, the bytes still start with WrappingCrypto's "SIG{…}" prefix,
    // which Unwrap strips and names.
    bytes = WrappingCrypto::Bytes(signDel(stream));
    p.layers << QStringLiteral("sig ") + WrappingCrypto::Unwrap("SIG", bytes);
    stream = WrappingCrypto::StreamOf(bytes);
    EXPECT_EQ(signature(stream), SIGNATURE_CRYPT);
    bytes = WrappingCrypto::Bytes(cryptDel(stream));
    p.layers << QStringLiteral("enc ") + WrappingCrypto::Unwrap("ENC", bytes);
    // Each pass strips one signature header and its wrapper. The loop stops at the first data
    // whose signature is not SIGN, such as the plain report.
    const auto peelSigns = [&](QByteArray data, QStringList& layers) {
        while (signature(WrappingCrypto::StreamOf(data)) == SIGNATURE_SIGN) {
            data = WrappingCrypto::Bytes(signDel(WrappingCrypto::StreamOf(data)));
            layers << QStringLiteral("sig ") + WrappingCrypto::Unwrap("SIG", data);
        }
        return data;
    };
    // A "PK" start marks a zip archive. Its items are peeled one by one, because the inner
    // signatures lie inside each item rather than around the archive.
    if (bytes.startsWith("PK")) {
        for (const auto& [name, item] : ZipItems(bytes)) {
            QStringList itemLayers;
            const QByteArray inner = peelSigns(item, itemLayers);
            p.items.append({name + QLatin1Char(' ') + itemLayers.join(QLatin1Char(',')), inner});
        }
    } else {
        p.content = peelSigns(bytes, p.layers);
    }
    return p;
}

TEST_F(SendPageTest, TheSigningRunWrapsEveryAuthorityForEverySignType)
{
    const TCertOwnerInfo accountant =
        KeyOwner(QStringLiteral("Бухгалтер"), kCode, false, QStringLiteral("Головний бухгалтер"));
    const TCertOwnerInfo director = KeyOwner(QStringLiteral("Директор"), kCode, false, QStringLiteral("Керівник"));
    const TCertOwnerInfo stamp = KeyOwner(QStringLiteral("Печатка"), kCode, true);
    // The keys by device: 0 accountant, 1 director, 2 stamp.
    wrapping->PresetKeys = {{0, accountant}, {1, director}, {2, stamp}};
    const QByteArray tax = TaxReportBytes(kCode);
    const QString taxName = TaxReportName(kCode, QStringLiteral("J0100108"), 1);
    const QString agreementName = TaxReportName(kCode, QStringLiteral("J1300101"), 2);
    const QString statName = StatReportName(kCode, 3);
    const QString wholeName = PensionReportName(kCode, QStringLiteral("DGV"));
    const QString packedName = PensionReportName(kCode, QStringLiteral("ZVT"));
    const QByteArray packed = ZipBytes({{QStringLiteral("a.xml"), "item a"},
                                        {QStringLiteral("b.xml"), "item b"},
                                        {QStringLiteral("c.xml"), "item c"}});

    struct Case
    {
        TSignType type;
        QStringList signers;   // inner signatures from the outside in
        QStringList agreement; // those of the J13001 report
        QStringList list;      // the signer lines
    };

    // Inner signatures run from the outside in, so the stamp is outermost and, under three
    // signatures, the accountant innermost. The J13001 report gets no accountant signature even
    // under three. Signer lines are Title + " " + CN; the stamp has no title, so its line is only
    // its name.
    const Case cases[] = {
        {stSignOne, {"sig Директор"}, {"sig Директор"}, {"Керівник Директор"}},
        {stSignTwo, {"sig Печатка", "sig Директор"}, {"sig Печатка", "sig Директор"}, {"Керівник Директор", "Печатка"}},
        {stSignThree,
         {"sig Печатка", "sig Директор", "sig Бухгалтер"},
         {"sig Печатка", "sig Директор"},
         {"Головний бухгалтер Бухгалтер", "Керівник Директор", "Печатка"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Clearing both folders keeps the outputs and files of the previous sign type from being
        // read again.
        QDir(scratch + QStringLiteral("out")).removeRecursively();
        QDir(WorkFolder()).removeRecursively();
        PutWorkFile(taxName, tax);
        PutWorkFile(agreementName, tax);
        PutWorkFile(statName, "statistics");
        PutWorkFile(wholeName, "pension whole");
        PutWorkFile(packedName, packed);
        const int32_t id = AddProfile(c.type);
        PutKeyFiles(id);
        Open(id);
        wrapping->Calls.clear();
        boxes->clear();
        // This answer waits for the question, which the page asks later from its timer.
        boxes->pushAnswer(IDNO); // the question after signing

        // The run returns unblocked and without any box; the question comes only once events are
        // processed.
        page->ActionProtect->trigger();
        ASSERT_EQ(page->BlockCount(), 0);
        ASSERT_EQ(BoxTexts(), QStringList()) << BoxTexts().join(QLatin1Char('\n')).toStdString();
        // All five reports: the two tax reports, the statistics report and both pension reports.
        EXPECT_EQ(Column(2), QStringList(5, QStringLiteral("Підписаний")));
        EXPECT_EQ(page->SignaturesSequence(), c.list);
        EXPECT_EQ(page->ButtonOKAction(), page->ActionSave);
        EXPECT_EQ(page->ButtonOK->text(), QStringLiteral("Завершити"));
        EXPECT_EQ(page->HelpContext(), 2021);
        ExpectOpensHelp([&] { page->ButtonHelp->click(); }, 2021);
        EXPECT_FALSE(page->ToolBar->isVisibleTo(page));
        // The work folder still holds the unsigned reports.
        EXPECT_EQ(ReadFile(WorkFolder() + taxName), tax);

        // Pension reports are filed in the quvra catalog under a day folder, and tax and
        // statistics reports in the dpi and dks catalogs under a month folder.
        const QString quvraOut = scratch + QStringLiteral("out/quvra/2026-03-15/");
        const QString dpiOut = scratch + QStringLiteral("out/dpi/2026-03/");
        const QString dksOut = scratch + QStringLiteral("out/dks/2026-03/");
        // The outer signature over the encryption is made with the stamp key, except under one
        // signature, where there is no stamp and the director signs.
        const QString last = c.type == stSignOne ? QStringLiteral("sig Директор") : QStringLiteral("sig Печатка");
        // Pension outputs are written under their name with the last character replaced by 'C'.
        const QString withC = ReplaceLastNameChar(wholeName, QLatin1Char('C'));

        const Peeled taxPeeled = Peel(ReadFile(dpiOut + taxName), false);
        EXPECT_EQ(taxPeeled.layers, QStringList({last, QStringLiteral("enc CN=Шлюз ДПС")}) + c.signers);
        // The signed tax content gains a C_REG that TaxReportBytes did not have.
        EXPECT_TRUE(taxPeeled.content.contains("<C_REG>26</C_REG>"));
        EXPECT_TRUE(taxPeeled.transport.contains(QStringLiteral("FILENAME=") + taxName));
        EXPECT_TRUE(taxPeeled.transport.contains(QStringLiteral("EDRPOU=") + kCode));
        EXPECT_TRUE(taxPeeled.transport.contains(QStringLiteral("RCV_NAME=ТОВ Тест")));
        EXPECT_TRUE(taxPeeled.transport.contains(QStringLiteral("RCV_EMAIL=buh@loopback.test")));
        EXPECT_TRUE(taxPeeled.transport.contains(QStringLiteral("PRG_TYPE=qaxClient")));
        EXPECT_TRUE(taxPeeled.transport.contains(QStringLiteral("PRG_VER=2.7.1")));

        const Peeled agreement = Peel(ReadFile(dpiOut + agreementName), false);
        EXPECT_EQ(agreement.layers, QStringList({last, QStringLiteral("enc CN=Шлюз ДПС")}) + c.agreement);

        const Peeled stat = Peel(ReadFile(dksOut + statName), true);
        EXPECT_EQ(stat.layers, QStringList({last, QStringLiteral("enc CN=Шлюз ДКС")}) + c.signers);
        EXPECT_EQ(stat.content, QByteArray("statistics"));

        const Peeled whole = Peel(ReadFile(quvraOut + withC), false);
        EXPECT_EQ(whole.layers, QStringList({last, QStringLiteral("enc CN=Шлюз ДПС")}) + c.signers);
        EXPECT_EQ(whole.content, QByteArray("pension whole"));
        EXPECT_TRUE(whole.transport.contains(QStringLiteral("FILENAME=") + withC));

        // The packed report carries only the outer signature and the encryption around the
        // archive; each item carries the full inner list.
        const Peeled items = Peel(ReadFile(quvraOut + ReplaceLastNameChar(packedName, QLatin1Char('C'))), false);
        EXPECT_EQ(items.layers, QStringList({last, QStringLiteral("enc CN=Шлюз ДПС")}));
        ASSERT_EQ(items.items.size(), 3);
        const QString itemSigners = c.signers.join(QLatin1Char(','));
        EXPECT_EQ(items.items[0], qMakePair(QStringLiteral("a.xml ") + itemSigners, QByteArray("item a")));
        EXPECT_EQ(items.items[2], qMakePair(QStringLiteral("c.xml ") + itemSigners, QByteArray("item c")));

        // The question after signing names the signers in order.
        WaitForBoxes(*boxes, 1);
        ASSERT_EQ(boxes->count(), 1u);
        // For stSignTwo this builds "\r\n1. Керівник Директор\r\n2. Печатка".
        QString list;
        for (int i = 0; i < c.list.size(); ++i) {
            list += QStringLiteral("\r\n%1. %2").arg(i + 1).arg(c.list[i]);
        }
        EXPECT_EQ(
            QString::fromStdString(boxes->last().text),
            QStringLiteral("Звіти підписані такими ключами: \r\n%1\r\n\r\nЗберегти всі звіти (5) на жорсткий диск?")
                .arg(list));
    }
}

TEST_F(SendPageTest, KeysOfTheWrongKindOrCodeAreReadAgainThroughTheDialog)
{
    PutWorkFile(TaxReportName(kCode, QStringLiteral("J0100108"), 1), TaxReportBytes(kCode));
    Open(AddProfile(stSignTwo, asSendWiaEmail));
    const TCertOwnerInfo director = KeyOwner(QStringLiteral("Директор"), kCode, false, QStringLiteral("Керівник"));
    const TCertOwnerInfo stamp = KeyOwner(QStringLiteral("Печатка"), kCode, true);
    // Dialog answers in order. The stamp is refused as the director's key. The foreign code is
    // refused through IDNO. The director is accepted. The second director is refused as the stamp.
    // The stamp is accepted. This makes three director dialogs and two stamp dialogs.
    wrapping->DialogKeys = {
        stamp, KeyOwner(QStringLiteral("Чужий"), QStringLiteral("99999999"), false), director, director, stamp};
    // Answers are used up in order: first the other-code question, then the question after
    // signing.
    boxes->pushAnswer(IDNO); // the other code
    boxes->pushAnswer(IDNO); // the question after signing

    page->ActionProtect->trigger();
    EXPECT_EQ(wrapping->Calls.filter(QStringLiteral("dialog ")),
              QStringList({"dialog Зчитати ключ директора",
                           "dialog Зчитати ключ директора",
                           "dialog Зчитати ключ директора",
                           "dialog Зчитати ключ цифрової печатки",
                           "dialog Зчитати ключ цифрової печатки"}));
    const QStringList texts = BoxTexts();
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts[0], QStringLiteral("Зчитаний ключ є ключем цифрової печатки. Оберіть ключ цифрового підпису."));
    EXPECT_EQ(texts[1],
              QStringLiteral("Код ЄДРПО в сертифікаті зчитаного ключа (99999999) не співпадає з кодом ЄДРПО профілю "
                             "(12345678). Наполягаєте на використанні ключа?"));
    EXPECT_EQ(texts[2], QStringLiteral("Зчитаний ключ не є ключем цифрової печатки."));
    EXPECT_EQ(Column(2), QStringList({QStringLiteral("Підписаний")}));
    // The profile sends by e-mail, so the OK button turns to sending and the timer is left running
    // to ask.
    EXPECT_EQ(page->ButtonOKAction(), page->ActionSend);
    EXPECT_TRUE(page->Timer->isActive());
    // The timer is stopped and fired by hand, so the question is asked exactly once, with the
    // answer queued just before.
    page->Timer->stop();
    boxes->pushAnswer(IDNO);
    page->TimerTimer();
    EXPECT_TRUE(BoxTexts().last().endsWith(QStringLiteral("Відправити всі звіти (1) до установ?")))
        << BoxTexts().join(QLatin1Char('|')).toStdString();

    // One signature: the stamp key is the entrepreneur's; a cancelled dialog ends the run where it stands.
    QDir(WorkFolder()).removeRecursively();
    PutWorkFile(TaxReportName(kCode, QStringLiteral("J0100108"), 1), TaxReportBytes(kCode));
    // Under one signature the stamp key is accepted as the entrepreneur's, so the signer list
    // names only "Печатка".
    Open(AddProfile(stSignOne));
    wrapping->DialogKeys = {stamp};
    boxes->pushAnswer(IDNO);
    page->ActionProtect->trigger();
    EXPECT_EQ(page->SignaturesSequence(), QStringList({QStringLiteral("Печатка")}));
    EXPECT_EQ(Column(2), QStringList({QStringLiteral("Підписаний")}));

    Open(AddProfile(stSignTwo));
    // Only the director key is queued, so the stamp dialog finds an empty list, which counts as a
    // cancel.
    wrapping->DialogKeys = {director};
    page->ActionProtect->trigger();
    EXPECT_EQ(Column(2), QStringList({QStringLiteral("Підписаний директором")}));
    // After the cancel the OK button is back on signing and the page is unblocked, so the run can
    // be resumed.
    EXPECT_EQ(page->ButtonOKAction(), page->ActionProtect);
    EXPECT_EQ(page->BlockCount(), 0);
    EXPECT_TRUE(page->ActionProtect->isEnabled());
    // Pressing again resumes: no director key is asked for.
    wrapping->Calls.clear();
    wrapping->DialogKeys = {stamp};
    boxes->pushAnswer(IDNO);
    page->ActionProtect->trigger();
    EXPECT_EQ(wrapping->Calls.filter(QStringLiteral("dialog ")), QStringList({"dialog Зчитати ключ цифрової печатки"}));
    EXPECT_EQ(Column(2), QStringList({QStringLiteral("Підписаний")}));
}

TEST_F(SendPageTest, ARejectedPresetKeyEndsTheRunAndAFailureRestoresTheWorkFolderStates)
{
    PutWorkFile(TaxReportName(kCode, QStringLiteral("J0100108"), 1), TaxReportBytes(kCode));
    PutWorkFile(StatReportName(kCode, 2), "statistics");
    const int32_t id = AddProfile(stSignTwo);
    PutKeyFiles(id);
    Open(id);
    // A stamp key in the director's folder.
    wrapping->PresetKeys = {{1, KeyOwner(QStringLiteral("Печатка"), kCode, true)}};
    page->ActionProtect->trigger();
    EXPECT_EQ(wrapping->Calls, QStringList({"preset 4/1"}));
    EXPECT_EQ(Column(2), QStringList(2, QStringLiteral("Не підписаний")));
    EXPECT_EQ(page->BlockCount(), 0);

    // No statistics gateway: the error box, then every document comes back from the work folder. The run and
    // the reload inside it are nested blocks; the count returns to 0.
    wrapping->PresetKeys = {{1, KeyOwner(QStringLiteral("Директор"), kCode, false)},
                            {2, KeyOwner(QStringLiteral("Печатка"), kCode, true)}};
    // The tax report can still be encrypted, but the statistics report has no gateway.
    wrapping->Gateways.remove(QStringLiteral("02360653"));
    boxes->clear();
    page->ActionProtect->trigger();
    EXPECT_EQ(BoxTexts(),
              QStringList({QStringLiteral("Не вдалося знайти сертифікат по коду: 02360653. Неможливо зашифрувати звіт. "
                                          "Сертифікат Комітету Статистики не знайдено в сховищі.")}));
    EXPECT_EQ(Column(2), QStringList(2, QStringLiteral("Не підписаний")));
    EXPECT_EQ(page->BlockCount(), 0);
    // The signer list is emptied and the toolbar, adding, signing and the splash are back to their
    // state before the run.
    EXPECT_TRUE(page->SignaturesSequence().isEmpty());
    EXPECT_TRUE(page->ToolBar->isVisibleTo(page));
    EXPECT_TRUE(page->ActionFileAdd->isEnabled());
    EXPECT_TRUE(page->ActionProtect->isEnabled());
    EXPECT_FALSE(page->GetSplash()->GetVisible());

    // A signing failure alike.
    wrapping->Gateways.insert(QStringLiteral("02360653"), KeyOwner(QStringLiteral("Шлюз ДКС"), "02360653", false));
    // Only the statistics report's content holds "statistics", so only its Sign fails. The box
    // shows FLastError as it is.
    wrapping->FailSignOn = "statistics";
    boxes->clear();
    page->ActionProtect->trigger();
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("signing failed")}));
    EXPECT_EQ(Column(2), QStringList(2, QStringLiteral("Не підписаний")));
    EXPECT_EQ(page->BlockCount(), 0);
}

TEST_F(SendPageTest, ProtectedCopiesCarryTheProgressAndProtectedReportsAreOnlyFiledAgain)
{
    const QString taxName = TaxReportName(kCode, QStringLiteral("J0100108"), 1);
    const QString statName = StatReportName(kCode, 2);
    // Both reports already carry a header of type 3, so the run only files them again: no crypto
    // call is made and the header is removed in the output.
    PutWorkFile(taxName, Protected("signed tax", 3));
    PutWorkFile(statName, Protected("signed stat", 3));
    Open(AddProfile(stSignThree));
    EXPECT_FALSE(page->ButtonSaveAll->isVisibleTo(page));
    boxes->pushAnswer(IDNO);
    page->ActionProtect->trigger();
    EXPECT_TRUE(wrapping->Calls.isEmpty()) << wrapping->Calls.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(ReadFile(scratch + QStringLiteral("out/dpi/2026-03/") + taxName), QByteArray("signed tax"));
    EXPECT_EQ(ReadFile(scratch + QStringLiteral("out/dks/2026-03/") + statName), QByteArray("signed stat"));
    WaitForBoxes(*boxes, 1);
    // With no signer lines the list is empty and only the line breaks remain.
    EXPECT_EQ(BoxTexts().last(),
              QStringLiteral("Звіти підписані такими ключами: \r\n\r\n\r\nЗберегти всі звіти (2) на жорсткий диск?"));

    // Copies by state; a sent report is a protected one.
    const QString copies = scratch + QStringLiteral("copies/");

    struct Case
    {
        TDocumentStatus status;
        QByteArray written;
    };

    // The header written follows the status: dsReaded writes the plain bytes, the signed states
    // write headers 1 and 2, dsProtected and dsSended both write 3, and dsCrypted writes 255.
    const Case cases[] = {{dsReaded, "signed tax"},
                          {dsSignedOne, Protected("signed tax", 1)},
                          {dsSignedTwo, Protected("signed tax", 2)},
                          {dsProtected, Protected("signed tax", 3)},
                          {dsSended, Protected("signed tax", 3)},
                          {dsCrypted, Protected("signed tax", 255)}};
    // Sorted by name: the statistics report comes first.
    const IDocumentPtr doc = page->Documents()[1];
    QDir().mkpath(copies);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        doc->SetStatus(c.status);
        // Removing the copy first keeps the overwrite question from being asked in the loop.
        QFile::remove(copies + taxName);
        page->SaveProtectedCopy(doc, copies + taxName);
        EXPECT_EQ(ReadFile(copies + taxName), c.written);
    }
    // An existing file is overwritten only on Yes.
    boxes->pushAnswer(IDNO);
    doc->SetStatus(dsReaded);
    page->SaveProtectedCopy(doc, copies + taxName);
    EXPECT_EQ(ReadFile(copies + taxName), Protected("signed tax", 255));

    // "Зберегти всі звіти до..." writes every document into the chosen folder.
    SetFolderBrowser([&](QString& Path, const QString& Caption, QWidget*) {
        EXPECT_EQ(Caption, QStringLiteral("Оберіть директорію"));
        Path = scratch + QStringLiteral("all");
        return true;
    });
    // The statistics report is saved with header 1. The tax report is still at dsReaded from
    // above, so it is saved plain.
    page->Documents()[0]->SetStatus(dsSignedOne);
    page->ActionSaveAllReports->trigger();
    SetFolderBrowser(FolderBrowser());
    EXPECT_EQ(ReadFile(scratch + QStringLiteral("all/") + taxName), QByteArray("signed tax"));
    EXPECT_EQ(ReadFile(scratch + QStringLiteral("all/") + statName), Protected("signed stat", 1));
}

TEST_F(SendPageTest, AnEmptyOrRelativeCatalogIsNoOutputFolder)
{
    // The process id in the name keeps the existence check at the end from seeing another
    // process's folder.
    const QString relative = QStringLiteral("relative-catalog-%1/").arg(QCoreApplication::applicationPid());
    PutWorkFile(TaxReportName(kCode, QStringLiteral("J0100108"), 1), "tax");
    const int32_t id = AddProfile(stSignOne);
    for (const QString& catalog : {QString(), relative}) {
        SCOPED_TRACE(catalog.toStdString());
        TProfile profile;
        ASSERT_TRUE(LoadProfile(id, profile));
        profile.CatalogOutDpi = catalog;
        ASSERT_TRUE(SaveProfile(id, profile));
        Open(id);
        ASSERT_EQ(page->Documents().size(), 1);
        try {
            // Both an empty and a relative catalog must throw an Error whose message starts with
            // the catalog it could not create.
            page->GetOutputFolder(page->Documents()[0]);
            ADD_FAILURE() << "a folder was given";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Неможливо створити каталог: ") + catalog))
                << e.message().toStdString();
        }
    }
    // The relative catalog was not created in the current folder either.
    EXPECT_FALSE(QFileInfo::exists(relative));
}

TEST_F(SendPageTest, TheTransportAddressIsUnknownOnlyWithoutAnAccount)
{
    const QString taxName = TaxReportName(kCode, QStringLiteral("J0100108"), 1);

    struct Case
    {
        bool account;
        QString email;
        QString expected;
    };

    // No account gives RCV_EMAIL=unknown. An account with an empty address gives an empty value
    // instead.
    const Case cases[] = {{false, QString(), QStringLiteral("RCV_EMAIL=unknown")},
                          {true, QString(), QStringLiteral("RCV_EMAIL=")}};
    for (const Case& c : cases) {
        QDir(scratch + QStringLiteral("out")).removeRecursively();
        PutWorkFile(taxName, TaxReportBytes(kCode));
        const int32_t id = AddProfile(stSignOne, asSaveToFile, c.account, kCode, c.email);
        PutKeyFiles(id);
        // Device 1 holds the only key a one-signature run reads from its preset media.
        wrapping->PresetKeys = {{1, KeyOwner(QStringLiteral("Підприємець"), kCode, false)}};
        Open(id);
        page->ActionProtect->trigger();
        // The timer is stopped, so no question after signing is shown.
        page->Timer->stop();
        const Peeled p = Peel(ReadFile(scratch + QStringLiteral("out/dpi/2026-03/") + taxName), false);
        EXPECT_TRUE(p.transport.contains(c.expected)) << p.transport.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace
} // namespace qax::screens
