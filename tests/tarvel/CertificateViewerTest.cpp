// The certificate viewer on the real certificates of the national PKI and on certificates encoded at test time.
#include "ViewerCertificates.h"
#include "dialogs/keys/Frames.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/viewers/CertificateForm.h"
#include "outside/fennix/Library.h"
#include "provider/formats/SFennix.h"
#include "tests/formats/TestCertificates.h"
#include "tests/support/WidgetFit.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tarvel;
using namespace viewer_test;

namespace {

// A fixed clock, with fields in SYSTEMTIME order, that the fixture installs so the times the
// viewer writes are repeatable. The text-mode test expects it in its closing line.
const SYSTEMTIME kFixedNow{2025, 7, 0, 4, 9, 5, 3, 0};

// Runs action on the next modal dialog once it is up.
void onNextModal(std::function<void(QWidget*)> action)
{
    // Deferred with a zero-delay timer, so it starts only once the dialog's modal loop runs; it
    // then polls every 10 ms with no limit.
    QTimer::singleShot(0, [action] {
        // The callable captures its own shared pointer, so each retry scheduled below still
        // reaches it.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [action, poll] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                action(modal);
            } else {
                QTimer::singleShot(10, *poll);
            }
        };
        (*poll)();
    });
}

struct Row
{
    std::string label; // UTF-8
    std::string value;
};

