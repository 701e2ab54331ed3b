// The certificate store window, the CRL viewer and the CRL store window over the real stores.
#include "StoreWindowFixture.h"
#include "dialogs/keys/FolderChooser.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/stores/CRLsForm.h"
#include "dialogs/stores/CertificatesForm.h"
#include "dialogs/viewers/CRLForm.h"

#include "platform/Text.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tarvel;
using namespace store_windows_test;

namespace {

// Reads the whole file at the path, passed on as UTF-8, so that exported files can be compared
// byte for byte with the files the store keeps.
Bytes fileBytes(const QString& path)
{
    return store_test::readBytes(path.toStdString());
}

// Scans only the top-level rows and compares column 0 exactly. It returns the first row whose
// owner text matches, or nullptr when none does.
QTreeWidgetItem* rowOf(QTreeWidget* list, const QString& owner)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == owner) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
}

// Writes the standard certificates before opening the stores, so the stores find all ten files
// when the window first fills its list. SetContext with true starts the type chooser on index 0
// (every owner type); the users form below, given false, starts on index 6.
class CertificateStoreWindow : public StoreWindows
{
protected:
    CertificateStoreWindow()
    {
        addStandardCertificates();
        openStores();
        form.SetContext(&ctx, true);
        form.FormShow();
    }

    // Clears the selection first, so exactly the named rows end up selected. Every owner must be
    // listed under the current type filter: rowOf would return nullptr and this line would
    // dereference it.
    void select(std::initializer_list<const char*> owners)
    {
        form.ListView->clearSelection();
        for (const char* o : owners) {
            rowOf(form.ListView, QString::fromUtf8(o))->setSelected(true);
        }
    }

    // Members are built before the constructor body runs, so the form already exists when
    // SetContext and FormShow are called on it.
    TCertificatesForm form;
};

// Index 0 lists all ten: the CA, the CMP, OCSP and TSP servers, the server with several roles, the
// registrar and four users (1 + 4 + 1 + 4). The combo box must start 4 pixels to the right of the
// label's right edge.
TEST_F(CertificateStoreWindow, OwnerTypesFillTheList)
{
    EXPECT_EQ(form.TypeComboBoxEx->currentIndex(), 0);
    EXPECT_EQ(form.ListView->topLevelItemCount(), 10);
    EXPECT_EQ(form.CountLabel->text(), QStringLiteral("Кількість: 10, тип власників:"));
    EXPECT_EQ(form.TypeComboBoxEx->x(), form.CountLabel->x() + form.CountLabel->width() + 4);

    // Each pair is a type index and the owners it must list. The same several-role server is
    // expected under indices 2, 3, 4 and 5, so a certificate shows under each type it carries.
    const std::pair<int, std::vector<std::string>> cases[] = {
        {4, {"OCSP сервер", "Сервер ЦСК"}},
        {5, {"Сервер ЦСК", "TSP сервер"}},
        {3, {"CMP сервер", "Сервер ЦСК"}},
        {2, {"CMP сервер", "OCSP сервер", "Сервер ЦСК", "TSP сервер"}},
        {7, {"Реєстратор"}},
        {1, {"Test CA"}},
    };
    // SCOPED_TRACE tags any failure with the index. The change handler is called directly after
    // the index is set, as every test here drives the form through its handlers. Both lists are
    // sorted, so only the set of owners is compared, not the row order.
    for (const auto& [item, owners] : cases) {
        SCOPED_TRACE(item);
        form.TypeComboBoxEx->setCurrentIndex(item);
        form.TypeComboBoxExChange();
        std::vector<std::string> listed = columnTexts(form.ListView, kOwnerColumn);
        std::vector<std::string> expected = owners;
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
    }

    // A second form built with false opens on index 6 and lists only the four users, in ascending
    // owner order. isVisibleTo checks each link frame against the form that was never shown: with
    // nothing selected, only Import is offered.
    TCertificatesForm users;
    users.SetContext(&ctx, false);
    users.FormShow();
    EXPECT_EQ(users.TypeComboBoxEx->currentIndex(), 6);
    EXPECT_EQ(columnTexts(users.ListView, kOwnerColumn),
              (std::vector<std::string>{"Андрій", "Євген", "Іван", "Ярослав"}));
    // The links of an empty selection.
    EXPECT_FALSE(users.DeleteImageLinkFrame->isVisibleTo(&users));
    EXPECT_FALSE(users.ExportImageLinkFrame->isVisibleTo(&users));
    EXPECT_FALSE(users.CheckImageLinkFrame->isVisibleTo(&users));
    EXPECT_TRUE(users.ImportImageLinkFrame->isVisibleTo(&users));
}

