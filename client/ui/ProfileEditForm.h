// The dialog for one organisation profile (Id 0: a new one): name and code, signatures, what follows
// protection, the signers' key files and passwords, the authorities' output folders and the mail accounts.
//
// Key files are staged: the files of the dialog are written to a staging folder beside the key folders,
// registered as the key-medium folders and read there with their passwords. Only once the profile row is
// saved do they replace the profile's own key files, whose folders are then registered again; a key that
// does not open, a failed check or Cancel leaves the profile's key files as they were.
#pragma once

#include "client/core/Interfaces.h"
#include "client/core/data/EmailAccount.h"
#include "client/core/data/Profile.h"

#include <QDialog>

#include <cstdint>

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;

namespace qax {

class TProfileEditForm final : public QDialog
{
public:
    explicit TProfileEditForm(QWidget* Owner = nullptr);
    ~TProfileEditForm() override;

    int32_t ProfileId() const { return FProfile.Id; }

    void SetProfileId(int32_t Value);

    bool DataWasChanged() const { return FDataWasChanged; }

    void ButtonOKClick();
    bool ValidateProfile();
    void CompleteDefaultCatalogs();
    // Sets the role's key file contents from a file (empty path: clears it).
    void ChooseKeyFile(int Role, const QString& FileName);
    void ActionAccountAddExecute();
    void ActionAccountEditExecute();
    void ActionAccountDelExecute();
    void ActionAccountSetDefaultExecute();
    // The default catalog of an authority (1 pension, 2 tax, 3 statistics): its configuration parameter below the
    // user's documents folder.
    static QString DefaultCatalog(int Agency);

    const TProfile& Profile() const { return FProfile; }

    enum TRole
    {
        RoleBuh,
        RoleDir,
        RoleStamp
    };

    QTabWidget* PageControl = nullptr;
    QLineEdit* EditOrganization = nullptr;
    QLineEdit* EditEDRPO = nullptr;
    QCheckBox* CheckBoxUseAccountantSign = nullptr;
    QCheckBox* CheckBoxUseStampSign = nullptr;
    QCheckBox* CheckBoxUseDirectorSign = nullptr;
    QRadioButton* RadioButtonSaveToFile = nullptr;
    QRadioButton* RadioButtonSendViaEmail = nullptr;
    QCheckBox* CheckBoxSeparateSign = nullptr;
    QGroupBox* GroupBoxKey[3] = {};
    QLineEdit* EditKey[3] = {};
    QLineEdit* EditKeyPass[3] = {};
    QLineEdit* EditCatalogOut[3] = {};
    QLineEdit* EditEmailAddress[3] = {};
    QListWidget* ListViewAccounts = nullptr;
    QWidget* TabEmail = nullptr;
    QAction* ActionAccountAdd = nullptr;
    QAction* ActionAccountEdit = nullptr;
    QAction* ActionAccountSetDefault = nullptr;
    QAction* ActionAccountDel = nullptr;

public:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void ShowProfile();
    void ShowKeyStates();
    void UpdateSeparateSign();
    void ShowEmailTab();
    void PageControlChange(int Index);
    bool LoadAccountList();
    void FillAccountList();
    void CollectProfile();
    bool Fail(int Tab, const QString& Text, QWidget* Focus, bool Owned = true);
    bool ReadStagedKeys(const TProfile& Staged);
    void WriteKeyFiles(const TProfile& Target) const;
    bool CloseQuery();
    TProfile StagingProfile() const;

    void Changed() { FDataWasChanged = true; }

    TProfile FProfile;
    TEmailAccounts FMailAccounts;
    bool FDataWasChanged = false;
    IStreamPtr FKey[3];
};

// Opens the dialog; true with Id set to the saved profile's Id on OK.
bool EditProfile(int32_t& Id, QWidget* Owner = nullptr);

} // namespace qax