// Fields are converted from cp1251 to UTF-8 in the form's order.
std::vector<Row> rows(const TViewerForm& form)
{
    std::vector<Row> out;
    for (const ViewerField& f : form.fields()) {
        out.push_back({platform::cp1251ToUtf8(f.label), platform::cp1251ToUtf8(f.value)});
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

// The value of the first row with that label; "<absent>" when there is none.
std::string valueOf(const TViewerForm& form, const std::string& label)
{
    for (const Row& r : rows(form)) {
        if (r.label == label) {
            return r.value;
        }
    }
    return "<absent>";
}

// True for a present row even when its value is empty.
bool has(const TViewerForm& form, const std::string& label)
{
    return valueOf(form, label) != "<absent>";
}

// Installs the fixed clock for the life of each test and restores the previous clock afterwards.
// It also releases every certificate decoded through decode.
class CertificateViewer : public ::testing::Test
{
protected:
    CertificateViewer()
    {
        // setViewerClock returns the clock it replaces, which the destructor puts back.
        previousClock_ = setViewerClock([] { return kFixedNow; });
    }

    ~CertificateViewer() override
    {
        setViewerClock(previousClock_);
        for (FnxCertificate* c : held_) {
            c->ops->Release(c);
        }
    }

    // A failed decode returns null and is not held, so the caller can check the result, as
    // UnreadableMandatoryPartsStopWithTheirMessages does.
    FnxCertificate* decode(const Bytes& der)
    {
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCertificate* c = nullptr;
        EXPECT_EQ(facade.ops->DecodeCertificate(&facade, &in, &c), 1);
        if (c != nullptr) {
            held_.push_back(c);
        }
        return c;
    }

    FnxCertificate* fixture(const char* name) { return decode(formats_test::readFile(formats_test::fixture(name))); }

    // The DSTU 4145 key of the gateway certificate, for certificates of our own.
    Bytes dstuSpki()
    {
        // Decoded through fixture, so this certificate is held and released with the others.
        FnxCertificate* gateway = fixture("tax-authority-gateway-2016.cer");
        DataBlob out{};
        EXPECT_EQ(gateway->ops->GetPublicKeyInfo(gateway, &out), FNX_OK);
        // The key bytes are copied out before FreeBuffer releases the library's buffer.
        Bytes spki(out.data, out.data + out.length);
        FnxInterface* model = fennix::Library::instance().interface();
        model->ops->FreeBuffer(model, &out);
        return spki;
    }

    // Three base extensions come first, with the given key usage, followed by the caller's
    // extensions. Without a usage argument the value 0x03 is used.
    CertificatePlan dstu(std::vector<Bytes> extensions, int usage = 0x03)
    {
        CertificatePlan plan;
        plan.spki = dstuSpki();
        plan.extensions = {subjectKeyId(0x11), authorityKeyId(0x22), keyUsage(usage)};
        plan.extensions.insert(plan.extensions.end(), extensions.begin(), extensions.end());
        return plan;
    }

    FnxCertificate* make(const CertificatePlan& plan) { return decode(buildCertificate(plan)); }

    // A DSTU 4145 user certificate with every optional part, and its key-agreement and RSA paired certificates.
    FnxCertificate* richUser()
    {
        // The two crlPoints entries produce the full-list and partial-list rows respectively, as
        // the checks on the rich certificate show.
        CertificatePlan plan = dstu({altNames({"user@example.ua", "", u"+380441234567", u"м. Київ, вул. Тестова, 1"}),
                                     directoryAttributes("12345678", "1234567890"),
                                     privateKeyPeriod({2024, 3, 1, 10, 0, 0, 0}, {2025, 3, 1, 10, 0, 0, 0}),
                                     extKeyUsages({"1.3.6.1.5.5.7.3.4"}),
                                     policies({"1.2.804.2.1.1.1.2.2"}),
                                     basicConstraints(false, std::nullopt),
                                     crlPoints("2.5.29.31", "http://ca.example.ua/full.crl"),
                                     crlPoints("2.5.29.46", "http://ca.example.ua/delta.crl"),
                                     authorityAccess("http://ca.example.ua/ocsp", "http://ca.example.ua/certs"),
                                     subjectAccessTsp("http://ca.example.ua/tsp"),
                                     qcStatements(true, 1000)});
        FnxCertificate* user = make(plan);
        // The key-agreement certificate reuses the DSTU key with usage 0x10. The RSA one is built
        // directly, without dstu, so it carries an RSA key and its own identifiers.
        CertificatePlan agreement = dstu({}, 0x10);
        agreement.subjectCN = u"Ключ узгодження";
        CertificatePlan rsa;
        rsa.spki = rsaSpki();
        rsa.subjectCN = u"Ключ RSA";
        rsa.extensions = {subjectKeyId(0x33), authorityKeyId(0x22), keyUsage(0x01)};
        // Both paired certificates are decoded through make, so the fixture holds them. They form
        // the walk order that NextCertificateWalksThePairedOnesFromBothPanels checks.
        EXPECT_EQ(user->ops->SetKeyAgreementCertificate(user, make(agreement)), FNX_OK);
        EXPECT_EQ(user->ops->SetRSACertificate(user, make(rsa)), FNX_OK);
        return user;
    }

    nostrel::SFennix facade{nullptr, nullptr, fennix::Library::instance().interface()};
    // The facade seen through the base pointer type the viewer functions take.
    SFennixObject* s = &facade;

private:
    ViewerClock previousClock_;
    std::vector<FnxCertificate*> held_;
};

TEST_F(CertificateViewer, GatewayCertificateGivesItsRowsAndSummary)
{
    FnxCertificate* gateway = fixture("tax-authority-gateway-2016.cer");
    TCertificateForm form;
    ASSERT_TRUE(form.FillFields(s, gateway));
    const std::vector<std::string> l = labels(form);
    // At least 15 rows are required before indexing, so the index checks cannot read past the end.
    ASSERT_GE(l.size(), 15u);
    EXPECT_EQ(l[0], "Реквізити власника");
    EXPECT_EQ(l[1], "Реквізити ЦСК");
    EXPECT_EQ(l[2], "Реєстраційний номер");
    EXPECT_EQ(valueOf(form, "Тип ключа"), "ДСТУ 4145-2002");
    EXPECT_NE(valueOf(form, "Довжина ключа").find(" біт(а)"), std::string::npos);
    EXPECT_EQ(valueOf(form, "Реєстраційний номер").size(), 40u); // 20 bytes, the first non-zero
    // Every hex pair is followed by a blank.
    EXPECT_EQ(valueOf(form, "Ідентифікатор відкритого ключа").size(), 32u * 3);
    EXPECT_TRUE(has(form, "Строк чинності сертифіката"));
    // 19 characters fit the form dd.mm.yyyy hh:mm:ss: 2+1+2+1+4, one blank, then 2+1+2+1+2.
    EXPECT_EQ(valueOf(form, "Сертифікат чинний з").size(), 19u);
    // Either the authority key identifier row is last, or a Сертифікат row follows it.
    EXPECT_EQ(l.back() == "Ід. відкр. ключа ЕЦП ЦСК" || has(form, "Сертифікат"), true);

    // The summary: common names, dates, serial, usage with the national suffix.
    EXPECT_FALSE(form.IssuerLabel->text().isEmpty());
    EXPECT_FALSE(form.SubjectLabel->text().isEmpty());
    // No '=' means the summary shows a plain name rather than attribute=value pairs.
    EXPECT_FALSE(form.IssuerLabel->text().contains(QLatin1Char('=')));
    EXPECT_TRUE(form.VLabel->text().contains(
        QRegularExpression(QStringLiteral("^з \\d\\d\\.\\d\\d\\.\\d{4} до \\d\\d\\.\\d\\d\\.\\d{4}$"))))
        << form.VLabel->text().toStdString();
    // The serial in the summary is exactly the serial row.
    EXPECT_EQ(form.SNLabel->text().toStdString(), valueOf(form, "Реєстраційний номер"));
    EXPECT_TRUE(form.KeyUsageLabel->text().endsWith(QStringLiteral(" у державних алгоритмах і протоколах")));
    EXPECT_TRUE(form.CommonPanel->isVisibleTo(&form));
    EXPECT_FALSE(form.DetailedContentPanel->isVisibleTo(&form));
}

TEST_F(CertificateViewer, RichUserCertificateListsEveryRowInOrder)
{
    FnxCertificate* user = richUser();
    TCertificateForm form;
    ASSERT_TRUE(form.FillFields(s, user));
    const std::vector<std::string> expected = {"Реквізити власника",
                                               "Реквізити ЦСК",
                                               "Реєстраційний номер",
                                               "Додаткові дані власника",
                                               "Адреса",
                                               "Телефон",
                                               "Адреса електронної пошти",
                                               "Код ЄДРПОУ",
                                               "Код ДРФО",
                                               "Строк чинності сертифіката",
                                               "Сертифікат чинний з",
                                               "Сертифікат чинний до",
                                               "Строк дії особистого ключа",
                                               "Час введення в дію ос. ключа",
                                               "Час виведення з дії ос. ключа",
                                               "Параметри відкритого ключа",
                                               "Тип ключа",
                                               "Довжина ключа",
                                               "Відкритий ключ",
                                               "Ідентифікатор відкритого ключа",
                                               "Використання ключів",
                                               "Уточнене призначення ключів",
                                               "Правила сертифікації",
                                               "Тип власника",
                                               "Інф. про точки доступу до СВС ЦСК",
                                               "Точка доступу до повних СВС ЦСК",
                                               "Точка доступу до часткових СВС ЦСК",
                                               "Інф. про точки доступу до серверів ЦСК",
                                               "Точка доступу до OCSP-сервера",
                                               "Точка доступу до сертифікатів",
                                               "Точка доступу до TSP-сервера",
                                               "Ід. відкр. ключа ЕЦП ЦСК",
                                               "Сертифікат",
                                               "Максимальне обмеження на транзакцію"};
    // The whole label list must match in order, so adding, dropping or reordering any row breaks
    // this test.
    EXPECT_EQ(labels(form), expected);
    EXPECT_EQ(valueOf(form, "Адреса електронної пошти"), "user@example.ua");
    EXPECT_EQ(valueOf(form, "Телефон"), "+380441234567");
    EXPECT_EQ(valueOf(form, "Код ЄДРПОУ"), "12345678");
    EXPECT_EQ(valueOf(form, "Реєстраційний номер"), "0102030405");
    // Kyiv winter time, UTC+2.
    EXPECT_EQ(valueOf(form, "Сертифікат чинний з"), "01.03.2024 12:00:00");
    EXPECT_EQ(valueOf(form, "Час виведення з дії ос. ключа"), "01.03.2025 12:00:00");
    EXPECT_EQ(valueOf(form, "Тип власника"), "Не ЦСК");
    EXPECT_EQ(valueOf(form, "Точка доступу до часткових СВС ЦСК"), "http://ca.example.ua/delta.crl");
    EXPECT_EQ(valueOf(form, "Точка доступу до TSP-сервера"), "http://ca.example.ua/tsp");
    EXPECT_EQ(valueOf(form, "Сертифікат"), "Посилений");
    EXPECT_EQ(valueOf(form, "Максимальне обмеження на транзакцію"), "1000 UAH");
    // The authority identifier starts with the byte given to authorityKeyId, written in hex with a
    // blank after each pair.
    EXPECT_EQ(valueOf(form, "Ід. відкр. ключа ЕЦП ЦСК").substr(0, 6), "22 22 ");
    EXPECT_FALSE(valueOf(form, "Використання ключів").empty());
    EXPECT_FALSE(valueOf(form, "Уточнене призначення ключів").empty());
    EXPECT_EQ(form.SubjectLabel->text(), QStringLiteral("Тестовий користувач"));
    EXPECT_EQ(form.IssuerLabel->text(), QStringLiteral("Тестовий ЦСК"));
    // The validity summary shows dates only; the rows also show times.
    EXPECT_EQ(form.VLabel->text(), QStringLiteral("з 01.03.2024 до 01.03.2026"));
}

TEST_F(CertificateViewer, MissingPartsGiveTheirRows)
{
    // Each case builds a DSTU certificate from the three base extensions plus its own. present
    // gives labels with exact values; absent gives labels that must have no row at all.
    const struct
    {
        const char* name;
        std::vector<Bytes> extensions;
        std::vector<std::pair<std::string, std::string>> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"bare",
         {},
         {{"Додаткові дані власника відсутні", ""},
          {"Строк дії особистого ключа відсутній", ""},
          {"Уточнене призначення ключів відсутнє", ""},
          {"Правила сертифікації не визначені", ""},
          {"Тип власника не визначений", ""},
          {"Інф. про точки доступу до СВС ЦСК відсутня", ""},
          {"Інф. про точки доступу до серверів ЦСК відсутня", ""}},
         {"Додаткові дані власника", "Адреса", "Сертифікат", "Максимальне обмеження на транзакцію", "Тип власника"}},
        {"e-mail only",
         {altNames({"only@example.ua", "", u"", u""})},
         {{"Додаткові дані власника", ""}, {"Адреса електронної пошти", "only@example.ua"}},
         {"Адреса", "Телефон", "Код ЄДРПОУ", "Додаткові дані власника відсутні"}},
        {"CA with path length 0",
         {basicConstraints(true, 0)},
         {{"Тип власника", "ЦСК"}, {"Обмеження на довжину ланцюжка", "0"}},
         {"Тип власника не визначений"}},
        {"full CRL point only",
         {crlPoints("2.5.29.31", "http://ca.example.ua/full.crl")},
         {{"Інф. про точки доступу до СВС ЦСК", ""},
          {"Точка доступу до повних СВС ЦСК", "http://ca.example.ua/full.crl"}},
         {"Точка доступу до часткових СВС ЦСК", "Інф. про точки доступу до СВС ЦСК відсутня"}},
        {"OCSP only",
         {authorityAccess("http://ca.example.ua/ocsp", "")},
         {{"Інф. про точки доступу до серверів ЦСК", ""},
          {"Точка доступу до OCSP-сервера", "http://ca.example.ua/ocsp"}},
         {"Точка доступу до сертифікатів", "Точка доступу до TSP-сервера"}},
        {"limit without qualification",
         {qcStatements(false, 500, "EUR")},
         {{"Максимальне обмеження на транзакцію", "500 EUR"}},
         {"Сертифікат"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCertificateForm form;
        ASSERT_TRUE(form.FillFields(s, make(dstu(c.extensions))));
        for (const auto& [label, value] : c.present) {
            EXPECT_EQ(valueOf(form, label), value) << label;
        }
        for (const std::string& label : c.absent) {
            EXPECT_FALSE(has(form, label)) << label;
        }
    }
}

TEST_F(CertificateViewer, SerialWithoutLeadingZerosAndEmptyKeyUsage)
{
    CertificatePlan plan = dstu({});
    plan.serial = Bytes{0x1F};
    // Replaces the base extensions so that key usage is 0. With usage 0 the usage row is empty and
    // the summary falls back to the undefined wording.
    plan.extensions = {subjectKeyId(0x11), authorityKeyId(0x22), keyUsage(0)};
    TCertificateForm form;
    ASSERT_TRUE(form.FillFields(s, make(plan)));
    // A one-byte serial is written as bare hex, with no blank after it.
    EXPECT_EQ(valueOf(form, "Реєстраційний номер"), "1F");
    EXPECT_EQ(form.SNLabel->text(), QStringLiteral("1F"));
    EXPECT_EQ(valueOf(form, "Використання ключів"), "");
    EXPECT_EQ(form.KeyUsageLabel->text(), QStringLiteral("Не визначено у державних алгоритмах і протоколах"));
}

TEST_F(CertificateViewer, RsaCertificateShowsModulusAndExponent)
{
    CertificatePlan plan;
    plan.spki = rsaSpki();
    plan.extensions = {subjectKeyId(0x33), authorityKeyId(0x22), keyUsage(0x05)};
    TCertificateForm form;
    ASSERT_TRUE(form.FillFields(s, make(plan)));
    EXPECT_EQ(valueOf(form, "Тип ключа"), "RSA");
    // The modulus and exponent rows take the place of the public-key row, and the usage summary
    // carries the international suffix instead of the national one.
    EXPECT_EQ(valueOf(form, "Довжина ключа"), "64 біт(а)");
    // Only the padding of the 600-byte field goes; the low zero byte stays.
    EXPECT_EQ(valueOf(form, "Модуль"), "C5 01 02 03 04 05 06 00 ");
    EXPECT_EQ(valueOf(form, "Експонента"), "01 00 01 ");
    EXPECT_FALSE(has(form, "Відкритий ключ"));
    EXPECT_TRUE(form.KeyUsageLabel->text().endsWith(QStringLiteral(" у міжнародних алгоритмах і протоколах")));
}

TEST_F(CertificateViewer, UnreadableMandatoryPartsStopWithTheirMessages)
{
    CertificatePlan noAuthority = dstu({});
    // Each plan drops one mandatory extension: noAuthority has no authority key identifier,
    // noUsage has no key usage.
    noAuthority.extensions = {subjectKeyId(0x11), keyUsage(0x03)};
    CertificatePlan noUsage = dstu({});
    noUsage.extensions = {subjectKeyId(0x11), authorityKeyId(0x22)};

    const struct
    {
        const char* name;
        FnxCertificate* certificate;
        const char* message;
    } cases[] = {
        {"no authority key identifier", make(noAuthority), "Виникла помилка при розборі сертифіката (реквізитів ЦСК)"},
        {"no key usage", make(noUsage), "Виникла помилка при розборі сертифіката (використання ключів)"},
        {"ECDSA key",
         fixture("justice-ca-ecdsa-2017.pem"),
         "Виникла помилка при розборі сертифіката (відкритих ключів)"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.certificate, nullptr);
        // Collects the message boxes raised during this case. Each failure must raise exactly two:
        // the part-specific message, then the general one with the operator caption and no owner.
        platform::MessageBoxRecorder boxes;
        bool windowShown = false;
        QTimer guard;
        // Closes and records any window that opens, so a failing viewer cannot block the test.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                windowShown = true;
                modal->close();
            }
        });
        guard.start(20);
        EXPECT_FALSE(ShowCertificate(s, c.certificate, false, nullptr, false, QString(), 0));
        ASSERT_EQ(boxes.count(), 2u);
        EXPECT_EQ(boxes.calls()[0].text, c.message);
        EXPECT_EQ(boxes.calls()[1].text, "Виникла помилка при розборі сертифіката");
        EXPECT_EQ(boxes.calls()[1].caption, "Повідомлення оператору");
        EXPECT_EQ(boxes.calls()[1].owner, nullptr);
        EXPECT_FALSE(windowShown);
        // Nothing was listed before the failure.
        TCertificateForm form;
        // FillFields fails the same way and leaves the field list empty, so no rows are kept from
        // before the failing part.
        EXPECT_FALSE(form.FillFields(s, c.certificate));
        EXPECT_TRUE(form.fields().empty());
    }
}

