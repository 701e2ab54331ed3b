// The protected-data viewers on signer records filled from certificates by the formats library.
#include "ViewerCertificates.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/viewers/CMSInfoForm.h"
#include "outside/fennix/Library.h"
#include "provider/formats/SFennix.h"
#include "tests/formats/TestCertificates.h"
#include "tests/support/WidgetFit.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

using namespace tarvel;
using namespace viewer_test;

namespace {

void onNextModal(std::function<void(QWidget*)> action)
{
    // Must be called before the blocking call that opens the dialog. A zero-delay timer fires only
    // once an event loop runs, which here is the modal loop of that dialog.
    QTimer::singleShot(0, [action] {
        // The callable is held by a shared pointer that it also captures, so each copy scheduled
        // on a retry still reaches the same callable.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [action, poll] {
            // Polling has no retry limit. The action runs once, on the first poll that finds a
            // modal widget; the action itself has to close that widget.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                action(modal);
            } else {
                // No modal widget yet, so the same callable is tried again 10 ms later.
                QTimer::singleShot(10, *poll);
            }
        };
        (*poll)();
    });
}

// One viewer field converted to UTF-8, so that it compares directly with the UTF-8 literals in the
// tests.
struct Row
{
    std::string label; // UTF-8
    std::string value;
    // Marks a heading row. The first test checks that every such row carries the case's heading
    // picture.
    bool topLevel;
    int picture;
};

// Keeps the form's field order, so index checks such as r[0] or back() follow the order the viewer
// lists its rows.
std::vector<Row> rows(const TViewerForm& form)
{
    std::vector<Row> out;
    for (const ViewerField& f : form.fields()) {
        out.push_back({platform::cp1251ToUtf8(f.label), platform::cp1251ToUtf8(f.value), f.topLevel, f.picture});
    }
    return out;
}

std::vector<std::string> labels(const TViewerForm& form)
{
    std::vector<std::string> out;
    for (const Row& r : rows(form)) {
        out.push_back(r.label);
    }
    return out;
}

// Returns the value of the first row with that label. The "<absent>" marker tells a missing row
// apart from a present row whose value is empty, which several checks expect as "".
std::string valueOf(const TViewerForm& form, const std::string& label)
{
    for (const Row& r : rows(form)) {
        if (r.label == label) {
            return r.value;
        }
    }
    return "<absent>";
}

// Owns every signer record and decoded certificate made by a test. The destructor frees the
// records first and then releases the certificates.
class CMSInfoViewer : public ::testing::Test
{
protected:
    ~CMSInfoViewer() override
    {
        for (SignerInfo& i : infos_) {
            facade.ops->FreeSignerInfo(&facade, &i);
        }
        for (FnxCertificate* c : held_) {
            c->ops->Release(c);
        }
    }

    // A person's certificate with a full subject name and the given extensions.
    FnxCertificate* certificate(std::vector<Bytes> extensions)
    {
        // The public key is taken from a real fixture certificate, so the certificates built here
        // carry a key the library can read.
        const Bytes gatewayDer = formats_test::readFile(formats_test::fixture("tax-authority-gateway-2016.cer"));
        formats_test::CertificateHolder gateway(gatewayDer);
        DataBlob out{};
        EXPECT_EQ(gateway.get()->ops->GetPublicKeyInfo(gateway.get(), &out), FNX_OK);
        CertificatePlan plan;
        // The key bytes are copied into the plan before FreeBuffer releases the library's buffer.
        plan.spki.assign(out.data, out.data + out.length);
        FnxInterface* model = fennix::Library::instance().interface();
        model->ops->FreeBuffer(model, &out);
        // Three fixed extensions always come first, and the caller's extensions are appended after
        // them.
        plan.extensions = {subjectKeyId(0x11), authorityKeyId(0x22), keyUsage(0x03)};
        plan.extensions.insert(plan.extensions.end(), extensions.begin(), extensions.end());
        const Bytes der = buildCertificate(plan);
        // The blob points into der without copying it. der stays alive until DecodeCertificate
        // returns.
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCertificate* c = nullptr;
        EXPECT_EQ(facade.ops->DecodeCertificate(&facade, &in, &c), 1);
        held_.push_back(c);
        return c;
    }

    // The signer record the provider fills after unprotecting data (the time is given in UTC).
    SignerInfo& signer(FnxCertificate* c, int timeAvail = 0, int timeStamp = 0)
    {
        // A deque keeps references to earlier elements valid when a new one is appended. A test
        // can therefore hold several records returned by signer at once, as
        // AdditionalDataAndAuthorityRows does.
        infos_.emplace_back();
        SignerInfo& info = infos_.back();
        // Fields in SYSTEMTIME order: year, month, day of week (left 0), day, hour, minute,
        // second, milliseconds.
        const SYSTEMTIME utc{2025, 1, 0, 15, 8, 30, 45, 0};
        EXPECT_EQ(facade.ops->FillSignerInfo(&facade, &info, c, timeAvail, timeStamp, &utc), 1);
        return info;
    }

