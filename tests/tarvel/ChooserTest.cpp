// The certificate and recipient choosers over the real certificate store: filtering, the single choice without a
// window, check boxes, the result list and what it holds and frees.
#include "StoreWindowFixture.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/stores/CertificateList.h"
#include "dialogs/stores/GetCertificatesForm.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tarvel;
using namespace store_windows_test;

namespace {

// Each test starts with the standard certificates added and then the stores opened, so every test
// sees the same set of candidates.
class Choosers : public StoreWindows
{
protected:
    Choosers()
    {
        addStandardCertificates();
        openStores();
    }

    // The store's certificate of an owner, with a reference the caller releases.
    FnxCertificate* stored(const std::string& owner)
    {
        StoreHandle h = nullptr;
        const Bytes serial = serialOf(owner);
        const std::string issuer = issuerText();
        // Every owner is looked up with the one issuer text cached by issuerText, so only the
        // serial tells owners apart; on a failed lookup the EXPECTs record it but the code goes
        // on, and the returned pointer may stay null.
        EXPECT_EQ(certificates.FindByIssuerAndSerial(issuer.c_str(), serial.data(), &h), FSTORE_OK);
        FnxCertificate* c = nullptr;
        EXPECT_EQ(certificates.GetCertificate(h, &c), FSTORE_OK);
        return c;
    }

    // The reference count of an owner's certificate in the store.
    int references(const std::string& owner)
    {
        FnxCertificate* c = stored(owner);
        // stored() already took one reference and AddRef takes a second, so subtracting 2 gives
        // the count as it was before this helper ran; for example, a store count of 1 becomes 2,
        // AddRef returns 3, and n is 1. Both releases then give the two references back.
        const int n = c->ops->AddRef(c) - 2;
        c->ops->Release(c);
        c->ops->Release(c);
        return n;
    }

    std::string issuerText()
    {
        // The issuer text is read once from the first certificate the store finds and cached in
        // issuer_; the serial and the last output are passed as null, so only the name text is
        // filled.
        if (issuer_.empty()) {
            StoreHandle h = nullptr;
            certificates.FindFirst(&h, 0, 0, 0);
            FnxCertificate* c = nullptr;
            certificates.GetCertificate(h, &c);
            // A zero-filled buffer of the library's name-text size keeps the copied text
            // null-terminated for the std::string assignment below.
            std::vector<char> text(SFNX_NAME_TEXT_SIZE, 0);
            facade.ops->GetCertificateIssuerAndSerial(&facade, c, text.data(), nullptr, nullptr);
            c->ops->Release(c);
            issuer_ = text.data();
        }
        return issuer_;
    }

    // The owners of a result list, in order.
    std::vector<std::string> owners(const HandleList& list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list.count; ++i) {
            // Zeroed so that a shorter serial compares against zeros beyond its own bytes.
            uint8_t serial[20] = {};
            facade.ops->GetCertificateIssuerAndSerial(&facade, *list.items[i], nullptr, serial, nullptr);
            // std::equal compares the known serial with the first bytes of the read one. A row
            // that matches no known owner adds no name, and a row that matches several owners adds
            // each of them.
            for (const auto& [owner, s] : serials) {
                if (std::equal(s.begin(), s.end(), serial)) {
                    names.push_back(owner);
                }
            }
        }
        return names;
    }

