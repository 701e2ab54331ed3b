#pragma once

// The store windows and choosers over the real file stores in a scratch folder, filled with certificates of every
// owner type and with CRLs; the context's facade counts the blocks of AllocateMemory still out. Message boxes are
// recorded, and the open, save and folder dialogs and the status check are answered by the test.

#include "dialogs/stores/StoreDialogs.h"
#include "provider/core/stores/FSCRLs.h"
#include "provider/core/stores/FSCertificates.h"
#include "tests/stores/StoreTestSupport.h"

#include "platform/MessageBox.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <string>

class QTreeWidget;
class QWidget;

namespace store_windows_test {

using store_test::Bytes;
using store_test::CertPlan;
using store_test::CrlPlan;

// Runs action on the next modal dialog once it is up.
void onNextModal(std::function<void(QWidget*)> action);

// The texts of one column of a list, top to bottom (UTF-8).
std::vector<std::string> columnTexts(QTreeWidget* list, int column);

// Saves a picture of a window under the build's screenshot folder.
void saveScreenshot(QWidget* window, const char* name);

class StoreWindows : public ::testing::Test
{
protected:
    StoreWindows();
    ~StoreWindows() override;

    // The test PKI: a CA, servers of each role and one of several roles, a registrar and four users.
    void addStandardCertificates();
    // Writes a certificate into the folder; returns its bytes.
    Bytes addCertificate(const CertPlan& plan, const std::string& file);
    Bytes addCrl(const CrlPlan& plan, const std::string& file);
    void openStores();

    QString folderPath() const { return dir.path(); }

    // Live blocks of the context facade's AllocateMemory.
    static int liveBlocks();

    store_test::Bytes serialOf(const std::string& owner) const { return serials.at(owner); }

    QTemporaryDir dir;
    QTemporaryDir outside;
    FnxInterface* model = fennix::Library::instance().interface();
    nostrel::SFennix facade{nullptr, nullptr, model};
    store_test::CountingFacade counting{&facade};
    nostrel::FSCertificates certificates{&facade};
    nostrel::FSCRLs crls{&facade};
    TarvelContext ctx{};
    platform::MessageBoxRecorder boxes;
    std::map<std::string, Bytes> serials;

    // The answers of the dialogs.
    QStringList openAnswer;
    std::optional<QString> saveAnswer;
    tarvel::SaveFileRequest lastSave;
    int checks = 0;

private:
    tarvel::OpenFilesChooser previousOpen_;
    tarvel::SaveFileNameChooser previousSave_;
    tarvel::CertificateCheck previousCheck_;
};

} // namespace store_windows_test