// The four users carry serials 5A20 to 5A23 from the standard set. Ivan's key type and picture are
// checked against Yevhen's RSA key and Yaroslav's expired certificate.
TEST_F(CertificateStoreWindow, RowTextsAndPictures)
{
    QTreeWidgetItem* ivan = rowOf(form.ListView, QStringLiteral("Іван"));
    ASSERT_NE(ivan, nullptr);
    EXPECT_EQ(ivan->text(kIssuerNameColumn), QStringLiteral("Test CA"));
    EXPECT_EQ(ivan->text(kSerialColumn), QStringLiteral("5A20"));
    EXPECT_TRUE(ivan->text(kSubjectColumn).contains(QStringLiteral("Іван")));
    EXPECT_TRUE(ivan->text(kIssuerColumn).contains(QStringLiteral("Test CA")));
    EXPECT_EQ(ivan->text(kKeyTypeColumn), QStringLiteral("ДСТУ 4145"));
    EXPECT_FALSE(ivan->text(kUsageColumn).isEmpty());
    EXPECT_EQ(rowOf(form.ListView, QStringLiteral("Євген"))->text(kKeyTypeColumn), QStringLiteral("RSA"));
    EXPECT_EQ(TCertificateListForm::rowImage(ivan), kCertificatePicture);
    EXPECT_EQ(TCertificateListForm::rowImage(rowOf(form.ListView, QStringLiteral("Ярослав"))), kExpiredPicture);

    // A fresh mark wins over an expired validity; the check sets the picture again.
    store_test::setClock({2019, 6, 1, 0, 0, 0, 0});
    // The status-check hook stands in for the real check. It counts calls, reads the issuer text
    // and the 20-byte serial of the certificate it is given, finds that certificate in the file
    // store and marks it checked there.
    tarvel::setCertificateCheck([this](TarvelContext*, FnxCertificate** c, uintptr_t) {
        ++checks;
        uint8_t serial[20] = {};
        std::vector<char> issuer(SFNX_NAME_TEXT_SIZE, 0);
        facade.ops->GetCertificateIssuerAndSerial(&facade, *c, issuer.data(), serial, nullptr);
        StoreHandle h = nullptr;
        certificates.FindByIssuerAndSerial(issuer.data(), serial, &h);
        certificates.SetStatusChecked(h, 1);
    });
    // The check link acts on the selected row. The row's picture must change at once, and it must
    // still show after FillList rebuilds every row from the store, which shows the mark is kept in
    // the store and not only in the row.
    select({"Ярослав"});
    form.CheckImageLinkFrameLabelClick();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(TCertificateListForm::rowImage(rowOf(form.ListView, QStringLiteral("Ярослав"))), kFreshPicture);
    form.FillList(TCertificatesForm::typeFilter(0));
    EXPECT_EQ(TCertificateListForm::rowImage(rowOf(form.ListView, QStringLiteral("Ярослав"))), kFreshPicture);
    store_test::restoreClock();
}

