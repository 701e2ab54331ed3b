/*
 * Fills each empty hook in the shared TMainFormParts with a lambda or function that opens one of
 * the client's dialogs, and leaves hooks that are already set as they are. ShowReportForm is the
 * hook for report actions: it picks one of three contract form classes from the action name, sets
 * whether the person is an individual, sets the profile and runs the form modally.
 */
#include "client/ui/ClientParts.h"

#include "client/ui/AboutForm.h"
#include "client/ui/BackupForm.h"
#include "client/ui/Contract1391001.h"
#include "client/ui/Contract1391101.h"
#include "client/ui/ContractS1391101.h"
#include "client/ui/MainForm.h"
#include "client/ui/RestoreForm.h"
#include "client/ui/SelectDatabaseForm.h"
#include "client/ui/SelectInputFolderForm.h"

#include <memory>

namespace qax {

int ShowReportForm(const QString& Action, int32_t ProfileId, QWidget* Owner)
{
    std::unique_ptr<TReportForm> form;
    // The prefix decides the person type, so "ContractF1391101" gives true and "ContractJ1391101"
    // gives false. The "ContractS" form never receives this flag.
    const bool individual = Action.startsWith(QLatin1String("ContractF"));
    if (Action.endsWith(QLatin1String("1391001"))) {
        auto agreement = std::make_unique<TFormReport1391001>(Owner);
        agreement->SetIndividualPerson(individual);
        form = std::move(agreement);
    } else if (Action == QLatin1String("ContractS1391101")) {
        form = std::make_unique<TFormReportS1391101>(Owner);
    } else if (Action.endsWith(QLatin1String("1391101"))) {
        auto request = std::make_unique<TFormReport1391101>(Owner);
        request->SetIndividualPerson(individual);
        form = std::move(request);
    } else {
        // No form is built for an unknown action, and 0 is returned without showing anything.
        return 0;
    }
    // The profile is set before exec() starts the modal loop, and the dialog's result code is
    // passed back unchanged.
    form->SetProfileId(ProfileId);
    return form->exec();
}

void InstallClientParts()
{
    // Only null hooks are filled, so whichever installer ran first decides each hook.
    TMainFormParts& parts = TMainFormParts::Current();
    if (!parts.ShowBackupDialog) {
        parts.ShowBackupDialog = [] { ShowBackupDialog(); };
    }
    if (!parts.ShowRestoreDialog) {
        parts.ShowRestoreDialog = [](const QString& FileName) { return ShowRestoreDialog(FileName); };
    }
    if (!parts.ShowDatabaseDialog) {
        parts.ShowDatabaseDialog = [](QWidget* Owner) {
            TFormDatabaseSelect form(Owner);
            return form.exec();
        };
    }
    if (!parts.ShowInputCatalogDialog) {
        parts.ShowInputCatalogDialog = [](QWidget* Owner) {
            TFormInputFolder form(Owner);
            form.exec();
        };
    }
    if (!parts.ShowAboutDialog) {
        parts.ShowAboutDialog = [] {
            TAboutForm form;
            return form.exec();
        };
    }
    if (!parts.ShowReportForm) {
        parts.ShowReportForm = ShowReportForm;
    }
}

} // namespace qax