    static QPushButton* button(QWidget* form, const char* name)
    {
        // Looks the button up by its object name, so a renamed button makes this return null and
        // the click crash.
        return form->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    static QTreeWidget* list(QWidget* form) { return form->findChild<QTreeWidget*>(QStringLiteral("ListView")); }

    // Starts at {7, nullptr} so a test can tell whether a routine wrote to the list at all; see
    // the cancel test.
    HandleList out{7, nullptr};

private:
    // Empty until the first issuerText call fills it.
    std::string issuer_;
};

TEST_F(Choosers, FilterByKindKeyTypeAndUsage)
{
    struct Case
    {
        CertificateFilter filter;
        std::vector<std::string> owners; // in Ukrainian order
        int picture;
    };

    const Case cases[] = {
        {{true, 4, 0, 0, 0}, {"Андрій", "Євген", "Іван", "Ярослав"}, 5},
        {{true, 4, 1, 0, 0}, {"Андрій", "Євген", "Іван", "Ярослав"}, 6}, // the store ignores the subkind
        {{true, 4, 0, 1, 0x10}, {"Іван"}, 5},                            // no RSA, no DSTU without agreement
        {{true, 4, 0, 2, 0}, {"Євген"}, 5},
        {{true, 2, 3, 0, 0}, {"OCSP сервер", "Сервер ЦСК"}, 3},
        {{true, 2, 2, 0, 0}, {"Сервер ЦСК", "TSP сервер"}, 2},
        {{true, 1, 0, 0, 0}, {"Test CA"}, 0},
        {{true, 3, 0, 0, 0}, {"Реєстратор"}, 4},
    };
    for (const Case& c : cases) {
        // Packs kind, subkind and key type into one trace number; for example, {4, 1, 0} shows as
        // 410.
        SCOPED_TRACE(c.filter.kind * 100 + c.filter.subkind * 10 + c.filter.keyType);
        TGetCertificatesForm form;
        form.Setup(&ctx, c.filter, QStringLiteral("Заголовок"));
        std::vector<std::string> listed = columnTexts(form.ListView, kOwnerColumn);
        std::vector<std::string> expected = c.owners;
        // Both sides are sorted, so this check covers only which owners are listed; the order is
        // checked separately below.
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(form.typePictureIndex(), c.picture);
        EXPECT_EQ(form.TopLabel->text(), QStringLiteral("Заголовок"));
        // The count label shows the number of expected owners, not the number of rows, so the two
        // checks together pin both.
        EXPECT_EQ(form.CountLabel->text(), QStringLiteral("Кількість: ") + QString::number(c.owners.size()));
    }
    // With an empty title the form's own row order must be exactly the Ukrainian alphabetical
    // order.
    TGetCertificatesForm form;
    form.Setup(&ctx, {true, 4, 0, 0, 0}, {});
    EXPECT_EQ(columnTexts(form.ListView, kOwnerColumn),
              (std::vector<std::string>{"Андрій", "Євген", "Іван", "Ярослав"}));
}

TEST_F(Choosers, AutoIfOneTakesTheSoleCandidateWithoutAWindow)
{
    // Taken before the call, so the checks after FreeCertificates can show that every block and
    // reference the result took is given back.
    const int blocks = liveBlocks();
    const int refs = references("Іван");
    // No modal handler is set up for this test, so the call must finish without the window; the
    // filter leaves only Іван as a candidate.
    ASSERT_TRUE(
        ShowGetCertificates(&ctx, true, 4, 0, 1, 0x10, QStringLiteral("h"), true, true, &out, false, QString(), 0));
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(owners(out), std::vector<std::string>{"Іван"});
    // The result list holds its own reference to the stored certificate, one above the count
    // before the call.
    EXPECT_EQ(references("Іван"), refs + 1);
    FreeCertificates(&ctx, &out);
    EXPECT_EQ(liveBlocks(), blocks);
    EXPECT_EQ(references("Іван"), refs);
}

TEST_F(Choosers, TwoCandidatesShowTheWindowAndTheSelectionIsTheChoice)
{
    bool shown = false;
    onNextModal([&](QWidget* form) {
        shown = true;
        // In single selection the rows carry no check state at all, not even an unchecked one.
        EXPECT_FALSE(list(form)->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());
        // The second of the two candidates is selected, and that row alone becomes the result.
        list(form)->topLevelItem(1)->setSelected(true);
        button(form, "OKButton")->click();
    });
    ASSERT_TRUE(ShowGetCertificates(&ctx, true, 4, 0, 1, 0, QString(), true, true, &out, false, QString(), 0));
    EXPECT_TRUE(shown);
    EXPECT_EQ(owners(out), std::vector<std::string>{"Іван"});
    FreeCertificates(&ctx, &out);
}

TEST_F(Choosers, CheckedRowsComeBackInListOrderAndFreeWhole)
{
    const int blocks = liveBlocks();
    const int refs = references("Андрій");
    onNextModal([&](QWidget* form) {
        QTreeWidget* l = list(form);
        // "Всі" and "Жодного" act on every row; then three rows are checked bottom up.
        static_cast<TGetCertificatesForm*>(form)->PMAllMenuItemClick();
        EXPECT_EQ(static_cast<TGetCertificatesForm*>(form)->checkedRows().size(), 4);
        static_cast<TGetCertificatesForm*>(form)->PMNoneMenuItemClick();
        // Rows are checked bottom up, 3, 2 and then 0, but the result below comes back in list
        // order: rows 0, 2 and 3.
        for (int i : {3, 2, 0}) {
            l->topLevelItem(i)->setCheckState(0, Qt::Checked);
        }
        button(form, "OKButton")->click();
    });
    ASSERT_TRUE(ShowGetCertificates(&ctx, true, 4, 0, 0, 0, QString(), false, true, &out, false, QString(), 0));
    ASSERT_EQ(out.count, 3);
    EXPECT_EQ(owners(out), (std::vector<std::string>{"Андрій", "Іван", "Ярослав"}));
    FreeCertificates(&ctx, &out);
    EXPECT_EQ(liveBlocks(), blocks);
    // Freeing the whole list gives back Андрій's reference as well as the blocks of the list
    // itself.
    EXPECT_EQ(references("Андрій"), refs);
}

TEST_F(Choosers, OkWithoutAChoiceWarnsAndCancelGivesNothing)
{
    for (bool singleSelect : {false, true}) {
        SCOPED_TRACE(singleSelect);
        // Cleared on each pass so the count below covers only this pass.
        boxes.clear();
        onNextModal([&](QWidget* form) {
            // OK with nothing chosen must warn and keep the form open; only Cancel then closes it.
            button(form, "OKButton")->click();
            EXPECT_TRUE(form->isVisible());
            button(form, "CancelButton")->click();
        });
        EXPECT_FALSE(
            ShowGetCertificates(&ctx, true, 4, 0, 0, 0, QString(), singleSelect, false, &out, false, QString(), 0));
        // Exactly one warning per pass, and its text depends on the selection mode.
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.last().text, singleSelect ? "Сертифікат не обрано" : "Не обрано жодного сертифіката");
        EXPECT_EQ(boxes.last().flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
        EXPECT_EQ(out.count, 7); // the operation empties it; the routine leaves it alone
        EXPECT_EQ(out.items, nullptr);
    }
}

TEST_F(Choosers, ACheckedRowGoneFromTheStoreGivesBackEverything)
{
    const int blocks = liveBlocks();
    const int refs = references("Андрій");
    onNextModal([&](QWidget* form) {
        QTreeWidget* l = list(form);
        // Two rows are checked, and then Іван is taken out of the store while the window is still
        // open.
        l->topLevelItem(0)->setCheckState(0, Qt::Checked); // Андрій
        l->topLevelItem(2)->setCheckState(0, Qt::Checked); // Іван
        FnxCertificate* ivan = stored("Іван");
        EXPECT_EQ(certificates.RemoveCertificate(ivan), FSTORE_OK);
        // Drops the reference that stored() took; the store no longer holds Іван.
        ivan->ops->Release(ivan);
        button(form, "OKButton")->click();
    });
    HandleList result{0, nullptr};
    // One checked certificate can no longer be had, so the whole call fails, the result stays
    // empty, and Андрій's reference taken on the way is given back.
    EXPECT_FALSE(ShowGetCertificates(&ctx, true, 4, 0, 0, 0, QString(), false, false, &result, false, QString(), 0));
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(result.items, nullptr);
    EXPECT_EQ(liveBlocks(), blocks);
    EXPECT_EQ(references("Андрій"), refs);
}

TEST_F(Choosers, ClosedStoreWarnsWithoutAWindow)
{
    // With both stores closed, each of the four routines warns instead of showing a window.
    certificates.Close();
    crls.Close();
    EXPECT_FALSE(ShowGetCertificates(&ctx, false, 0, 0, 0, 0, QString(), true, true, &out, false, QString(), 0));
    EXPECT_FALSE(ShowEMailGetCertificates(&ctx, false, 0, 0, 0, 0, QString(), false, nullptr, &out, false, {}, 0));
    ShowCertificates(&ctx, true, false, QString(), 0);
    ShowCRLs(&ctx, false, QString(), 0);
    ASSERT_EQ(boxes.count(), 4u);
    const std::vector<platform::MessageBoxRequest> calls = boxes.calls();
    // The first three calls concern certificates; the fourth, ShowCRLs, has its own text.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[static_cast<size_t>(i)].text, "Сертифікати не зчитано з файлового сховища");
    }
    EXPECT_EQ(calls[3].text, "СВС не зчитано з файлового сховища");
    for (const auto& call : calls) {
        EXPECT_EQ(call.caption, "Повідомлення оператору");
        EXPECT_EQ(call.flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
    }
}

TEST_F(Choosers, RecipientPreselectionChecksExactMatchesAndLeavesTheCallersList)
{
    // Іван (listed), the CA (filtered out), an empty holder and a holder without a certificate.
    HandleList preselected{0, nullptr};
    // Four slots: 0 holds Іван, 1 holds the CA, 2 is left empty, and 3 gets a holder into which no
    // certificate is ever stored.
    ASSERT_TRUE(AllocCertificateList(&ctx, 4, &preselected));
    FnxCertificate* ivan = stored("Іван");
    FnxCertificate* ca = stored("Test CA");
    ASSERT_TRUE(SetCertificateListItem(&ctx, ivan, 0, &preselected));
    ASSERT_TRUE(SetCertificateListItem(&ctx, ca, 1, &preselected));
    // The holder comes from the counting allocator, so FreeCertificates on the caller's list later
    // returns it with the rest.
    preselected.items[3] = static_cast<FnxCertificate**>(counting.ops->AllocateMemory(&counting, 8));
    // Kept so the end of the test can show that neither call replaced the caller's array, holder
    // or certificate.
    FnxCertificate*** items = preselected.items;
    FnxCertificate** first = items[0];
    const int ivanRefs = references("Іван");

    bool singleShown = false;
    onNextModal([&](QWidget* form) {
        auto* f = static_cast<TEMailGetCertificatesForm*>(form);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Сертифікати отримувачів"));
        EXPECT_FALSE(f->CountLabel->isVisibleTo(f));
        // Only Іван is checked: the CA does not pass the filter, and the empty slot and the holder
        // without a certificate match nothing.
        ASSERT_EQ(f->checkedRows().size(), 1);
        EXPECT_EQ(f->checkedRows().first()->text(kOwnerColumn), QStringLiteral("Іван"));
        button(form, "OKButton")->click();
    });
    ASSERT_TRUE(ShowEMailGetCertificates(&ctx, true, 4, 0, 0, 0, QString(), false, &preselected, &out, false, {}, 0));
    EXPECT_EQ(owners(out), std::vector<std::string>{"Іван"});
    FreeCertificates(&ctx, &out);

    // Single selection: no check boxes, the window shows even for one candidate.
    onNextModal([&](QWidget* form) {
        singleShown = true;
        auto* f = static_cast<TEMailGetCertificatesForm*>(form);
        EXPECT_FALSE(f->hasCheckBoxes());
        EXPECT_TRUE(f->checkedRows().isEmpty());
        f->ListView->topLevelItem(0)->setSelected(true);
        button(form, "OKButton")->click();
    });
    HandleList single{0, nullptr};
    // The filter leaves one candidate, yet with single selection the window still shows, as the
    // flag set in the handler proves.
    ASSERT_TRUE(
        ShowEMailGetCertificates(&ctx, true, 4, 0, 1, 0x10, QString(), true, &preselected, &single, false, {}, 0));
    EXPECT_TRUE(singleShown);
    EXPECT_EQ(owners(single), std::vector<std::string>{"Іван"});
    FreeCertificates(&ctx, &single);

    // The caller's list is as it was.
    EXPECT_EQ(preselected.count, 4);
    EXPECT_EQ(preselected.items, items);
    EXPECT_EQ(preselected.items[0], first);
    EXPECT_EQ(*preselected.items[0], ivan);
    EXPECT_EQ(references("Іван"), ivanRefs);
    // FreeCertificates releases the list's own references; the two from stored() are released
    // separately below.
    FreeCertificates(&ctx, &preselected);
    ivan->ops->Release(ivan);
    ca->ops->Release(ca);
}

TEST_F(Choosers, ImportRefillsAndClearsEveryCheck)
{
    // A new certificate for an owner not yet in the store, written to a file outside it for the
    // import to read.
    CertPlan plan;
    plan.commonName = u"Богдан";
    plan.serial = {0x5A, 0x40};
    plan.keySeed = 0x40;
    const Bytes der = store_test::makeCertificate(plan);
    const QString file = outside.filePath(QStringLiteral("new.cer"));
    store_test::writeFile(file.toStdString(), der);

    TEMailGetCertificatesForm form;
    form.setCheckBoxes(true);
    form.Setup(&ctx, {true, 4, 0, 0, 0}, {});
    // All four rows are checked first, so the empty check list after the import shows that
    // refilling clears every check.
    form.PMAllMenuItemClick();
    ASSERT_EQ(form.checkedRows().size(), 4);
    // The file the open dialog will answer with.
    openAnswer = {file};
    form.ImportImageLinkFrameLabelClick();
    // A successful import shows no message box.
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(columnTexts(form.ListView, kOwnerColumn),
              (std::vector<std::string>{"Андрій", "Богдан", "Євген", "Іван", "Ярослав"}));
    EXPECT_TRUE(form.checkedRows().isEmpty());
    EXPECT_TRUE(form.hasCheckBoxes());
    form.show();
    // The screenshot is taken after show(), so the saved image has the refilled list with its
    // check boxes.
    saveScreenshot(&form, "recipient-chooser.png");
}

} // namespace