// Ukrainian order puts А, Є, І, Я in that sequence. Plain code-point order would give Є (U+0404)
// and І (U+0406) before А (U+0410), so the expected list proves the comparison follows the
// language.
TEST_F(CertificateStoreWindow, HeaderClicksSortInUkrainianOrder)
{
    form.TypeComboBoxEx->setCurrentIndex(6);
    form.TypeComboBoxExChange();
    const std::vector<std::string> ascending{"Андрій", "Євген", "Іван", "Ярослав"};
    EXPECT_EQ(columnTexts(form.ListView, kOwnerColumn), ascending);
    EXPECT_EQ(form.sortedColumn(), 0);
    EXPECT_EQ(form.columnDirection(0), 0);
    // Clicking the column that is already sorted flips its direction from 0 to 1 and reverses the
    // rows. Column 1 has no header icon because it is not the sorted column.
    form.ListViewColumnClick(0);
    EXPECT_EQ(columnTexts(form.ListView, kOwnerColumn),
              (std::vector<std::string>{"Ярослав", "Іван", "Євген", "Андрій"}));
    EXPECT_EQ(form.columnDirection(0), 1);
    EXPECT_TRUE(form.ListView->headerItem()->icon(1).isNull());
    // Clicking another column makes it the sorted one, in ascending order. The arrow icon moves to
    // that header and is cleared from column 0.
    form.ListViewColumnClick(kSerialColumn);
    EXPECT_EQ(form.sortedColumn(), kSerialColumn);
    EXPECT_EQ(columnTexts(form.ListView, kSerialColumn), (std::vector<std::string>{"5A20", "5A21", "5A22", "5A23"}));
    EXPECT_TRUE(form.ListView->headerItem()->icon(0).isNull());
    EXPECT_FALSE(form.ListView->headerItem()->icon(kSerialColumn).isNull());
}

TEST_F(CertificateStoreWindow, SearchSelectsTheFirstMatchingOwner)
{
    // The lowercase "ів" selects "Іван", so the match ignores letter case. Text that matches no
    // owner leaves the earlier selection in place, still a single row.
    form.SearchEdit->setText(QStringLiteral("ів"));
    ASSERT_EQ(form.ListView->selectedItems().size(), 1);
    EXPECT_EQ(form.ListView->selectedItems().first()->text(0), QStringLiteral("Іван"));
    form.SearchEdit->setText(QStringLiteral("Жодного такого"));
    ASSERT_EQ(form.ListView->selectedItems().size(), 1);
    EXPECT_EQ(form.ListView->selectedItems().first()->text(0), QStringLiteral("Іван"));
}

// Changing a row's issuer text makes its lookup fail, because the delete finds each certificate by
// the issuer and serial shown in the row. Rows are handled in order: Andrii is deleted, Yevhen
// fails with serial 5A22 and Ivan is never reached. The list is then refilled from the store, so
// Yevhen's row comes back with its real issuer.
TEST_F(CertificateStoreWindow, DeleteStopsAtTheFirstFailureAndRefills)
{
    form.TypeComboBoxEx->setCurrentIndex(6);
    form.TypeComboBoxExChange();
    select({"Андрій", "Євген", "Іван"});
    // The second row no longer finds its certificate.
    rowOf(form.ListView, QStringLiteral("Євген"))->setText(kIssuerColumn, QStringLiteral("O=Інший"));
    // The recorder hands queued answers to the next message boxes. IDYES confirms the plural
    // question that three selected rows produce.
    boxes.pushAnswer(platform::IDYES);
    form.DeleteImageLinkFrameLabelClick();
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.calls()[0].text, "Видалити сертифікати?");
    EXPECT_EQ(boxes.calls()[1].text, "Виникла помилка при пошуку сертифіката.\nРН: 5A22");
    EXPECT_EQ(columnTexts(form.ListView, kOwnerColumn), (std::vector<std::string>{"Євген", "Іван", "Ярослав"}));

    // All found: the rows go without a refill.
    select({"Іван"});
    boxes.pushAnswer(platform::IDYES);
    form.DeleteImageLinkFrameLabelClick();
    EXPECT_EQ(boxes.calls()[2].text, "Видалити сертифікат?");
    EXPECT_EQ(columnTexts(form.ListView, kOwnerColumn), (std::vector<std::string>{"Євген", "Ярослав"}));
    EXPECT_EQ(form.CountLabel->text(), QStringLiteral("Кількість: 2, тип власників:"));
    // The store itself, counted with these arguments, reports the same two user certificates
    // (Yevhen and Yaroslav). So the deletions reached the files and not only the list.
    int32_t left = 0;
    certificates.Count(&left, 1, 4, 0);
    EXPECT_EQ(left, 2);
}