    // The facade works over the shared library interface; its first two arguments are null.
    nostrel::SFennix facade{nullptr, nullptr, fennix::Library::instance().interface()};

private:
    std::deque<SignerInfo> infos_;
    std::vector<FnxCertificate*> held_;
};

TEST_F(CMSInfoViewer, KindCaptionAndPicturesFollowTheOptions)
{
    SignerInfo& info = signer(certificate({}));

    // Each case pairs the two options with the caption and pictures they must give. The heading
    // picture is 1 exactly when the data is encrypted. The type picture is 1 only for encrypted,
    // unsigned data. The signer role appears only for signed, unencrypted data.
    const struct
    {
        bool signedData, encrypted;
        const char* kind;
        int typePicture;
        int heading;
        const char* role;
        const char* timeValue;
    } cases[] = {
        {true, true, "Підписані та зашифровані дані", 0, 1, "Відправник", "Інформація відсутня"},
        {false, true, "Зашифровані дані", 1, 1, "Відправник", "Підпис відсутній"},
        {true, false, "Підписані дані", 0, 0, "Підписувач", "Інформація відсутня"},
        {false, false, "Захищені дані", 0, 0, "Відправник", "Підпис відсутній"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A fresh form for each case, so no rows or captions carry over between cases.
        TCMSInfoForm form;
        form.FillFields(info, c.signedData, c.encrypted, true);
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.kind));
        ASSERT_EQ(form.TypeListView->count(), 1);
        // The kind list's only item is the caption prefixed with two blanks.
        EXPECT_EQ(form.TypeListView->item(0)->text(), QStringLiteral("  ") + QString::fromUtf8(c.kind));
        // The list item's picture index is kept under Qt::UserRole.
        EXPECT_EQ(form.TypeListView->item(0)->data(Qt::UserRole).toInt(), c.typePicture);
        const std::vector<Row> r = rows(form);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0].label, c.role);
        EXPECT_EQ(r[0].value, "Тестовий користувач");
        for (const Row& row : r) {
            if (row.topLevel) {
                EXPECT_EQ(row.picture, c.heading) << row.label;
            }
        }
        EXPECT_EQ(form.UserI1TitleLabel->text(), QString::fromUtf8(c.role) + QLatin1Char(':'));
        EXPECT_EQ(form.TimeTitleLabel->text(), QStringLiteral("Час підпису:"));
        EXPECT_EQ(form.TimeLabel->text(), QString::fromUtf8(c.timeValue));
        // The row about missing signing-time information is present and has an empty value.
        EXPECT_EQ(valueOf(form, "Інформація про час підпису відсутня"), "");
        EXPECT_TRUE(form.CommonPanel->isVisibleTo(&form));
        // The kind list keeps no selection.
        form.TypeListView->setCurrentRow(0);
        EXPECT_TRUE(form.TypeListView->selectedItems().isEmpty());
    }
}

TEST_F(CMSInfoViewer, PersonAndServerRows)
{
    SignerInfo& info = signer(certificate({}));
    // The person flag chooses which image shows and whether the third row names a person or an
    // organisation.
    for (const bool person : {true, false}) {
        SCOPED_TRACE(person);
        TCMSInfoForm form;
        form.FillFields(info, true, false, person);
        EXPECT_EQ(form.UserImage->isVisibleTo(&form), person);
        EXPECT_EQ(form.ServerImage->isVisibleTo(&form), !person);
        const std::vector<std::string> l = labels(form);
        const std::vector<std::string> expected = {
            "Підписувач",
            "Інформація про підписувача",
            person ? "П.І.Б." : "Організація",
        };
        ASSERT_GE(l.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 3), expected);
        // The П.І.Б. row is there only for a person. The Організація row is present either way.
        EXPECT_EQ(std::find(l.begin(), l.end(), "П.І.Б.") != l.end(), person);
        EXPECT_EQ(valueOf(form, "Організація"), "Тестова організація");
        EXPECT_EQ(valueOf(form, "Населений пункт"), "Київ");
        EXPECT_EQ(form.UserI3TitleLabel->text(),
                  person ? QStringLiteral("Посада:") : QStringLiteral("Функціональне призначення:"));
        // The second summary label ends in a newline.
        EXPECT_EQ(form.UserI2Label->text(), QStringLiteral("Тестова організація\n"));
    }
}

