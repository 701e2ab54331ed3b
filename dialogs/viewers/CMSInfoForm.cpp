/*
 * Shows who signed or sent protected data and when, in two places at once: a summary of labels on
 * the common panel and a field list built through AddField. Construction runs build() once to
 * create every widget. FillFields then turns its flags into a Variant of wordings and picture
 * indices, and the shared fill() writes both the field rows and the summary labels from the signer
 * record. The e-mail form reuses the same layout and fill() with fixed sender wording. The two
 * Show functions skip null or unfilled records, then fill a form on the stack and show it modally.
 */
#include "CMSInfoForm.h"

#include "dialogs/keys/Frames.h"
#include "dialogs/keys/Gui.h"
#include "dialogs/keys/ShowConventions.h"
#include "dialogs/keys/ShowRoutines.h"

#include <QLabel>
#include <QListWidget>

namespace tarvel {

namespace {

constexpr int kTitleX = 56;
constexpr int kTitleWidth = 150;
// The value column starts 8 px right of the title column: 56 + 150 + 8 = 214.
constexpr int kValueX = kTitleX + kTitleWidth + 8;

// Both forms share this layout; only the object name, the caption (also used as title) and the
// print job differ.
ViewerKind cmsKind(const QString& objectName, const QString& caption, const QString& printJob)
{
    ViewerKind k;
    k.objectName = objectName;
    k.caption = caption;
    k.title = caption;
    k.fieldsLabel = QStringLiteral("Інформація:");
    k.clientSize = QSize(467, 426);
    k.twoPanel = true;
    k.leadingLineFeeds = 14;
    k.printJob = printJob;
    k.savedClosingLabel = QStringLiteral("Час формування:");
    k.labelColumn = QStringLiteral("Інформація");
    k.labelColumnWidth = 240;
    k.valueColumnWidth = 165;
    return k;
}

// Turns a null pointer into an empty string, so absent owner fields give empty rows instead of a
// std::string built from null.
std::string text(const char* value)
{
    return value != nullptr ? std::string(value) : std::string();
}

std::string narrow(const char* utf8)
{
    return toNarrow(QString::fromUtf8(utf8));
}

// A SYSTEMTIME as stored (no zone change); an invalid one still prints its fields.
std::string storedTime(const SYSTEMTIME& t)
{
    return formatDateTime(t);
}

} // namespace

// Delegates so that build() runs once, in the protected constructor.
TCMSInfoForm::TCMSInfoForm()
    : TCMSInfoForm(cmsKind(QStringLiteral("CMSInfoForm"), QStringLiteral("Захищені дані"), QStringLiteral("CMSInfo")))
{}

// build() runs here, after the base form exists, so a subclass constructor body can already change
// the labels it creates.
TCMSInfoForm::TCMSInfoForm(const ViewerKind& kind)
    : TViewerForm(kind)
{
    build();
}

void TCMSInfoForm::build()
{
    // The title panel holds the kind list instead of the picture and title.
    Image->setVisible(false);
    TopLabel->setVisible(false);
    TypeListView = new QListWidget(TopPanel);
    TypeListView->setObjectName(QStringLiteral("TypeListView"));
    TypeListView->setFrameShape(QFrame::NoFrame);
    TypeListView->setIconSize(QSize(32, 32));
    TypeListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TypeListView->setFocusPolicy(Qt::NoFocus);
    TypeListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TypeListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont typeFont = boldFont();
    typeFont.setPixelSize(13);
    TypeListView->setFont(typeFont);
    // Spans the panel width less 12 px on each side. 42 px of height leaves room for one row with
    // a 32 px icon, and the scroll bars are off because fill() clears the list and adds a single
    // row.
    TypeListView->setGeometry(12, 8, width() - 24, 42);
    // The list never keeps a selection.
    connect(TypeListView, &QListWidget::itemSelectionChanged, this, [this] { TypeListView->clearSelection(); });

    const QFont bold = boldFont();
    // Makes a bold, wrapping label in the left column at the given height; fill() later rewords
    // some of these titles.
    const auto title = [&](const QString& name, const QString& design, int y) {
        auto* l = new QLabel(design, CommonPanel);
        l->setObjectName(name);
        l->setFont(bold);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setGeometry(kTitleX, y, kTitleWidth, 30);
        return l;
    };
    // Value labels run from the value column to 16 px short of the form's right edge at build
    // time; with a width of 467 that is 467 − 214 − 16 = 237 px.
    const auto value = [&](const QString& name, int y, int height) {
        auto* l = new QLabel(CommonPanel);
        l->setObjectName(name);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setGeometry(kValueX, y, width() - kValueX - 16, height);
        return l;
    };
    // UserImage and ServerImage share the same spot; fill() shows exactly one of them, depending
    // on whether the owner is a person.
    UserImage = new QLabel(CommonPanel);
    UserImage->setObjectName(QStringLiteral("UserImage"));
    UserImage->setGeometry(16, 16, 32, 32);
    UserImage->setPixmap(viewerPicture(ViewerPicture::Person));
    ServerImage = new QLabel(CommonPanel);
    ServerImage->setObjectName(QStringLiteral("ServerImage"));
    ServerImage->setGeometry(16, 16, 32, 32);
    ServerImage->setPixmap(viewerPicture(ViewerPicture::Server));
    // Each row has a fixed y position. The organisation row is 44 px high because fill() writes
    // organisation and unit on two lines, so the next row starts at 98.
    UserI1TitleLabel = title(QStringLiteral("UserI1TitleLabel"), QStringLiteral("Підписувач:"), 16);
    UserI1Label = value(QStringLiteral("UserI1Label"), 16, 30);
    UserI2TitleLabel = title(QStringLiteral("UserI2TitleLabel"), QStringLiteral("Організація та підрозділ:"), 50);
    UserI2Label = value(QStringLiteral("UserI2Label"), 50, 44);
    UserI3TitleLabel = title(QStringLiteral("UserI3TitleLabel"), QStringLiteral("Функціональне призначення:"), 98);
    UserI3Label = value(QStringLiteral("UserI3Label"), 98, 30);
    auto* heading = new QLabel(QStringLiteral("Сертифікат"), CommonPanel);
    heading->setObjectName(QStringLiteral("CertificateHeadingLabel"));
    heading->setFont(bold);
    heading->setGeometry(kTitleX, 136, kTitleWidth, 16);
    CertificateImage = new QLabel(CommonPanel);
    CertificateImage->setObjectName(QStringLiteral("CertificateImage"));
    CertificateImage->setGeometry(16, 136, 32, 32);
    CertificateImage->setVisible(false);
    IssuerTitleLabel = title(QStringLiteral("IssuerTitleLabel"), QStringLiteral("ЦСК:"), 158);
    IssuerLabel = value(QStringLiteral("IssuerLabel"), 158, 30);
    SerialTitleLabel = title(QStringLiteral("SerialTitleLabel"), QStringLiteral("Реєстраційний номер:"), 192);
    SerialLabel = value(QStringLiteral("SerialLabel"), 192, 30);
    TimeImage = new QLabel(CommonPanel);
    TimeImage->setObjectName(QStringLiteral("TimeImage"));
    TimeImage->setGeometry(16, 230, 32, 32);
    TimeImage->setVisible(false);
    TimeTitleLabel = title(QStringLiteral("TimeTitleLabel"), QStringLiteral("Час підпису:"), 230);
    TimeLabel = value(QStringLiteral("TimeLabel"), 230, 30);
}

// Maps the two flags onto a Variant. Encrypted and signed data get the combined kind with the
// signed picture, encrypted-only data the encrypted picture (typePicture 1), signed-only data the
// signed kind, and neither flag the generic kind. Encrypted data also get heading picture 1 on
// heading rows.
void TCMSInfoForm::FillFields(const SignerInfo& info, bool signedData, bool encrypted, bool person)
{
    Variant v;
    if (encrypted) {
        v.kind = signedData ? QStringLiteral("Підписані та зашифровані дані") : QStringLiteral("Зашифровані дані");
        v.typePicture = signedData ? 0 : 1;
    } else {
        v.kind = signedData ? QStringLiteral("Підписані дані") : QStringLiteral("Захищені дані");
        v.typePicture = 0;
    }
    // Sender wording is used unless the data are only signed: signedData true with encrypted false
    // gives sender false and signer wording, while every other combination names a sender.
    v.sender = !(signedData && !encrypted);
    v.headingPicture = encrypted ? 1 : 0;
    v.noTimeRow = QStringLiteral("Інформація про час підпису відсутня");
    v.noTimeTitle = QStringLiteral("Час підпису:");
    v.noTimeValue = signedData ? QStringLiteral("Інформація відсутня") : QStringLiteral("Підпис відсутній");
    fill(info, person, v);
}

// Clears the list before adding, so repeated calls do not stack rows. The order of AddField calls
// is the order of rows. Heading rows (third argument true) get the variant's heading picture,
// plain rows the default.
void TCMSInfoForm::fill(const SignerInfo& info, bool person, const Variant& v)
{
    showCommonPanel();
    ClearFields();
    const CertOwnerInfo& o = info.Owner;

    setWindowTitle(v.kind);
    TypeListView->clear();
    // The list row shows the kind after two spaces of padding, with the encrypted icon only for
    // typePicture 1. The picture index is also kept in the row's UserRole data.
    auto* row =
        new QListWidgetItem(QIcon(viewerPicture(v.typePicture == 1 ? ViewerPicture::Encrypted : ViewerPicture::Signed)),
                            QStringLiteral("  ") + v.kind,
                            TypeListView);
    row->setData(Qt::UserRole, v.typePicture);
    UserImage->setVisible(person);
    ServerImage->setVisible(!person);

    const int h = v.headingPicture;
    const char* role = v.sender ? "Відправник" : "Підписувач";
    const char* about = v.sender ? "Інформація про відправника" : "Інформація про підписувача";
    const char* aboutCertificate =
        v.sender ? "Інформація про сертифікат відправника" : "Інформація про сертифікат підписувача";

    AddField(narrow(role), text(o.ClientCN), true, h);
    AddField(narrow(about), {}, true, h);
    // The full-name row exists only for a person, and the title row's label switches between
    // position and functional purpose on the same flag.
    if (person) {
        AddField(narrow("П.І.Б."), text(o.ClientFullName), false);
    }
    AddField(narrow("Організація"), text(o.ClientOrg), false);
    AddField(narrow("Підрозділ"), text(o.ClientOrgUnit), false);
    AddField(narrow(person ? "Посада" : "Функціональне призначення"), text(o.ClientTitle), false);
    AddField(narrow("Область"), text(o.ClientState), false);
    AddField(narrow("Населений пункт"), text(o.ClientLocality), false);
    const std::string extra[] = {text(o.ClientAddress),
                                 text(o.ClientPhone),
                                 text(o.ClientDNS),
                                 text(o.ClientEMail),
                                 text(o.ClientEDRPOUCode),
                                 text(o.ClientDRFOCode)};
    const char* extraLabels[] = {"Адреса",
                                 "Телефон",
                                 "DNS-ім'я чи інше технічного засобу",
                                 "Адреса електронної пошти",
                                 "Код ЄДРПОУ",
                                 "Код ДРФО"};
    // If all six extra texts are empty, only a heading saying so is added; if any one is set, the
    // heading is followed by all six rows, empty ones included.
    bool anyExtra = false;
    for (const std::string& e : extra) {
        anyExtra = anyExtra || !e.empty();
    }
    if (!anyExtra) {
        AddField(narrow("Додаткові дані відсутні"), {}, true, h);
    } else {
        AddField(narrow("Додаткові дані"), {}, true, h);
        for (int i = 0; i < 6; ++i) {
            AddField(narrow(extraLabels[i]), extra[i], false);
        }
    }
    AddField(narrow(aboutCertificate), {}, true, h);
    // The authority's common name is preferred; when it is empty, the full authority details are
    // shown instead under a matching label, and the same text goes to IssuerLabel below.
    const bool hasAuthorityCN = !text(o.CertAuthCN).empty();
    const std::string authority = hasAuthorityCN ? text(o.CertAuthCN) : text(o.CertAuth);
    AddField(narrow(hasAuthorityCN ? "ЦСК" : "Реквізити ЦСК"), authority, false);
    AddField(narrow("Реєстраційний номер"), text(o.CertSerial), false);

    // The summary title follows the sender or signer wording and replaces the text set in build()
    // or by the e-mail constructor.
    UserI1TitleLabel->setText(QString::fromUtf8(role) + QLatin1Char(':'));
    UserI1Label->setText(fromNarrow(o.ClientCN));
    // Organisation and unit go on separate lines, which is why this label was made 44 px high.
    UserI2Label->setText(fromNarrow(o.ClientOrg) + QLatin1Char('\n') + fromNarrow(o.ClientOrgUnit));
    UserI3TitleLabel->setText(person ? QStringLiteral("Посада:") : QStringLiteral("Функціональне призначення:"));
    UserI3Label->setText(fromNarrow(o.ClientTitle));
    IssuerLabel->setText(fromNarrow(authority.c_str()));
    SerialLabel->setText(fromNarrow(o.CertSerial));

    // The time is formatted once and used for both the row and the summary label. With a time
    // stamp, one heading row carries it; without one, a heading says the stamp is missing and a
    // signing-time row follows.
    if (info.TimeAvail != 0) {
        const std::string t = storedTime(info.Time);
        if (info.TimeStamp != 0) {
            AddField(narrow("Позначка часу"), t, true, h);
            TimeTitleLabel->setText(QStringLiteral("Позначка часу:"));
        } else {
            AddField(narrow("Позначка часу відсутня"), {}, true, h);
            AddField(narrow("Час підпису"), t, true, h);
            TimeTitleLabel->setText(QStringLiteral("Час підпису:"));
        }
        TimeLabel->setText(QString::fromStdString(t));
    } else {
        AddField(toNarrow(v.noTimeRow), {}, true, h);
        TimeTitleLabel->setText(v.noTimeTitle);
        TimeLabel->setText(v.noTimeValue);
    }
}

TEMailCMSInfoForm::TEMailCMSInfoForm()
    : TCMSInfoForm(cmsKind(
        QStringLiteral("EMailCMSInfoForm"), QStringLiteral("Захищене повідомлення"), QStringLiteral("EMailCMSInfo")))
{
    UserI1TitleLabel->setText(QStringLiteral("Відправник:"));
}

// The e-mail variant always uses sender wording, the signed picture and heading picture 0, and
// words a missing time as a missing sending time.
void TEMailCMSInfoForm::FillFields(const SignerInfo& info, bool person)
{
    Variant v;
    v.kind = QStringLiteral("Захищене повідомлення");
    v.typePicture = 0;
    v.sender = true;
    v.headingPicture = 0;
    v.noTimeRow = QStringLiteral("Інформація про час відправки відсутня");
    v.noTimeTitle = QStringLiteral("Час відправки:");
    v.noTimeValue = QStringLiteral("Інформація відсутня");
    fill(info, person, v);
}

void ShowCMSInfo(SFennixObject*,
                 const SignerInfo* info,
                 bool option1,
                 bool option2,
                 bool option3,
                 bool single,
                 const QString& caption,
                 uintptr_t owner)
{
    // Nothing is shown when there is no record or its owner part was not filled.
    if (info == nullptr || info->Owner.Filled == 0) {
        return;
    }
    TCMSInfoForm form;
    applyShowConventions(&form, single, caption, owner);
    // The three options go to FillFields in order: signed data, encrypted, person.
    form.FillFields(*info, option1, option2, option3);
    showModal(&form);
}

void ShowEMailCMSInfo(
    SFennixObject*, const SignerInfo* info, int option, bool single, const QString& caption, uintptr_t owner)
{
    if (info == nullptr || info->Owner.Filled == 0) {
        return;
    }
    TEMailCMSInfoForm form;
    applyShowConventions(&form, single, caption, owner);
    form.FillFields(*info, option != 0);
    showModal(&form);
}

} // namespace tarvel