TEST_F(CertificateStoreWindow, ImportTakesDerAndPemAndDuplicates)
{
    // A certificate with serial 5A40 is not in the standard set, so after import a row with its
    // owner must appear.
    CertPlan plan;
    plan.commonName = u"Богдан";
    plan.serial = {0x5A, 0x40};
    plan.keySeed = 0x40;
    const Bytes der = store_test::makeCertificate(plan);
    const QString pem = outside.filePath(QStringLiteral("bohdan.pem"));
    {
        // The file closes when this block ends, so its contents are on disk before the import
        // reads it.
        QFile f(pem);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray base64 =
            QByteArray(reinterpret_cast<const char*>(der.data()), qsizetype(der.size())).toBase64();
        f.write("-----BEGIN CERTIFICATE-----\n");
        // Writes the base64 text in 64-character lines between the PEM markers. For example, 1000
        // characters become fifteen full lines and a last line of 40.
        for (qsizetype i = 0; i < base64.size(); i += 64) {
            f.write(base64.mid(i, 64) + "\n");
        }
        f.write("-----END CERTIFICATE-----\n");
    }
    // c32.cer is already in the store (it is Ivan's file, as the export test shows). Importing it
    // together with the PEM file raises no message and adds only the one new row: 10 becomes 11.
    const QString duplicate = dir.filePath(QStringLiteral("c32.cer"));
    openAnswer = {duplicate, pem};
    form.ImportImageLinkFrameLabelClick();
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(form.ListView->topLevelItemCount(), 11);
    EXPECT_NE(rowOf(form.ListView, QStringLiteral("Богдан")), nullptr);

    // A file that cannot be read is reported with its file name only, not its folder path.
    openAnswer = {outside.filePath(QStringLiteral("missing.cer"))};
    form.ImportImageLinkFrameLabelClick();
    EXPECT_EQ(boxes.last().text, "Виникла помилка при зчитуванні сертифіката з файлу.\nІм'я файлу: missing.cer");
    const QString junk = outside.filePath(QStringLiteral("junk.cer"));
    // These bytes can be read but are not a certificate, so the failure moves to the import step.
    // That step's message must use the error icon.
    store_test::writeFile(junk.toStdString(), Bytes{0x30, 0x03, 0x02, 0x01, 0x01});
    openAnswer = {junk};
    form.ImportImageLinkFrameLabelClick();
    EXPECT_EQ(boxes.last().text, "Виникла помилка при імпорті сертифіката у файлове сховище.\nІм'я файлу: junk.cer");
    EXPECT_EQ(boxes.last().flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
}

TEST_F(CertificateStoreWindow, ExportWritesTheStoresBytes)
{
    // With one row selected, the save dialog suggests a name made of the owner-type prefix and the
    // serial: EU-5A20 for a user. The written file must match the store's c32.cer exactly.
    select({"Іван"});
    saveAnswer = outside.filePath(QStringLiteral("one.cer"));
    form.ExportImageLinkFrameLabelClick();
    EXPECT_EQ(lastSave.fileName, QStringLiteral("EU-5A20.cer"));
    EXPECT_EQ(lastSave.title, QStringLiteral("Експорт сертифіката"));
    EXPECT_EQ(fileBytes(*saveAnswer), fileBytes(dir.filePath(QStringLiteral("c32.cer"))));

    // Several rows go into a chosen folder, replacing files of the same names.
    store_test::writeFile(outside.filePath(QStringLiteral("EU-5A21.cer")).toStdString(), Bytes{1, 2, 3});
    QString title;
    // The folder hook records the dialog title and answers with the outside folder. It is reset to
    // nullptr right after the export, so later code falls back to the default chooser.
    setFolderBrowser([&](const FolderBrowseRequest& request) -> std::optional<QString> {
        title = request.title;
        return outside.path();
    });
    select({"Андрій", "Test CA", "OCSP сервер"});
    form.ExportImageLinkFrameLabelClick();
    setFolderBrowser(nullptr);
    EXPECT_EQ(title, QStringLiteral("Каталог для сертифікатів"));
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(fileBytes(outside.filePath(QStringLiteral("EU-5A21.cer"))),
              fileBytes(dir.filePath(QStringLiteral("c33.cer"))));
    // Each owner type gets its own file-name prefix: CA- for the CA and CAOCSPServer- for the OCSP
    // server, each followed by the serial.
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("CA-5A01.cer"))));
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("CAOCSPServer-5A12.cer"))));
}

