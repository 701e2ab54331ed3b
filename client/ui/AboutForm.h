// The about dialog: the program's version and what the last update check found.
#pragma once

#include <QDialog>

class QLabel;
class QWidget;

namespace qax {

class TAboutForm final : public QDialog
{
public:
    explicit TAboutForm(QWidget* Owner = nullptr);

    // Modal result 1: the user chose to install the announced update.
    void LabelInstallClick() { done(1); }

    void LabeLinkSiteClick();

    QLabel* LabelVersion = nullptr;
    QWidget* PanelError = nullptr;
    QWidget* PanelUpdateCheck = nullptr;
    QLabel* LabelUpdateNeed = nullptr;
    QWidget* PanelUpdateInfo = nullptr;
    QLabel* LabelUpdateName = nullptr;
    QLabel* LabelInstall = nullptr;
    QLabel* LabeLinkSite = nullptr;

protected:
    void reject() override { done(2); }
};

// The maker's web site, shown and opened from the about dialog.
inline const QString kMakerSiteUrl = QStringLiteral("https://www.example.ua/");

} // namespace qax
