/*
 * Test fixture for the store windows. The constructor routes the context's memory calls through a
 * counting facade and swaps the open-file, save-file and certificate-check hooks for lambdas that
 * return the preset `openAnswer` and `saveAnswer`, record the last save request and count checks.
 * The destructor puts the previous hooks back. Tests write certificate and CRL files into `dir`
 * with the add helpers, then call `openStores` so both stores read that directory. Free helpers
 * act on a modal dialog once one appears, read a tree column, and save a screenshot after a fit
 * check.
 */
#include "StoreWindowFixture.h"

#include "dialogs/keys/Gui.h"
#include "tests/support/WidgetFit.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <memory>

namespace store_windows_test {

namespace {

// One counter for the whole process. Allocations raise it and frees lower it only for non-null
// pointers, so `liveBlocks` gives the net number of blocks still held.
std::atomic<int> liveAllocations{0};

void* countedAllocate(SFennixObject* self, int32_t size)
{
    // `self` is cast to `CountingFacade`, which holds only because the constructor points
    // `ctx.fennix` at `counting`.
    auto* c = static_cast<store_test::CountingFacade*>(self);
    void* p = c->real->ops->AllocateMemory(c->real, size);
    if (p != nullptr) {
        ++liveAllocations;
    }
    return p;
}

void countedFree(SFennixObject* self, void* p)
{
    auto* c = static_cast<store_test::CountingFacade*>(self);
    if (p != nullptr) {
        --liveAllocations;
    }
    c->real->ops->FreeMemory(c->real, p);
}

} // namespace

void onNextModal(std::function<void(QWidget*)> action)
{
    // The zero timer delays the first poll until the event loop runs, for example inside a
    // dialog's `exec`. From then on it polls every 10 ms with no limit until a modal widget
    // exists.
    QTimer::singleShot(0, [action] {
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

std::vector<std::string> columnTexts(QTreeWidget* list, int column)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        out.push_back(list->topLevelItem(i)->text(column).toStdString());
    }
    return out;
}

void saveScreenshot(QWidget* window, const char* name)
{
    // The fit check runs first, so a layout that does not fit is reported even if saving the image
    // fails.
    widget_fit::expectFits(window, QString::fromLatin1(name));
    QDir().mkpath(QStringLiteral(QAX_SCREENSHOT_DIR));
    window->grab().save(QStringLiteral(QAX_SCREENSHOT_DIR) + QLatin1Char('/') + QString::fromLatin1(name));
}

StoreWindows::StoreWindows()
{
    counting.table.AllocateMemory = countedAllocate;
    counting.table.FreeMemory = countedFree;
    ctx.fennix = &counting;
    ctx.certificateStore = &certificates;
    ctx.crlStore = &crls;
    // Each setter returns the hook it replaces. The fixture keeps it so the destructor can restore
    // it.
    previousOpen_ =
        tarvel::setOpenFilesChooser([this](QWidget*, const tarvel::OpenFilesRequest&) { return openAnswer; });
    previousSave_ = tarvel::setSaveFileNameChooser([this](QWidget*, const tarvel::SaveFileRequest& request) {
        lastSave = request;
        return saveAnswer;
    });
    previousCheck_ = tarvel::setCertificateCheck([this](TarvelContext*, FnxCertificate**, uintptr_t) { ++checks; });
}

StoreWindows::~StoreWindows()
{
    tarvel::setOpenFilesChooser(previousOpen_);
    tarvel::setSaveFileNameChooser(previousSave_);
    tarvel::setCertificateCheck(previousCheck_);
    certificates.Close();
    crls.Close();
}

int StoreWindows::liveBlocks()
{
    return liveAllocations.load();
}

Bytes StoreWindows::addCertificate(const CertPlan& plan, const std::string& file)
{
    const Bytes der = store_test::makeCertificate(plan);
    store_test::writeFile(dir.filePath(QString::fromStdString(file)).toStdString(), der);
    // The key is the UTF-8 common name, so a later plan with the same name replaces the stored
    // serial.
    serials[QString::fromStdU16String(plan.commonName).toStdString()] = store_test::serial20(plan.serial);
    return der;
}

Bytes StoreWindows::addCrl(const CrlPlan& plan, const std::string& file)
{
    const Bytes der = store_test::makeCrl(plan);
    store_test::writeFile(dir.filePath(QString::fromStdString(file)).toStdString(), der);
    return der;
}

void StoreWindows::addStandardCertificates()
{
    struct Owner
    {
        std::u16string cn;
        uint8_t serial;
        int usage;
        std::vector<std::string> roles;
        int keyType = 1;
        bool ca = false;
        bool expired = false;
    };

    // Each serial byte is used three times: as the second serial byte, as the key seed and in the
    // file name. For example, 0x10 gives serial {0x5A, 0x10} and file "c16.cer".
    const std::vector<Owner> owners = {
        {u"Test CA", 0x01, 0x60, {}, 1, true},
        {u"CMP сервер", 0x10, 0x01, {store_test::kCmpUsage}},
        {u"TSP сервер", 0x11, 0x01, {store_test::kTspUsage}},
        {u"OCSP сервер", 0x12, 0x01, {store_test::kOcspUsage}},
        {u"Сервер ЦСК", 0x13, 0x01, {store_test::kCmpUsage, store_test::kTspUsage, store_test::kOcspUsage}},
        {u"Реєстратор", 0x30, 0x01, {store_test::kRegistrarUsage}},
        {u"Іван", 0x20, 0x11, {}},
        {u"Андрій", 0x21, 0x01, {}},
        {u"Євген", 0x22, 0x11, {}, 2},
        {u"Ярослав", 0x23, 0x01, {}, 1, false, true},
    };
    for (const Owner& o : owners) {
        CertPlan plan;
        plan.commonName = o.cn;
        plan.serial = {0x5A, o.serial};
        plan.keySeed = o.serial;
        plan.keyUsage = o.usage;
        plan.extKeyUsages = o.roles;
        plan.keyType = o.keyType;
        plan.ca = o.ca;
        if (o.expired) {
            // Expired owners get a fixed validity window in the past.
            plan.notBefore = {2019, 1, 1, 0, 0, 0, 0};
            plan.notAfter = {2020, 1, 1, 0, 0, 0, 0};
        }
        addCertificate(plan, "c" + std::to_string(o.serial) + ".cer");
    }
}

void StoreWindows::openStores()
{
    const std::string path = dir.path().toStdString();
    // `ASSERT_EQ` returns from this void method on failure, so the CRL store is not opened if the
    // certificate store fails.
    ASSERT_EQ(certificates.Open(path.c_str(), 0, 0), FSTORE_OK);
    ASSERT_EQ(crls.Open(path.c_str(), 0, 0), FSTORE_OK);
}

} // namespace store_windows_test