TEST_F(CertificateStoreWindow, ViewShowsTheFirstSelectedRowAndMenusFollowTheSelection)
{
    // With two rows selected, the popup menu still offers View, while Check is disabled and its
    // link is hidden; Delete stays visible.
    select({"Андрій", "Іван"});
    form.PopupMenuPopup();
    EXPECT_TRUE(form.PMViewMenuItem->isEnabled());
    EXPECT_FALSE(form.PMCheckItem->isEnabled());
    EXPECT_FALSE(form.CheckImageLinkFrame->isVisibleTo(&form));
    EXPECT_TRUE(form.DeleteImageLinkFrame->isVisibleTo(&form));
    QString subject;
    // The viewer runs modally, so the hook reads its subject label and closes it. That ends the
    // modal loop and lets ListViewDblClick return. The subject proves the viewer opened the first
    // selected row, Andrii, and not Ivan.
    onNextModal([&](QWidget* viewer) {
        subject = viewer->findChild<QLabel*>(QStringLiteral("SubjectLabel"))->text();
        viewer->close();
    });
    form.ListViewDblClick();
    EXPECT_EQ(subject, QStringLiteral("Андрій"));

    form.show();
    select({"Іван"});
    saveScreenshot(&form, "certificate-store.png");
}

// ---- CRLs ----

class CrlWindows : public StoreWindows
{
protected:
    // Only the issuer, number and this-update time are set; every other field keeps the plan's
    // defaults unless a test changes it.
    CrlPlan crl(const std::u16string& issuer, Bytes number, store_test::Time thisUpdate)
    {
        CrlPlan plan;
        plan.issuerCommonName = issuer;
        plan.number = std::move(number);
        plan.thisUpdate = thisUpdate;
        return plan;
    }

    // DecodeCRL returns 1 on success. Each decoded CRL is kept in held_ so that it outlives the
    // forms filled from it. Those forms are locals of the test body and are destroyed before this
    // fixture's destructor releases the CRLs.
    FnxCRL* decode(const Bytes& der)
    {
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCRL* c = nullptr;
        EXPECT_EQ(facade.ops->DecodeCRL(&facade, &in, &c), 1);
        held_.push_back(c);
        return c;
    }

    ~CrlWindows() override
    {
        for (FnxCRL* c : held_) {
            c->ops->Release(c);
        }
    }

    // Labels and values are held in code page 1251 and converted to UTF-8 for the comparison. The
    // "<absent>" result tells a missing label apart from a label whose value is empty.
    static std::string field(const TCRLForm& form, const std::string& label)
    {
        for (const ViewerField& f : form.fields()) {
            if (platform::cp1251ToUtf8(f.label) == label) {
                return platform::cp1251ToUtf8(f.value);
            }
        }
        return "<absent>";
    }

private:
    std::vector<FnxCRL*> held_;
};