TEST_F(CMSInfoViewer, AdditionalDataAndAuthorityRows)
{
    SignerInfo& bare = signer(certificate({}));
    // The phone goes in the third slot of altNames, as the Телефон row shows.
    SignerInfo& withPhone = signer(certificate({altNames({"", "", u"+380441234567", u""})}));
    {
        TCMSInfoForm form;
        form.FillFields(bare, true, false, true);
        const std::vector<std::string> l = labels(form);
        // With no extra extensions a single placeholder row stands in place of the additional-data
        // heading, and there is no phone row.
        EXPECT_NE(std::find(l.begin(), l.end(), "Додаткові дані відсутні"), l.end());
        EXPECT_EQ(std::find(l.begin(), l.end(), "Телефон"), l.end());
        EXPECT_EQ(valueOf(form, "ЦСК"), "Тестовий ЦСК");
        EXPECT_EQ(valueOf(form, "Реєстраційний номер"), "0102030405");
        EXPECT_EQ(form.IssuerLabel->text(), QStringLiteral("Тестовий ЦСК"));
        EXPECT_EQ(form.SerialLabel->text(), QStringLiteral("0102030405"));
    }
    {
        TCMSInfoForm form;
        form.FillFields(withPhone, true, false, true);
        const std::vector<std::string> l = labels(form);
        // The phone row follows the additional-data heading directly, and the
        // certificate-information heading comes right after it.
        const auto heading = std::find(l.begin(), l.end(), "Додаткові дані");
        ASSERT_NE(heading, l.end());
        EXPECT_EQ(*(heading + 1), "Телефон");
        EXPECT_EQ(*(heading + 2), "Інформація про сертифікат підписувача");
        EXPECT_EQ(valueOf(form, "Телефон"), "+380441234567");
    }
    {
        // Without the authority's common name its full name stands under "Реквізити ЦСК".
        SignerInfo copy = bare;
        char empty[] = "";
        copy.Owner.CertAuthCN = empty;
        TCMSInfoForm form;
        form.FillFields(copy, true, false, true);
        EXPECT_EQ(valueOf(form, "ЦСК"), "<absent>");
        EXPECT_EQ(valueOf(form, "Реквізити ЦСК"), platform::cp1251ToUtf8(bare.Owner.CertAuth));
        EXPECT_EQ(form.IssuerLabel->text().toStdString(), platform::cp1251ToUtf8(bare.Owner.CertAuth));
    }
}

TEST_F(CMSInfoViewer, TimeRows)
{
    FnxCertificate* c = certificate({});
    {
        TCMSInfoForm form;
        // With both time arguments set, the time-stamp row is the last row and the summary shows
        // the stamp.
        form.FillFields(signer(c, 1, 1), true, false, true);
        // Kyiv winter time of 08:30:45 UTC, shown as stored.
        EXPECT_EQ(valueOf(form, "Позначка часу"), "15.01.2025 10:30:45");
        EXPECT_EQ(form.TimeTitleLabel->text(), QStringLiteral("Позначка часу:"));
        EXPECT_EQ(form.TimeLabel->text(), QStringLiteral("15.01.2025 10:30:45"));
        EXPECT_EQ(labels(form).back(), "Позначка часу");
    }
    {
        TCMSInfoForm form;
        // With a time but no stamp, a no-stamp row comes second to last and the signing-time row
        // comes last.
        form.FillFields(signer(c, 1, 0), true, false, true);
        const std::vector<std::string> l = labels(form);
        EXPECT_EQ(l[l.size() - 2], "Позначка часу відсутня");
        EXPECT_EQ(l.back(), "Час підпису");
        EXPECT_EQ(valueOf(form, "Час підпису"), "15.01.2025 10:30:45");
        EXPECT_EQ(form.TimeTitleLabel->text(), QStringLiteral("Час підпису:"));
    }
}

