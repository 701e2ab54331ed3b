/*
 * Builds the about dialog. The left column holds an icon and a link to the maker's site; the right
 * holds the version and three panels, all hidden at first. The constructor compares the updater's
 * last read info with the configured "software_revision" and shows exactly one panel: the error,
 * the announced update with its install link, or the up-to-date text in green. The install link
 * ends the dialog with result 1, and the site link opens the address outside the program.
 */
#include "client/ui/AboutForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/data/Utils.h"
#include "client/core/ui/WindowSize.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace qax {

namespace {

QLabel* LinkLabel(const QString& Text, QWidget* Parent)
{
    // The text is HTML-escaped, so a label with "<" or "&" shows as written. The href is only a
    // target for the click; linkActivated is wired to a handler instead.
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(Text.toHtmlEscaped()), Parent);
    label->setTextFormat(Qt::RichText);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Callers add children through panel->layout(), which is this margin-free vertical layout.
QWidget* Panel(const char* Name, QWidget* Parent)
{
    auto* panel = new QWidget(Parent);
    panel->setObjectName(QString::fromLatin1(Name));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

} // namespace

TAboutForm::TAboutForm(QWidget* Owner)
    : QDialog(Owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Про програму"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    left->addWidget(picture);
    LabeLinkSite = LinkLabel(kMakerSiteUrl, this);
    LabeLinkSite->setObjectName(QStringLiteral("LabeLinkSite"));
    connect(LabeLinkSite, &QLabel::linkActivated, this, [this] { LabeLinkSiteClick(); });
    left->addWidget(LabeLinkSite);
    left->addStretch();
    layout->addLayout(left);

    auto* right = new QVBoxLayout();
    auto* versionRow = new QHBoxLayout();
    versionRow->addWidget(new QLabel(QStringLiteral("Версія:"), this));
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    versionRow->addWidget(LabelVersion, 1);
    right->addLayout(versionRow);

    PanelError = Panel("PanelError", this);
    PanelError->layout()->addWidget(new QLabel(QStringLiteral("Не вдалося перевірити оновлення."), PanelError));
    // Each panel starts hidden; the branch after ReadUpdateInfo shows exactly one of them.
    PanelError->hide();
    right->addWidget(PanelError);
    PanelUpdateCheck = Panel("PanelUpdateCheck", this);
    LabelUpdateNeed = new QLabel(QStringLiteral("Перевірка оновлення..."), PanelUpdateCheck);
    LabelUpdateNeed->setObjectName(QStringLiteral("LabelUpdateNeed"));
    PanelUpdateCheck->layout()->addWidget(LabelUpdateNeed);
    PanelUpdateCheck->hide();
    right->addWidget(PanelUpdateCheck);
    PanelUpdateInfo = Panel("PanelUpdateInfo", this);
    PanelUpdateInfo->layout()->addWidget(new QLabel(QStringLiteral("Доступне оновлення:"), PanelUpdateInfo));
    LabelUpdateName = new QLabel(PanelUpdateInfo);
    LabelUpdateName->setObjectName(QStringLiteral("LabelUpdateName"));
    PanelUpdateInfo->layout()->addWidget(LabelUpdateName);
    LabelInstall = LinkLabel(QStringLiteral("Встановити..."), PanelUpdateInfo);
    LabelInstall->setObjectName(QStringLiteral("LabelInstall"));
    connect(LabelInstall, &QLabel::linkActivated, this, [this] { LabelInstallClick(); });
    PanelUpdateInfo->layout()->addWidget(LabelInstall);
    PanelUpdateInfo->hide();
    right->addWidget(PanelUpdateInfo);
    right->addStretch();
    layout->addLayout(right, 1);
    LabelVersion->setText(Core::Configuration()->GetParam(QStringLiteral("software_version"), QString()));
    TUpdateInfo info;
    // Info's Revision decides the panel below; a negative one selects the error panel.
    Core::Updater()->ReadUpdateInfo(info);
    bool ok = false;
    // A missing or non-integer "software_revision" counts as 0, so any announced revision above 0
    // is offered as an update.
    int revision = Core::Configuration()->GetParam(QStringLiteral("software_revision"), QString()).toInt(&ok);
    if (!ok) {
        revision = 0;
    }
    // Example: configured revision 12 with info 12 shows up to date, with info 13 shows the
    // update, and with info -1 shows the error.
    if (info.Revision < 0) {
        PanelError->show();
    } else if (revision < info.Revision) {
        LabelUpdateName->setText(info.Name);
        LabelUpdateName->setToolTip(info.Description);
        LabelInstall->setToolTip(info.Description);
        PanelUpdateInfo->show();
    } else {
        LabelUpdateNeed->setText(QStringLiteral("Ви маєте найновішу версію програми"));
        QPalette green = LabelUpdateNeed->palette();
        green.setColor(QPalette::WindowText, QColor(0, 128, 0));
        LabelUpdateNeed->setPalette(green);
        PanelUpdateCheck->show();
    }
    FixSizeToFit(this, QSize(380, 170));
}

void TAboutForm::LabeLinkSiteClick()
{
    // AddressFailure(kMakerSiteUrl) supplies the message shown when the address cannot be opened.
    OpenOutside(kMakerSiteUrl, AddressFailure(kMakerSiteUrl), this);
}

} // namespace qax