TEST_F(CrlWindows, ViewerShowsSummaryInUtcAndFieldsInLocalTime)
{
    // The summary labels show UTC, while the field list shows local time. 23:30 on 31.12.2024 must
    // read 01:30:00 on 01.01.2025, so these expectations need a local zone two hours ahead of UTC
    // on these dates.
    CrlPlan full = crl(u"ЦСК Тест", {0x0A}, {2024, 12, 31, 23, 30, 0, 0});
    full.nextUpdate = store_test::Time{2025, 1, 7, 23, 30, 0, 0};
    // Each entry has a serial, a revocation time and a reason code. The second entry's -1 must
    // leave its reason column empty.
    full.entries = {{{0x5A, 0x20}, {2024, 12, 30, 10, 0, 0, 0}, 1}, {{0x5A, 0x21}, {2024, 12, 30, 11, 0, 0, 0}, -1}};
    TCRLForm form;
    ASSERT_TRUE(form.FillFields(&facade, decode(store_test::makeCrl(full))));
    EXPECT_EQ(form.IssuerLabel->text(), QStringLiteral("ЦСК Тест"));
    EXPECT_EQ(form.NumberLabel->text(), QStringLiteral("0A"));
    EXPECT_EQ(form.UpdatesLabel->text(), QStringLiteral("31.12.2024 23:30.\nНаступний - 07.01.2025 23:30"));
    EXPECT_EQ(form.UsageLabel->text(), QStringLiteral("Для використання у державних алгоритмах і протоколах"));
    EXPECT_EQ(field(form, "Час формування"), "01.01.2025 01:30:00");
    EXPECT_EQ(field(form, "Час наступного формування"), "08.01.2025 01:30:00");
    EXPECT_EQ(field(form, "РН"), "0A");
    EXPECT_EQ(field(form, "Тип підпису"), "ДСТУ 4145-2002");
    EXPECT_EQ(field(form, "РН повного СВС"), "<absent>");
    ASSERT_EQ(form.DataListView2->topLevelItemCount(), 2);
    QTreeWidgetItem* revoked = form.DataListView2->topLevelItem(0);
    EXPECT_EQ(revoked->text(0), QStringLiteral("5A20"));
    // 10:00 UTC is shown as 12:00:00, on the same two-hour offset as the fields above.
    EXPECT_EQ(revoked->text(1), QStringLiteral("30.12.2024 12:00:00"));
    char reason[64] = {};
    facade.ops->RevocationReasonToText(&facade, 1, reason);
    EXPECT_EQ(revoked->text(2).toStdString(), platform::cp1251ToUtf8(reason));
    EXPECT_TRUE(form.DataListView2->topLevelItem(1)->text(2).isEmpty());
    // Turns on the detailed view. The form is then shown because isVisible, unlike isVisibleTo, is
    // false for a window that has never been shown.
    form.DetailedImageLinkFrameLabelClick();
    form.show();
    EXPECT_TRUE(form.DetailedBottomPanel->isVisible());
    EXPECT_EQ(form.DataLabel->text(), QStringLiteral("Значення:"));
    // Selecting a revoked entry fills the memo with its serial, time and reason and retitles the
    // data label. Clearing the selection hides the bottom panel again.
    revoked->setSelected(true);
    EXPECT_EQ(form.DataMemo->toPlainText(),
              QStringLiteral("РН: 5A20\nЧас: 30.12.2024 12:00:00\nПричина: ") + revoked->text(2));
    EXPECT_EQ(form.DataLabel->text(), QStringLiteral("Відкликаний сертифікат"));
    EXPECT_TRUE(form.DetailedBottomPanel->isVisible());
    saveScreenshot(&form, "crl-viewer.png");
    revoked->setSelected(false);
    EXPECT_FALSE(form.DetailedBottomPanel->isVisible());
}

TEST_F(CrlWindows, ViewerShowsWhatACrlLeavesOut)
{
    // An empty number, no next update, issuer key seed 0 and key type 2 leave out the parts this
    // test checks. The form shows each missing part as a label ending in "відсутній" with an empty
    // value, and the updates label as a single line.
    CrlPlan bare = crl(u"ЦСК Тест", {}, {2024, 6, 1, 10, 0, 0, 0});
    bare.nextUpdate.reset();
    bare.issuerKeySeed = 0;
    bare.keyType = 2;
    TCRLForm form;
    ASSERT_TRUE(form.FillFields(&facade, decode(store_test::makeCrl(bare))));
    EXPECT_EQ(form.UpdatesLabel->text(), QStringLiteral("01.06.2024 10:00"));
    EXPECT_EQ(field(form, "Час наступного формування відсутній"), "");
    EXPECT_EQ(field(form, "РН відсутній"), "");
    EXPECT_EQ(field(form, "Ідентифікатор відкритого ключа ЕЦП ЦСК відсутний"), "");
    EXPECT_EQ(field(form, "Тип підпису"), "RSA");
    EXPECT_EQ(form.UsageLabel->text(), QStringLiteral("Для використання у міжнародних алгоритмах і протоколах"));
    EXPECT_EQ(form.NumberLabel->text(), QString());
    EXPECT_EQ(form.DataListView2->topLevelItemCount(), 0);

    // Setting deltaBase makes a delta CRL. The form then shows the base CRL's number, 0A, in its
    // own field.
    CrlPlan delta = crl(u"ЦСК Тест", {0x0B}, {2024, 6, 1, 10, 0, 0, 0});
    delta.deltaBase = Bytes{0x0A};
    TCRLForm deltaForm;
    ASSERT_TRUE(deltaForm.FillFields(&facade, decode(store_test::makeCrl(delta))));
    EXPECT_EQ(field(deltaForm, "РН повного СВС"), "0A");
}