TEST_F(CertificateViewer, NullCertificateShowsNothing)
{
    platform::MessageBoxRecorder boxes;
    // The buffer's contents must survive text mode, which shows that nothing is written for a null
    // certificate.
    char text[16] = "untouched";
    // A null certificate gives false in both display mode and text mode, without any message box.
    EXPECT_FALSE(ShowCertificate(s, nullptr, false, nullptr, false, QString(), 0));
    EXPECT_FALSE(ShowCertificate(s, nullptr, true, text, false, QString(), 0));
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_STREQ(text, "untouched");
}

TEST_F(CertificateViewer, NextCertificateWalksThePairedOnesFromBothPanels)
{
    FnxCertificate* user = richUser();
    TCertificateForm form;
    // setFirstCertificate collects the certificate and its paired ones. The count of 3 is the
    // user, key-agreement and RSA certificates.
    form.setFirstCertificate(s, user);
    ASSERT_TRUE(form.FillFields(s, user));
    EXPECT_EQ(form.certificateCount(), 3);
    EXPECT_TRUE(form.AttachedImageLinkFrame->isVisibleTo(&form));
    const QString order[] = {QStringLiteral("Ключ узгодження"),
                             QStringLiteral("Ключ RSA"),
                             QStringLiteral("Тестовий користувач"),
                             QStringLiteral("Ключ узгодження")};
    // The walk goes key agreement, RSA, user, then wraps back to key agreement. The common panel
    // stays in view after each step.
    for (const QString& subject : order) {
        form.AttachedImageLinkFrameLabelClick();
        EXPECT_EQ(form.SubjectLabel->text(), subject);
        EXPECT_TRUE(form.CommonPanel->isVisibleTo(&form));
    }
    // From the field list: the list stays in view and the walk goes on.
    form.DetailedImageLinkFrameLabelClick();
    EXPECT_TRUE(form.DetailedAttachedImageLinkFrame->isVisibleTo(&form));
    EXPECT_TRUE(form.CommonImageLinkFrame->isVisibleTo(&form));
    const QString detailedOrder[] = {
        QStringLiteral("Ключ RSA"), QStringLiteral("Тестовий користувач"), QStringLiteral("Ключ узгодження")};
    for (const QString& subject : detailedOrder) {
        form.DetailedAttachedImageLinkFrameLabelClick();
        EXPECT_EQ(form.SubjectLabel->text(), subject);
        EXPECT_TRUE(form.DetailedContentPanel->isVisibleTo(&form));
        EXPECT_FALSE(form.CommonPanel->isVisibleTo(&form));
    }
    // After the detailed walk ends on the key-agreement certificate, the field rows are that
    // certificate's rows.
    EXPECT_EQ(valueOf(form, "Реквізити власника").find("Ключ узгодження") != std::string::npos, true);
    // Going back to the common panel hides both the detailed-panel walk link and the common link.
    form.CommonImageLinkFrameLabelClick();
    EXPECT_FALSE(form.DetailedAttachedImageLinkFrame->isVisibleTo(&form));
    EXPECT_FALSE(form.CommonImageLinkFrame->isVisibleTo(&form));

    // One paired certificate: the two alternate; none: no link.
    CertificatePlan pairPlan = dstu({});
    pairPlan.subjectCN = u"Лише RSA";
    // Has only an RSA pair, so the count is 2 and each click alternates between the two subjects.
    FnxCertificate* single = make(pairPlan);
    CertificatePlan rsa;
    rsa.spki = rsaSpki();
    rsa.subjectCN = u"Парний RSA";
    rsa.extensions = {subjectKeyId(0x33), authorityKeyId(0x22), keyUsage(0x01)};
    ASSERT_EQ(single->ops->SetRSACertificate(single, make(rsa)), FNX_OK);
    TCertificateForm pair;
    pair.setFirstCertificate(s, single);
    ASSERT_TRUE(pair.FillFields(s, single));
    EXPECT_EQ(pair.certificateCount(), 2);
    pair.AttachedImageLinkFrameLabelClick();
    EXPECT_EQ(pair.SubjectLabel->text(), QStringLiteral("Парний RSA"));
    pair.AttachedImageLinkFrameLabelClick();
    EXPECT_EQ(pair.SubjectLabel->text(), QStringLiteral("Лише RSA"));

    TCertificateForm alone;
    // Without paired certificates the count is 1 and the walk link stays hidden; FillFields is not
    // needed for that.
    alone.setFirstCertificate(s, make(dstu({})));
    EXPECT_EQ(alone.certificateCount(), 1);
    EXPECT_FALSE(alone.AttachedImageLinkFrame->isVisibleTo(&alone));
}