TEST_F(CMSInfoViewer, EMailViewerIsAlwaysTheSender)
{
    FnxCertificate* c = certificate({});
    {
        TEMailCMSInfoForm form;
        // The second argument acts like the person flag: with false, as in the second block, the
        // П.І.Б. row disappears and the server image shows.
        form.FillFields(signer(c), true);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Захищене повідомлення"));
        EXPECT_EQ(form.TypeListView->item(0)->text(), QStringLiteral("  Захищене повідомлення"));
        EXPECT_EQ(form.TypeListView->item(0)->data(Qt::UserRole).toInt(), 0);
        EXPECT_EQ(labels(form).front(), "Відправник");
        EXPECT_EQ(labels(form).back(), "Інформація про час відправки відсутня");
        EXPECT_EQ(form.TimeTitleLabel->text(), QStringLiteral("Час відправки:"));
        EXPECT_EQ(form.TimeLabel->text(), QStringLiteral("Інформація відсутня"));
        EXPECT_EQ(form.UserI1TitleLabel->text(), QStringLiteral("Відправник:"));
        EXPECT_EQ(valueOf(form, "П.І.Б.") != "<absent>", true);
        for (const Row& r : rows(form)) {
            // The e-mail viewer uses picture 0 for every row, headings included.
            EXPECT_EQ(r.picture, 0);
        }
    }
    {
        TEMailCMSInfoForm form;
        form.FillFields(signer(c, 1, 1), false);
        EXPECT_EQ(valueOf(form, "Позначка часу"), "15.01.2025 10:30:45");
        EXPECT_EQ(form.TimeTitleLabel->text(), QStringLiteral("Позначка часу:"));
        EXPECT_EQ(valueOf(form, "П.І.Б."), "<absent>");
        EXPECT_EQ(valueOf(form, "Функціональне призначення") == "<absent>", true); // empty title: left out
        EXPECT_TRUE(form.ServerImage->isVisibleTo(&form));
    }
}

TEST_F(CMSInfoViewer, UnfilledRecordShowsNothing)
{
    SignerInfo empty{};
    bool windowShown = false;
    // Every 20 ms the guard closes any modal widget it finds. A window that does appear is
    // recorded, and closing it stops the call from blocking the test.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            windowShown = true;
            modal->close();
        }
    });
    guard.start(20);
    // An empty record and a null record must both make either viewer return without opening a
    // window.
    ShowCMSInfo(&facade, &empty, true, false, true, false, QString(), 0);
    ShowCMSInfo(&facade, nullptr, true, false, true, false, QString(), 0);
    ShowEMailCMSInfo(&facade, &empty, 1, false, QString(), 0);
    ShowEMailCMSInfo(&facade, nullptr, 1, false, QString(), 0);
    EXPECT_FALSE(windowShown);
}

TEST_F(CMSInfoViewer, ShownModallyOnBothPanels)
{
    SignerInfo& info = signer(
        certificate({altNames({"user@example.ua", "", u"+380441234567", u""}), directoryAttributes("12345678", "")}),
        1,
        0);
    // mkpath also succeeds when the directory already exists.
    QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));

    const struct
    {
        bool email;
        const char* prefix;
    } cases[] = {{false, "cms-info"}, {true, "email-cms-info"}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        bool seen = false;
        // Registered before the blocking call below. The action checks both panels, saves pictures
        // of them, and clicks OK, which ends the modal loop so the call can return.
        onNextModal([&](QWidget* modal) {
            // The cast has to succeed for the e-mail viewer as well.
            auto* form = dynamic_cast<TCMSInfoForm*>(modal);
            ASSERT_NE(form, nullptr);
            seen = true;
            // The caption argument gives way to the kind.
            EXPECT_EQ(form->windowTitle(),
                      c.email ? QStringLiteral("Захищене повідомлення") : QStringLiteral("Підписані дані"));
            EXPECT_EQ(form->size(), QSize(467, 426));
            const QString base = QStringLiteral(QAX_SCREENSHOT_DIR "/") + QString::fromLatin1(c.prefix);
            // Pending layout and paint events are processed so that the fit check measures the
            // laid-out window.
            QApplication::processEvents();
            widget_fit::expectFits(form, base + QStringLiteral("-common"));
            EXPECT_TRUE(form->grab().save(base + QStringLiteral("-common.png")));
            // Switches to the detailed panel and selects the first row, so that the second picture
            // and the checks see the field list.
            form->DetailedImageLinkFrameLabelClick();
            form->DataListView->setCurrentItem(form->DataListView->topLevelItem(0));
            QApplication::processEvents();
            widget_fit::expectFits(form, base + QStringLiteral("-detailed"));
            // The label column of the field list must show every label whole, collapsed branches
            // included.
            widget_fit::expectColumnFits(form->DataListView, 0, base + QStringLiteral("-detailed"));
            EXPECT_TRUE(form->grab().save(base + QStringLiteral("-detailed.png")));
            // Closing the dialog lets ShowCMSInfo or ShowEMailCMSInfo return; seen then proves the
            // action ran.
            form->OKButton->click();
        });
        if (c.email) {
            ShowEMailCMSInfo(&facade, &info, 1, false, QStringLiteral("Перегляд"), 0);
        } else {
            ShowCMSInfo(&facade, &info, true, false, true, false, QStringLiteral("Перегляд"), 0);
        }
        EXPECT_TRUE(seen);
    }
}

} // namespace