class CrlStoreWindow : public CrlWindows
{
protected:
    // The three issuers have different key seeds (Alpha keeps the default) and different
    // this-update dates: March for Alpha, May for Beta and April for Gamma. Beta has no number and
    // no next update. The files are written before the stores open, so SetContext fills the list
    // with all three.
    CrlStoreWindow()
    {
        addCrl(crl(u"ЦСК Альфа", {0x01}, {2024, 3, 1, 10, 0, 0, 0}), "alpha.crl");
        CrlPlan noNumber = crl(u"ЦСК Бета", {}, {2024, 5, 1, 10, 0, 0, 0});
        noNumber.nextUpdate.reset();
        noNumber.issuerKeySeed = 101;
        addCrl(noNumber, "beta.crl");
        CrlPlan gamma = crl(u"ЦСК Гамма", {0x03}, {2024, 4, 1, 10, 0, 0, 0});
        gamma.issuerKeySeed = 102;
        addCrl(gamma, "gamma.crl");
        openStores();
        form.SetContext(&ctx);
    }

    TCRLsForm form;
};

TEST_F(CrlStoreWindow, RowsAndDateSorting)
{
    EXPECT_EQ(columnTexts(form.ListView, kCrlIssuerNameColumn),
              (std::vector<std::string>{"ЦСК Альфа", "ЦСК Бета", "ЦСК Гамма"}));
    EXPECT_EQ(form.CountLabel->text(), QStringLiteral("Кількість: 3"));
    EXPECT_EQ(columnTexts(form.ListView, kCrlNumberColumn), (std::vector<std::string>{"01", "", "03"}));
    EXPECT_EQ(form.ListView->topLevelItem(1)->text(kCrlNextUpdateColumn), QString());
    // 10:00 UTC on 01.03.2024 is shown as 12:00:00, so the store list, like the viewer's fields,
    // shows local time.
    EXPECT_EQ(form.ListView->topLevelItem(0)->text(kCrlThisUpdateColumn), QStringLiteral("01.03.2024 12:00:00"));
    // The first click on the this-update column puts the newest first: Beta (May), Gamma (April),
    // Alpha (March). The second click reverses it.
    form.ListViewColumnClick(kCrlThisUpdateColumn);
    EXPECT_EQ(columnTexts(form.ListView, kCrlIssuerNameColumn),
              (std::vector<std::string>{"ЦСК Бета", "ЦСК Гамма", "ЦСК Альфа"}));
    form.ListViewColumnClick(kCrlThisUpdateColumn);
    EXPECT_EQ(columnTexts(form.ListView, kCrlIssuerNameColumn),
              (std::vector<std::string>{"ЦСК Альфа", "ЦСК Гамма", "ЦСК Бета"}));
    // Without a next update a row goes last either way.
    form.ListViewColumnClick(kCrlNextUpdateColumn);
    EXPECT_EQ(form.ListView->topLevelItem(2)->text(0), QStringLiteral("ЦСК Бета"));
    form.ListViewColumnClick(kCrlNextUpdateColumn);
    EXPECT_EQ(form.ListView->topLevelItem(2)->text(0), QStringLiteral("ЦСК Бета"));
    form.show();
    form.ListView->topLevelItem(0)->setSelected(true);
    saveScreenshot(&form, "crl-store.png");
}