TEST_F(CertificateViewer, TextModeGivesTheDocumentJoinedByCrLf)
{
    FnxCertificate* user = richUser();
    platform::MessageBoxRecorder boxes;
    // Prefilled with 'x', so the only zero byte is the terminator the viewer writes. The string
    // built from the buffer ends there.
    std::vector<char> buffer(TARVEL_CERTIFICATE_TEXT_SIZE, 'x');
    ASSERT_TRUE(ShowCertificate(s, user, true, buffer.data(), false, QString(), 0));
    EXPECT_EQ(boxes.count(), 0u);
    const std::string text(buffer.data());
    std::vector<std::string> lines;
    // Splits on CRLF. The piece after the last CRLF, or the whole text if there is none, becomes
    // the final line.
    for (size_t at = 0;;) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 2;
    }
    TCertificateForm form;
    ASSERT_TRUE(form.FillFields(s, user));
    // Each field gives one label line plus its value cut into 80-byte lines. For example, a
    // 99-byte value gives (99+79)/80 = 2 lines, and an empty value gives none.
    size_t expectedLines = 2; // the line feed and the closing line
    for (const ViewerField& f : form.fields()) {
        // Sizes are taken from the raw cp1251 fields, the encoding the text is written in.
        expectedLines += 1 + (f.value.size() + 79) / 80;
    }
    EXPECT_EQ(lines.size(), expectedLines);
    EXPECT_EQ(lines[0], "\t\t" + platform::utf8ToCp1251("Реквізити власника:"));
    // The line before the last holds a lone line feed.
    EXPECT_EQ(lines[lines.size() - 2], "\n");
    EXPECT_EQ(lines.back(), "\t\t" + platform::utf8ToCp1251("Час запису:") + "04.07.2025 09:05:03");
    // The public key (33 bytes as hex with blanks) takes two value lines of 80 and the rest.
    const std::string key = valueOf(form, "Відкритий ключ");
    ASSERT_GT(key.size(), 80u);
    const auto keyLabel = std::find(lines.begin(), lines.end(), "\t\t" + platform::utf8ToCp1251("Відкритий ключ:"));
    ASSERT_NE(keyLabel, lines.end());
    // The key is hex, so its UTF-8 and cp1251 forms are the same bytes and can be compared
    // directly.
    EXPECT_EQ(*(keyLabel + 1), "\t\t" + key.substr(0, 80));
    EXPECT_EQ(*(keyLabel + 2), "\t\t" + key.substr(80));
}

TEST_F(CertificateViewer, PrintModeAsksForThePrinterFirst)
{
    FnxCertificate* gateway = fixture("tax-authority-gateway-2016.cer");
    platform::MessageBoxRecorder boxes;
    // A null buffer in text mode prints. A setup that returns false cancels printing: the call
    // returns false and no message box is raised.
    PrinterSetup previous = setPrinterSetup([](QPrinter&, QWidget*) { return false; });
    EXPECT_FALSE(ShowCertificate(s, gateway, true, nullptr, false, QString(), 0));
    EXPECT_EQ(boxes.count(), 0u);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("certificate.pdf"));
    // The second setup sends the print to a PDF in the temporary directory. The file must come out
    // non-empty.
    setPrinterSetup([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    EXPECT_TRUE(ShowCertificate(s, gateway, true, nullptr, false, QString(), 0));
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    // The previous setup is restored while pdf, captured by reference, is still alive.
    setPrinterSetup(previous);
}

TEST_F(CertificateViewer, ShownModallyOnBothPanels)
{
    FnxCertificate* user = richUser();
    QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
    bool seen = false;
    onNextModal([&](QWidget* modal) {
        auto* form = dynamic_cast<TCertificateForm*>(modal);
        ASSERT_NE(form, nullptr);
        seen = true;
        // Here the caption argument becomes the window title. The CMS viewer shows its kind
        // instead.
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Перегляд"));
        EXPECT_EQ(form->size(), QSize(506, 484));
        QApplication::processEvents();
        widget_fit::expectFits(form, QStringLiteral("certificate-common"));
        EXPECT_TRUE(form->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/certificate-common.png")));
        form->DetailedImageLinkFrameLabelClick();
        form->DataListView->setCurrentItem(form->DataListView->topLevelItem(0));
        QApplication::processEvents();
        widget_fit::expectFits(form, QStringLiteral("certificate-detailed"));
        // The label column of the detailed field list must show every label whole, collapsed
        // branches included.
        widget_fit::expectColumnFits(form->DataListView, 0, QStringLiteral("certificate-detailed"));
        EXPECT_TRUE(form->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR "/certificate-detailed.png")));
        // Closing the dialog lets ShowCertificate return true, after which seen proves the action
        // ran.
        form->OKButton->click();
    });
    EXPECT_TRUE(ShowCertificate(s, user, false, nullptr, false, QStringLiteral("Перегляд"), 0));
    EXPECT_TRUE(seen);
}

} // namespace