TEST_F(CrlStoreWindow, ACrlWithoutNumberIsViewedAndDeleted)
{
    // Beta's empty number must not stop the viewer: it opens, and the hook reads its issuer label
    // and closes it, with no error box.
    QTreeWidgetItem* beta = rowOf(form.ListView, QStringLiteral("ЦСК Бета"));
    beta->setSelected(true);
    QString issuer;
    onNextModal([&](QWidget* viewer) {
        issuer = viewer->findChild<QLabel*>(QStringLiteral("IssuerLabel"))->text();
        viewer->close();
    });
    form.ListViewDblClick();
    EXPECT_EQ(issuer, QStringLiteral("ЦСК Бета"));
    EXPECT_EQ(boxes.count(), 0u);
    // The singular question confirms a single CRL. The file itself must go from the store folder,
    // not just the row.
    boxes.pushAnswer(platform::IDYES);
    form.DeleteImageLinkFrameLabelClick();
    EXPECT_EQ(boxes.last().text, "Видалити СВС?");
    EXPECT_EQ(columnTexts(form.ListView, kCrlIssuerNameColumn), (std::vector<std::string>{"ЦСК Альфа", "ЦСК Гамма"}));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("beta.crl"))));
}

TEST_F(CrlStoreWindow, ADeleteWhoseFirstRowIsGoneDeletesNothing)
{
    QTreeWidgetItem* alpha = rowOf(form.ListView, QStringLiteral("ЦСК Альфа"));
    alpha->setSelected(true);
    rowOf(form.ListView, QStringLiteral("ЦСК Гамма"))->setSelected(true);
    // The number is padded to the store's 20-byte form before the lookup. Alpha is then deleted
    // behind the window's back, so its row no longer finds a CRL.
    StoreHandle h = nullptr;
    const Bytes number = store_test::serial20({0x01});
    const std::string issuer = toNarrow(alpha->text(kCrlIssuerColumn));
    ASSERT_EQ(crls.FindByIssuerAndNumber(issuer.c_str(), number.data(), &h), FSTORE_OK);
    ASSERT_EQ(crls.Delete(h), FSTORE_OK);
    // The first selected row fails to be found, so the delete stops before Gamma: gamma.crl stays.
    // The list is refilled from the store, which now holds Beta and Gamma.
    boxes.pushAnswer(platform::IDYES);
    form.DeleteImageLinkFrameLabelClick();
    EXPECT_EQ(boxes.last().text, "Виникла помилка при пошуку СВС.\nРН: 01");
    EXPECT_EQ(columnTexts(form.ListView, kCrlIssuerNameColumn), (std::vector<std::string>{"ЦСК Бета", "ЦСК Гамма"}));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("gamma.crl"))));
}

TEST_F(CrlStoreWindow, ImportProvesTheFileIsACrl)
{
    // The imported CRL must be copied into the store folder under its own name, with identical
    // bytes, and appear as a fourth row.
    CrlPlan delta = crl(u"ЦСК Дельта", {0x04}, {2024, 7, 1, 10, 0, 0, 0});
    delta.issuerKeySeed = 103;
    const Bytes der = store_test::makeCrl(delta);
    const QString file = outside.filePath(QStringLiteral("delta.crl"));
    store_test::writeFile(file.toStdString(), der);
    openAnswer = {file};
    form.ImportImageLinkFrameLabelClick();
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("delta.crl"))), der);
    EXPECT_EQ(form.ListView->topLevelItemCount(), 4);

    // Certificate bytes under a .crl name fail at parsing, and nothing is copied into the store
    // folder.
    CertPlan plan;
    const QString certificate = outside.filePath(QStringLiteral("certificate.crl"));
    store_test::writeFile(certificate.toStdString(), store_test::makeCertificate(plan));
    openAnswer = {certificate};
    form.ImportImageLinkFrameLabelClick();
    EXPECT_EQ(boxes.last().text, "Виникла помилка при розборі СВС.\nІм'я файлу: certificate.crl");
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("certificate.crl"))));
}

} // namespace
