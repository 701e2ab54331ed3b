/*
 * Finds a certificate and shows the search and status check in a dialog. The certificate is looked
 * up in the file store by issuer and serial or by key identifiers and owner names, then it and any
 * paired certificates are parsed, and the private key's period, the store's freshness marks, OCSP
 * and the stores are checked. Each step becomes a status row, with information rows below.
 * ShowGetOrCheckCertificate builds the dialog, passes it the context and arguments, calls RunCheck
 * and then shows it. RunCheck resets status_, the revocation counters and the OCSP flags that the
 * search, store and verdict steps share. Only Success yields Outcome::Success; every other outcome
 * shows a final report or a question.
 */
#include "GetOrCheckCertificateForm.h"

#include "../keys/Frames.h"
#include "../keys/Gui.h"
#include "../keys/SecureDialogRunner.h"
#include "../keys/ShowConventions.h"
#include "../keys/ShowRoutines.h"
#include "../keys/TextFit.h"
#include "CheckSupport.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tarvel {

using namespace check;

namespace {

// A fixed client area: the panel content spans 426 pixels, 8 from each side.
constexpr int kClientWidth = 442;
constexpr int kClientHeight = 279;
constexpr int kPanelLeft = 8;
constexpr int kPanelWidth = kClientWidth - 2 * kPanelLeft;
// Buffer size for one name part read through SplitName.
constexpr int kNamePartRoom = 130;

// The base pictures: a certificate, a key, a file store, a server, a directory and a globe.
void drawBase(QPainter& p, int kind, int size)
{
    const qreal s = size;
    p.setRenderHint(QPainter::Antialiasing);
    // The line width and every shape scale with size, so the 16- and 32-pixel pictures share one
    // drawing.
    p.setPen(QPen(QColor(0x30, 0x40, 0x60), s / 16));
    switch (kind) {
    case 0: // certificate
        p.setBrush(QColor(0xF4, 0xF0, 0xE0));
        p.drawRect(QRectF(s * 0.1, s * 0.15, s * 0.8, s * 0.6));
        p.setBrush(QColor(0xC0, 0x30, 0x30));
        p.drawEllipse(QRectF(s * 0.55, s * 0.5, s * 0.25, s * 0.25));
        break;
    case 1: // key
        p.setBrush(QColor(0xE0, 0xB0, 0x30));
        p.drawEllipse(QRectF(s * 0.1, s * 0.3, s * 0.35, s * 0.35));
        p.drawRect(QRectF(s * 0.45, s * 0.43, s * 0.45, s * 0.1));
        break;
    case 2: // file store
        p.setBrush(QColor(0xE8, 0xC8, 0x60));
        p.drawRect(QRectF(s * 0.1, s * 0.25, s * 0.8, s * 0.55));
        break;
    case 3: // OCSP server
        p.setBrush(QColor(0xB0, 0xB8, 0xC8));
        p.drawRect(QRectF(s * 0.25, s * 0.1, s * 0.5, s * 0.8));
        break;
    case 4: // LDAP directory
        p.setBrush(QColor(0x90, 0xC0, 0x90));
        p.drawRect(QRectF(s * 0.1, s * 0.1, s * 0.35, s * 0.35));
        p.drawRect(QRectF(s * 0.5, s * 0.5, s * 0.35, s * 0.35));
        break;
    default: // globe
        p.setBrush(QColor(0x60, 0x90, 0xD0));
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        break;
    }
}

// overlay 0 none, 1 warning sign, 2 red cross.
QPixmap picture(int kind, int overlay, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawBase(p, kind, size);
    const qreal s = size;
    // Both overlays sit in the lower right, over the base picture.
    if (overlay == 1) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0xF0, 0xC0, 0x00));
        const QPointF tri[3] = {{s * 0.75, s * 0.45}, {s, s}, {s * 0.5, s}};
        p.drawPolygon(tri, 3);
    } else if (overlay == 2) {
        p.setPen(QPen(QColor(0xD0, 0x10, 0x10), s / 8));
        p.drawLine(QPointF(s * 0.55, s * 0.55), QPointF(s * 0.95, s * 0.95));
        p.drawLine(QPointF(s * 0.95, s * 0.55), QPointF(s * 0.55, s * 0.95));
    }
    return pm;
}

QString commonNameOf(SFennixObject* f, const char* name)
{
    char cn[kNamePartRoom] = {};
    f->ops->SplitName(f, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, cn, nullptr, nullptr, nullptr);
    // The buffer is terminated at its end whatever SplitName wrote.
    cn[kNamePartRoom - 1] = 0;
    return fromNarrow(cn);
}

SYSTEMTIME utcNow()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(now.date().year());
    t.wMonth = static_cast<uint16_t>(now.date().month());
    t.wDay = static_cast<uint16_t>(now.date().day());
    // Qt numbers Monday 1 to Sunday 7, and SYSTEMTIME counts from Sunday as 0, so Sunday's 7 % 7
    // becomes 0; milliseconds stay 0.
    t.wDayOfWeek = static_cast<uint16_t>(now.date().dayOfWeek() % 7);
    t.wHour = static_cast<uint16_t>(now.time().hour());
    t.wMinute = static_cast<uint16_t>(now.time().minute());
    t.wSecond = static_cast<uint16_t>(now.time().second());
    return t;
}

// The owner name in the model's normalised text form (through a name object); false on any failure.
bool normaliseOwnerName(SFennixObject* f, const char* text, std::string& out)
{
    FnxInterface* model = f->ops->GetFennix(f);
    if (model == nullptr || text == nullptr) {
        return false;
    }
    void* made = nullptr;
    if (model->ops->CreateObject(model, FNX_CLASS_NAME, FNX_IID_NAME, &made) != FNX_OK || made == nullptr) {
        return false;
    }
    auto* name = static_cast<FnxName*>(made);
    // The text is turned into wide units, set into a name object and read back in the object's
    // form; the name object is released before the result is checked.
    std::vector<uint16_t> wide(FNX_NAME_TEXT_UNITS, 0);
    int32_t length = FNX_NAME_TEXT_UNITS;
    bool ok = model->ops->TextToWide(model, text, wide.data(), &length) == FNX_OK
              && name->ops->SetName(name, wide.data()) == FNX_OK;
    if (ok) {
        std::fill(wide.begin(), wide.end(), uint16_t{0});
        length = FNX_NAME_TEXT_UNITS;
        // The length must leave room for the terminator written below.
        ok = name->ops->GetName(name, wide.data(), &length) == FNX_OK && length >= 0 && length < FNX_NAME_TEXT_UNITS;
    }
    name->ops->Release(name);
    if (!ok) {
        return false;
    }
    wide[static_cast<size_t>(length)] = 0;
    return nameText(f, wide.data(), out);
}

} // namespace

// Indexed by the image number ShowResult takes: 0 plain, 1 warning, 2 cross.
QList<QPixmap> checkResultImages()
{
    return {picture(0, 0, 32), picture(0, 1, 32), picture(0, 2, 32)};
}

QList<QPixmap> checkMessageImages()
{
    // ReportStatus image numbers index this list. Entries 0 to 3 are the certificate and key
    // pictures, then each of kinds 2 to 5 takes three slots (plain, warning, cross), so kind k
    // with overlay o sits at 4 + 3·(k−2) + o; the file-store images 4, 5 and 6 come from k = 2.
    QList<QPixmap> list{picture(0, 0, 16), picture(0, 2, 16), picture(1, 0, 16), picture(1, 2, 16)};
    for (int kind = 2; kind <= 5; ++kind) {
        for (int overlay = 0; overlay < 3; ++overlay) {
            list.push_back(picture(kind, overlay, 16));
        }
    }
    return list;
}

TGetOrCheckCertificateForm::ProxyPrompt& TGetOrCheckCertificateForm::proxyPrompt()
{
    // Held in a function-local static and returned by non-const reference, so callers can assign a
    // different prompt; the default shows the secure proxy authentication dialog.
    static ProxyPrompt prompt = [](QString* user, QString* password, uintptr_t owner) {
        return ShowSecureProxyAuth(user, password, false, QString(), owner);
    };
    return prompt;
}

TGetOrCheckCertificateForm::TGetOrCheckCertificateForm()
    : resultImages_(checkResultImages())
    , messageImages_(checkMessageImages())
    , informationImages_{picture(0, 0, 16)}
{
    setWindowTitle(u("Пошук та визначення статусу сертифіката"));
    setDialogFrame(this, true);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    setFont(font);
    // All geometry is absolute; LayoutReport later stacks the panels to fit the rows actually
    // filled and fixes the window size.
    resize(kClientWidth, kClientHeight);

    // The result icon is a one-item icon list that cannot take selection or focus.
    ResultListView = new QListWidget(this);
    ResultListView->setObjectName(QStringLiteral("ResultListView"));
    ResultListView->setGeometry(kPanelLeft, 8, 44, 44);
    ResultListView->setFrameShape(QFrame::NoFrame);
    ResultListView->setIconSize(QSize(32, 32));
    ResultListView->setViewMode(QListView::IconMode);
    ResultListView->setSelectionMode(QAbstractItemView::NoSelection);
    ResultListView->setFocusPolicy(Qt::NoFocus);
    ResultListView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ResultListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    ResultLabel = new QLabel(u("Сертифікат чинний"), this);
    ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
    QFont bold = font;
    bold.setBold(true);
    bold.setPointSize(10);
    ResultLabel->setFont(bold);
    ResultLabel->move(60, 22);

    ViewCertificateImageLinkFrame = new TImageLinkFrame(this);
    ViewCertificateImageLinkFrame->Label->setText(u("Сертифікат..."));
    ViewCertificateImageLinkFrame->Image->setPixmap(picture(0, 0, 16));
    ViewCertificateImageLinkFrame->setGeometry(60, 50, 140, 20);
    ViewCertificateImageLinkFrame->fitLabel();
    ViewCertificateImageLinkFrame->Label->installEventFilter(this);

    QFont boldSmall = font;
    boldSmall.setBold(true);
    // Builds one titled panel of kRows rows of 20 pixels each; the second panel starts below the
    // first at its full height, though LayoutReport moves both.
    auto panel = [&](QLabel*& label, const char* text, QFrame*& base, QFrame*& inner, auto& items, int top) {
        base = new QFrame(this);
        base->setGeometry(0, top, kClientWidth, 20 + kRows * 20);
        label = new QLabel(u(text), base);
        label->setFont(boldSmall);
        label->setGeometry(kPanelLeft, 0, kPanelWidth, 16);
        growToText(label);
        inner = new QFrame(base);
        inner->setGeometry(kPanelLeft, 18, kPanelWidth, kRows * 20);
        for (int i = 0; i < kRows; ++i) {
            auto* row = new TReportItemFrame(inner);
            row->setGeometry(0, i * 20, kPanelWidth, 20);
            items[static_cast<size_t>(i)] = row;
        }
    };
    panel(StatusLabel, "Результати пошуку та визначення статусу:", StatusBasePanel, StatusPanel, StatusItems, 76);
    panel(InformationLabel,
          "Інформація про сертифікат:",
          InformationBasePanel,
          InformationPanel,
          InformationItems,
          76 + 20 + kRows * 20);

    BottomPanel = new QFrame(this);
    OKYesButton = new QPushButton(u("ОК"), BottomPanel);
    OKYesButton->setDefault(true);
    CloseNoButton = new QPushButton(u("Відміна"), BottomPanel);
    auto* buttons = new QHBoxLayout(BottomPanel);
    buttons->addStretch();
    buttons->addWidget(OKYesButton);
    buttons->addWidget(CloseNoButton);
    // done(1) is the accept code ShowGetOrCheckCertificate tests; the other button ends with 2.
    connect(OKYesButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(CloseNoButton, &QPushButton::clicked, this, [this] { done(2); });
    // Clearing also sets the rows' left column widths.
    ClearStatusRows();
    ClearInformationRows();
}

void TGetOrCheckCertificateForm::SetArguments(FnxCertificate** certificate,
                                              const char* issuer,
                                              const uint8_t* serial,
                                              int ocspOption,
                                              bool paired,
                                              const char* const* ownerNames,
                                              const uint8_t* const* keyIds,
                                              const SYSTEMTIME* checkTime,
                                              bool reportOnly,
                                              bool checkKeyPeriod)
{
    // The owner-name and key-id arrays are read as three entries each when given, and only their
    // pointers are kept, so the caller's strings and ids must live through RunCheck; the serial is
    // copied as 20 bytes and the issuer as a string.
    certificate_ = certificate;
    haveIssuer_ = issuer != nullptr;
    issuer_ = issuer != nullptr ? issuer : "";
    haveSerial_ = serial != nullptr;
    if (serial != nullptr) {
        std::memcpy(serial_.data(), serial, serial_.size());
    }
    ocspOption_ = ocspOption;
    paired_ = paired;
    haveOwnerNames_ = ownerNames != nullptr;
    haveKeyIds_ = keyIds != nullptr;
    for (size_t i = 0; i < 3; ++i) {
        ownerNames_[i] = ownerNames != nullptr ? ownerNames[i] : nullptr;
        keyIds_[i] = keyIds != nullptr ? keyIds[i] : nullptr;
    }
    // The check time is copied, so the caller's SYSTEMTIME need not outlive this call; null means
    // RunCheck uses the current time.
    callerTime_ = checkTime;
    if (checkTime != nullptr) {
        callerTimeCopy_ = *checkTime;
        callerTime_ = &callerTimeCopy_;
    }
    reportOnly_ = reportOnly;
    checkKeyPeriod_ = checkKeyPeriod;
    // Paired mode switches the title and the link to the plural.
    if (paired) {
        setWindowTitle(u("Пошук та визначення статусу сертифікатів"));
        ViewCertificateImageLinkFrame->Label->setText(u("Сертифікати..."));
        ViewCertificateImageLinkFrame->fitLabel();
    }
}

QString TGetOrCheckCertificateForm::plural(const char* many, const char* one) const
{
    // Picks the plural text in paired mode.
    return u(paired_ ? many : one);
}

void TGetOrCheckCertificateForm::ShowResult(const QString& text, int image)
{
    ResultListView->clear();
    resultImage_ = image;
    auto* item = new QListWidgetItem(QIcon(resultImages_.value(image)), QString());
    ResultListView->addItem(item);
    ResultLabel->setText(text);
    ResultLabel->setWordWrap(false);
    ResultLabel->adjustSize();
    // room is the width from the text's left edge at 60 to the panels' right edge: 0 + 8 + 426 −
    // 60 = 374 while the status panel sits at x 0. A wider text wraps to that width with at least
    // the icon's 44-pixel height; a shorter one goes back to its one-line place.
    const int room = StatusBasePanel->x() + kPanelLeft + kPanelWidth - 60;
    if (ResultLabel->width() > room) {
        ResultLabel->setWordWrap(true);
        ResultLabel->setGeometry(60, ResultListView->y(), room, qMax(44, ResultLabel->heightForWidth(room)));
    } else {
        ResultLabel->move(60, 22);
    }
    // The link stands under the result line, however many lines the running font gives it.
    ViewCertificateImageLinkFrame->move(60, qMax(50, ResultLabel->geometry().bottom() + 1));
}

QString TGetOrCheckCertificateForm::ResultText() const
{
    return ResultLabel->text();
}

bool TGetOrCheckCertificateForm::Asks() const
{
    // True only after Question or Verdict turned the buttons into Так and Ні.
    return !OKYesButton->isHidden() && CloseNoButton->text() == u("Ні");
}

void TGetOrCheckCertificateForm::ReportStatus(int mode, const QString& text, const QString& detail, int image)
{
    // Mode 0 appends a row with left text; mode 3 replaces the last row, or appends when there is
    // none; mode 1 sets the last row's right text, joining a non-empty detail with ". "; any other
    // mode only changes the last row's image. Rows past kRows are dropped silently, and modes
    // other than 0 and 3 do nothing when no row exists.
    auto add = [&] {
        if (statusCount_ >= kRows) {
            return;
        }
        Row& row = statusRows_[static_cast<size_t>(statusCount_)];
        row = Row{text, QString(), image};
        StatusItems[static_cast<size_t>(statusCount_)]->SetItem(text, QString(), &messageImages_, image);
        ++statusCount_;
    };
    if (mode == 0) {
        add();
        return;
    }
    if (mode == 3) {
        if (statusCount_ > 0) {
            --statusCount_;
            StatusItems[static_cast<size_t>(statusCount_)]->Clear();
            statusRows_[static_cast<size_t>(statusCount_)] = Row{};
        }
        add();
        return;
    }
    if (statusCount_ == 0) {
        return;
    }
    Row& row = statusRows_[static_cast<size_t>(statusCount_ - 1)];
    TReportItemFrame* item = StatusItems[static_cast<size_t>(statusCount_ - 1)];
    row.image = image;
    if (mode == 1) {
        row.right = detail.isEmpty() ? text : text + u(". ") + detail;
        item->SetItem(QString(), row.right, &messageImages_, image);
    } else {
        item->SetItem(QString(), QString(), &messageImages_, image);
    }
}

void TGetOrCheckCertificateForm::AddInformation(const QString& label, const QString& value)
{
    // Rows past kRows are dropped; every information row uses the single plain certificate
    // picture.
    if (informationCount_ >= kRows) {
        return;
    }
    informationRows_[static_cast<size_t>(informationCount_)] = Row{label, value, 0};
    InformationItems[static_cast<size_t>(informationCount_)]->SetItem(label, value, &informationImages_, 0);
    ++informationCount_;
}

void TGetOrCheckCertificateForm::ClearStatusRows()
{
    for (TReportItemFrame* row : StatusItems) {
        row->Clear();
        // Status rows split their width in half, giving 213 pixels to the left text.
        row->SetLeftWidth(kPanelWidth / 2);
    }
    statusRows_.fill(Row{});
    statusCount_ = 0;
}

void TGetOrCheckCertificateForm::ClearInformationRows()
{
    for (TReportItemFrame* row : InformationItems) {
        row->Clear();
        // Information labels take a third of the width, 142 pixels.
        row->SetLeftWidth(kPanelWidth / 3);
    }
    informationRows_.fill(Row{});
    informationCount_ = 0;
}

QString TGetOrCheckCertificateForm::DescribeBySerial(const uint16_t* issuerName, const uint8_t* serial)
{
    SFennixObject* f = ctx_->fennix;
    std::string issuer;
    nameText(f, issuerName, issuer);
    char text[SFNX_SERIAL_TEXT_SIZE] = {};
    f->ops->SerialToText(f, serial, 0, text);
    text[SFNX_SERIAL_TEXT_SIZE - 1] = 0;
    const std::string s = text;
    const QString cn = commonNameOf(f, issuer.c_str());
    // A 40-character serial text is split after 24 characters with a space, giving parts of 24 and
    // 16; any other length stays whole.
    if (s.size() == 40) {
        return u("ЦСК: %1, РН: %2 %3")
            .arg(cn, QString::fromStdString(s.substr(0, 24)), QString::fromStdString(s.substr(24)));
    }
    return u("ЦСК: %1, РН: %2").arg(cn, QString::fromStdString(s));
}

QString TGetOrCheckCertificateForm::DescribeByKeyId(const uint16_t* issuerName, const uint8_t* keyId)
{
    SFennixObject* f = ctx_->fennix;
    std::string issuer;
    nameText(f, issuerName, issuer);
    char text[SFNX_KEY_ID_TEXT_SIZE] = {};
    // Key ids are converted in form 1, as in Search's information rows, and the buffer is
    // terminated at its end.
    f->ops->KeyIdToText(f, keyId, 1, text);
    text[SFNX_KEY_ID_TEXT_SIZE - 1] = 0;
    return u("ЦСК: %1, ід. відкр. ключа ЦСК: %2").arg(commonNameOf(f, issuer.c_str()), fromNarrow(text));
}

void TGetOrCheckCertificateForm::ShowLink()
{
    // The link is shown only when a certificate is at hand.
    ViewCertificateImageLinkFrame->setVisible(certificate_ != nullptr && *certificate_ != nullptr);
}

// A failure shows the cross, records the status code and leaves the buttons as they were.
TGetOrCheckCertificateForm::Outcome TGetOrCheckCertificateForm::Fail(const QString& result, int status)
{
    ShowResult(result, 2);
    ShowLink();
    status_ = status;
    return Outcome::Failure;
}

TGetOrCheckCertificateForm::Outcome TGetOrCheckCertificateForm::Success()
{
    // The loaded data is saved before the success text; this is the only path that returns
    // Outcome::Success.
    SaveLoaded();
    ShowLink();
    ShowResult(plural("Сертифікати знайдено та перевірено", "Сертифікат знайдено та перевірено"), 0);
    return Outcome::Success;
}

TGetOrCheckCertificateForm::Outcome TGetOrCheckCertificateForm::Question(int status)
{
    // The question turns the buttons into Так and Ні and still counts as a failure; the user's
    // answer comes from exec.
    OKYesButton->setText(u("Так"));
    OKYesButton->show();
    CloseNoButton->setText(u("Ні"));
    ShowResult(plural("Статус сертифікатів можливо визначений не вірно. Використати їх?",
                      "Статус сертифіката можливо визначений не вірно. Використати його?"),
               1);
    ShowLink();
    status_ = status;
    return Outcome::Failure;
}

TGetOrCheckCertificateForm::Outcome TGetOrCheckCertificateForm::Verdict()
{
    ShowLink();
    // A CRL hit decides the text over an OCSP hit, while the status code prefers OCSP, so both
    // together give the CRL text with 83. Without a revocation the code is 81 after an OCSP
    // failure and 50 otherwise. In report-only mode the result is final; otherwise it becomes a
    // question.
    const bool revoked = revokedByOCSP_ != 0 || revokedByCRL_ != 0;
    if (reportOnly_) {
        if (revoked) {
            QString text =
                plural("Сертифікати не чинні (за протоколом OCSP)", "Сертифікат не чинний (за протоколом OCSP)");
            if (revokedByCRL_ != 0) {
                text = plural("Сертифікати не чинні (знайдені у СВС)", "Сертифікат не чинний (знайдений у СВС)");
            }
            ShowResult(text, 2);
            status_ = revokedByOCSP_ != 0 ? 83 : 53;
        } else {
            ShowResult(plural("Сертифікати не чинні або їх статуси не визначені",
                              "Сертифікат не чинний або його статус не визначений"),
                       2);
            status_ = ocspFailed_ ? 81 : 50;
        }
        return Outcome::Failure;
    }
    OKYesButton->setText(u("Так"));
    OKYesButton->show();
    CloseNoButton->setText(u("Ні"));
    if (revoked) {
        QString text = plural("Сертифікати не чинні (за протоколом OCSP). Використати їх?",
                              "Сертифікат не чинний (за протоколом OCSP). Використати його?");
        if (revokedByCRL_ != 0) {
            text = plural("Сертифікати не чинні (знайдені у СВС). Використати їх?",
                          "Сертифікат не чинний (знайдений у СВС). Використати його?");
        }
        ShowResult(text, 1);
        status_ = revokedByOCSP_ != 0 ? 83 : 53;
    } else {
        ShowResult(plural("Сертифікати можливо не чинні або їх статус не визначений. Використати їх?",
                          "Сертифікат можливо не чинний або його статус не визначений. Використати його?"),
                   1);
        status_ = ocspFailed_ ? 81 : 50;
    }
    return Outcome::Failure;
}

bool TGetOrCheckCertificateForm::IsFresh(FnxCertificate* certificate)
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[20] = {};
    uint8_t aki[32] = {};
    StoreHandle entry = nullptr;
    // A certificate whose issuer and serial cannot be read, or that the store does not hold,
    // counts as not fresh.
    if (f->ops->GetCertificateIssuerAndSerial(f, certificate, issuer, serial, aki) != 1
        || certs->ops->FindByIssuerAndSerial(certs, issuer, serial, &entry) != FSTORE_OK) {
        return false;
    }
    return certs->ops->IsStatusFresh(certs, entry) != 0;
}

void TGetOrCheckCertificateForm::ClearMark(FnxCertificate* certificate)
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[20] = {};
    uint8_t aki[32] = {};
    StoreHandle entry = nullptr;
    // Clears the store's checked mark; a null certificate, or one the store does not hold, is
    // skipped.
    if (certificate != nullptr && f->ops->GetCertificateIssuerAndSerial(f, certificate, issuer, serial, aki) == 1
        && certs->ops->FindByIssuerAndSerial(certs, issuer, serial, &entry) == FSTORE_OK) {
        certs->ops->SetStatusChecked(certs, entry, 0);
    }
}

void TGetOrCheckCertificateForm::ClearMarks()
{
    if (ctx_ == nullptr || certificate_ == nullptr || *certificate_ == nullptr || ctx_->certificateStore == nullptr) {
        return;
    }
    FnxCertificate* c = *certificate_;
    ClearMark(c);
    // In paired mode the key-agreement and RSA certificates lose their marks too.
    if (paired_) {
        ClearMark(c->ops->GetKeyAgreementCertificate(c));
        ClearMark(c->ops->GetRSACertificate(c));
    }
}

bool TGetOrCheckCertificateForm::SearchByIdentifiers()
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    const QString notFound = u("Сертифікат не знайдено");
    auto drop = [&](const QString& text, int image) {
        release(*certificate_);
        ReportStatus(1, text, QString(), image);
        return false;
    };
    bool any = false;
    // Walks up to three slots while a slot has a key id or an owner name. The first certificate
    // found becomes *certificate_, and later ones are attached to it as key-agreement (key type 1)
    // or RSA (key type 2) certificates. Any failure releases what was gathered and marks the last
    // status row.
    for (size_t i = 0; i < 3 && (keyIds_[i] != nullptr || ownerNames_[i] != nullptr); ++i) {
        std::string subject;
        if (ownerNames_[i] != nullptr && !normaliseOwnerName(f, ownerNames_[i], subject)) {
            return drop(notFound, 5);
        }
        StoreHandle entry = nullptr;
        if (certs->ops->FindBySubjectOrKeyId(
                certs, ownerNames_[i] != nullptr ? subject.c_str() : nullptr, keyIds_[i], &entry, nullptr)
            != FSTORE_OK) {
            return drop(notFound, 5);
        }
        FnxCertificate* found = nullptr;
        int32_t keyType = 0, dual = 0;
        if (certs->ops->GetCertificate(certs, entry, &found) != FSTORE_OK || found == nullptr
            || found->ops->GetPublicKeyType(found, &keyType) != FNX_OK
            || f->ops->IsDualUseCertificate(f, found, &dual) != 1) {
            release(found);
            return drop(u("Виникла помилка при розборі знайденого сертифіката"), 6);
        }
        if (!any) {
            *certificate_ = found;
            any = true;
            // A dual-use certificate of key type 1 covers the next slot as well: a dual-use first
            // find makes i 1, the loop step makes it 2, and slot 1 is never searched.
            if (keyType == 1 && dual != 0) {
                ++i;
            }
            continue;
        }
        FnxCertificate* first = *certificate_;
        // Any other key type fails the attach.
        const int32_t attached = keyType == 1   ? first->ops->SetKeyAgreementCertificate(first, found)
                                 : keyType == 2 ? first->ops->SetRSACertificate(first, found)
                                                : FNX_E_FAIL;
        // The local reference is released whether or not the attach succeeded.
        release(found);
        if (attached != FNX_OK) {
            return drop(u("Виникла помилка при розборі знайденого сертифіката"), 6);
        }
    }
    // When no slot could be walked, false comes back with no row beyond the search row.
    if (!any) {
        return false;
    }
    ReportStatus(1, plural("Сертифікати знайдено", "Сертифікат знайдено"), QString(), 4);
    return true;
}

// The search of step 5: true when a certificate is at hand for the check; goVerdict when OCSP found it revoked.
bool TGetOrCheckCertificateForm::Search(bool& goVerdict)
{
    SFennixObject* f = ctx_->fennix;
    FSCertificatesObject* certs = ctx_->certificateStore;
    ShowResult(plural("Пошук сертифікатів", "Пошук сертифіката"), 0);
    ClearInformationRows();
    // The issuer search needs both issuer and serial; otherwise the identifier search runs, and it
    // forces report-only mode and key-period checking, so its outcome is never a question.
    const bool byIssuer = haveIssuer_ && haveSerial_;
    if (byIssuer) {
        AddInformation(u("ЦСК"), commonNameOf(f, issuer_.c_str()));
        char text[SFNX_SERIAL_TEXT_SIZE] = {};
        f->ops->SerialToText(f, serial_.data(), 0, text);
        text[SFNX_SERIAL_TEXT_SIZE - 1] = 0;
        AddInformation(u("РН"), fromNarrow(text));
    } else {
        // Only key ids in slots 0 and 2 are listed, stopping at the first null among them.
        for (size_t i = 0; i < 3 && keyIds_[i] != nullptr; i += 2) {
            char text[SFNX_KEY_ID_TEXT_SIZE] = {};
            f->ops->KeyIdToText(f, keyIds_[i], 1, text);
            text[SFNX_KEY_ID_TEXT_SIZE - 1] = 0;
            AddInformation(u("Ід. відкр. ключа"), fromNarrow(text));
        }
        if (haveOwnerNames_ && ownerNames_[0] != nullptr) {
            AddInformation(u("Власник ключа"), commonNameOf(f, ownerNames_[0]));
        }
        reportOnly_ = true;
        checkKeyPeriod_ = true;
    }
    ReportStatus(
        0, plural("Пошук сертифікатів у файловому сховищі", "Пошук сертифіката у файловому сховищі"), QString(), 4);
    if (!byIssuer) {
        return SearchByIdentifiers();
    }
    StoreHandle entry = nullptr;
    // When the store lacks it, a directory lookup is tried and then OCSP. An OCSP revocation sends
    // the caller straight to the verdict; otherwise the OCSP result counts as confirmed, and the
    // search succeeds only if a certificate was obtained.
    if (certs->ops->FindByIssuerAndSerial(certs, issuer_.c_str(), serial_.data(), &entry) != FSTORE_OK) {
        ReportStatus(1, u("Сертифікат не знайдено"), QString(), 5);
        if (LookupInLDAP()) {
            return true;
        }
        if (!CheckByOCSP()) {
            return false;
        }
        if (revokedByOCSP_ != 0) {
            goVerdict = true;
            return true;
        }
        ocspConfirmed_ = true;
        return *certificate_ != nullptr;
    }
    // On a failed read the output is reset to null before the row is marked.
    if (certs->ops->GetCertificate(certs, entry, certificate_) != FSTORE_OK || *certificate_ == nullptr) {
        *certificate_ = nullptr;
        ReportStatus(1, u("Виникла помилка при розборі знайденого сертифіката"), QString(), 6);
        return false;
    }
    ReportStatus(1, u("Сертифікат знайдено"), QString(), 4);
    return true;
}

bool TGetOrCheckCertificateForm::ReadSettings()
{
    CASettingsObject* settings = ctx_->settingsObject;
    // Fills store_ from the settings; fails when the settings or the model is absent.
    return settings != nullptr && ctx_->fennix != nullptr && settings->ops->GetFileStore(settings, &store_) == 1;
}

bool TGetOrCheckCertificateForm::RunCheck()
{
    // Every run starts from cleared state, rows and buttons, so the dialog can run again; the
    // result is true only on Success.
    status_ = 0;
    revokedByCRL_ = revokedByOCSP_ = 0;
    ocspConfirmed_ = ocspFailed_ = false;
    loaded_.clear();
    ClearStatusRows();
    ClearInformationRows();
    OKYesButton->hide();
    OKYesButton->setText(u("ОК"));
    CloseNoButton->setText(u("Закрити"));
    StatusLabel->setText(u("Результати пошуку та визначення статусу:"));

    // The settings and the store. Either missing is the provider's store failure, never a usable certificate.
    constexpr int kStoreFailure = 49;
    auto impossible = [&](const char* text) {
        ShowResult(plural("Пошук чи визначення статусу сертифікатів не можливі",
                          "Пошук чи визначення статусу сертифіката не можливі"),
                   2);
        ReportStatus(0,
                     plural("Пошук чи визначення статусу сертифікатів", "Пошук чи визначення статусу сертифіката"),
                     QString(),
                     4);
        ReportStatus(1, u(text), QString(), 6);
        status_ = kStoreFailure;
        return false;
    };
    CASettingsObject* settings = ctx_->settingsObject;
    if (!ReadSettings()) {
        return impossible("Виникла помилка при зчитуванні параметрів файлового сховища з системного реєстру");
    }
    FSCertificatesObject* certs = ctx_->certificateStore;
    if (certs == nullptr || certs->ops->IsOpen(certs) == 0) {
        return impossible("Сертифікати не зчитані з файлового сховища");
    }
    now_ = utcNow();
    // The check time is the caller's when given, else the current UTC time.
    checkTime_ = callerTime_ != nullptr ? *callerTime_ : now_;

    // Only a missing certificate is searched for; a failed search ends with status 51.
    if (*certificate_ == nullptr) {
        bool goVerdict = false;
        if (!Search(goVerdict)) {
            ShowResult(u("Сертифікат не знайдено"), 2);
            ShowLink();
            status_ = 51;
            return false;
        }
        // A revocation found by OCSP during the search skips parsing.
        if (goVerdict) {
            return Verdict() == Outcome::Success;
        }
    }

    // Parse.
    SFennixObject* f = ctx_->fennix;
    FnxCertificate* c = *certificate_;
    ShowResult(plural("Перевірка та визначення статусу сертифікатів", "Перевірка та визначення статусу сертифіката"),
               0);
    const QString damaged = u("Сертифікат пошкоджений чи має невірний формат");
    int32_t keyType = 0;
    char subject[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t keyId[32] = {};
    int32_t reserved = 0;
    char address[SFNX_ADDRESS_SIZE] = {}, phone[SFNX_PHONE_SIZE] = {}, dns[SFNX_DNS_SIZE] = {};
    char email[SFNX_EMAIL_SIZE] = {}, upn[SFNX_URL_SIZE] = {};
    char codes[7][SFNX_CODE_SIZE] = {};
    // Parsing reads the key type and subject details, then the issuer and serial, the paired
    // certificates' serials and the key usage; any failure ends with status 50 and the matching
    // damaged text.
    if (c->ops->GetPublicKeyType(c, &keyType) != FNX_OK
        || f->ops->GetCertificateSubjectInfo(f,
                                             c,
                                             subject,
                                             keyId,
                                             &reserved,
                                             nullptr,
                                             address,
                                             phone,
                                             dns,
                                             email,
                                             codes[0],
                                             codes[1],
                                             codes[2],
                                             codes[3],
                                             codes[4],
                                             codes[5],
                                             codes[6],
                                             upn)
               != 1) {
        return Fail(damaged, 50) == Outcome::Success;
    }
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    uint8_t serial[20] = {};
    uint8_t aki[32] = {};
    if (f->ops->GetCertificateIssuerAndSerial(f, c, issuer, serial, aki) != 1) {
        return Fail(damaged, 50) == Outcome::Success;
    }
    FnxCertificate* agreement = paired_ ? c->ops->GetKeyAgreementCertificate(c) : nullptr;
    FnxCertificate* rsa = paired_ ? c->ops->GetRSACertificate(c) : nullptr;
    uint8_t agreementSerial[20] = {}, rsaSerial[20] = {};
    {
        char otherIssuer[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t otherAki[32] = {};
        if (agreement != nullptr
            && f->ops->GetCertificateIssuerAndSerial(f, agreement, otherIssuer, agreementSerial, otherAki) != 1) {
            return Fail(u("Сертифікат відкр. ключа прот. розподілу пошкоджений чи має невірний формат"), 50)
                   == Outcome::Success;
        }
        if (rsa != nullptr && f->ops->GetCertificateIssuerAndSerial(f, rsa, otherIssuer, rsaSerial, otherAki) != 1) {
            return Fail(u("Сертифікат відкр. ключа RSA пошкоджений чи має невірний формат"), 50) == Outcome::Success;
        }
    }
    int32_t usage = 0;
    if (f->ops->GetCertificateKeyUsage(f, c, &usage) != 1) {
        return Fail(damaged, 50) == Outcome::Success;
    }

    // Information rows.
    ClearInformationRows();
    // The search's information rows are replaced by those of the parsed certificate.
    auto serialText = [&](const uint8_t* s) {
        char text[SFNX_SERIAL_TEXT_SIZE] = {};
        f->ops->SerialToText(f, s, 0, text);
        text[SFNX_SERIAL_TEXT_SIZE - 1] = 0;
        return fromNarrow(text);
    };
    AddInformation(u("Власник"), commonNameOf(f, subject));
    AddInformation(u("ЦСК"), commonNameOf(f, issuer));
    const char* serialLabel = "РН сертифіката";
    // The serial's label follows the key type and the usage bits as tested; any other case keeps
    // the plain label.
    if (keyType == 1 && (usage & 0x01) != 0) {
        serialLabel = "РН сертифіката відкр. ключа ЕЦП";
    } else if (keyType == 1 && (usage & 0x10) != 0) {
        serialLabel = "РН сертифіката відкр. ключа прот. розподілу";
    } else if (keyType == 2) {
        serialLabel = "РН сертифіката відкр. ключа RSA";
    }
    AddInformation(u(serialLabel), serialText(serial));
    if (agreement != nullptr) {
        AddInformation(u("РН сертифіката відкр. ключа прот. розподілу"), serialText(agreementSerial));
    }
    if (rsa != nullptr) {
        AddInformation(u("РН сертифіката відкр. ключа RSA"), serialText(rsaSerial));
    }

    // The private key's period.
    if (checkKeyPeriod_) {
        struct Key
        {
            FnxCertificate* c;
            const char* damaged;
            const char* expired;
        };

        // Each present certificate is checked in order: a read failure ends with 50, an expired
        // private key with 52, and the first failure wins.
        const Key keys[] = {
            {c, "Сертифікат пошкоджений чи має невірний формат", "Особистий ключ відповідний до сертифіката не діючий"},
            {agreement,
             "Сертифікат відкр. ключа прот. розподілу пошкоджений чи має невірний формат",
             "Особистий ключ відповідний до сертифіката відкр. ключа прот. розподілу не діючий"},
            {rsa,
             "Сертифікат відкр. ключа RSA пошкоджений чи має невірний формат",
             "Особистий ключ відповідний до сертифіката відкр. ключа RSA не діючий"}};
        for (const Key& k : keys) {
            if (k.c == nullptr) {
                continue;
            }
            int32_t expired = 0;
            if (f->ops->IsPrivateKeyExpired(f, k.c, &expired) != 1) {
                return Fail(u(k.damaged), 50) == Outcome::Success;
            }
            if (expired != 0) {
                return Fail(u(k.expired), 52) == Outcome::Success;
            }
        }
    }

    // Marks still fresh end the check.
    const QString storeRow =
        plural("Перевірка сертифікатів у файловому сховищі", "Перевірка сертифіката у файловому сховищі");
    auto freshInStore = [&](FnxCertificate* x) {
        char xi[SFNX_NAME_TEXT_SIZE] = {};
        uint8_t xs[20] = {}, xa[32] = {};
        StoreHandle entry = nullptr;
        if (f->ops->GetCertificateIssuerAndSerial(f, x, xi, xs, xa) != 1
            || certs->ops->FindByIssuerAndSerial(certs, xi, xs, &entry) != FSTORE_OK) {
            return true; // a paired certificate the store does not hold does not count against the mark
        }
        return certs->ops->IsStatusFresh(certs, entry) != 0;
    };
    // When every present certificate is fresh, the check succeeds without OCSP or store lookups;
    // the main certificate itself must be held by the store.
    if (IsFresh(c) && (agreement == nullptr || freshInStore(agreement)) && (rsa == nullptr || freshInStore(rsa))) {
        ReportStatus(0, storeRow, QString(), 4);
        ReportStatus(
            1, plural("Сертифікати чинні (вже перевірялись)", "Сертифікат чинний (вже перевірявся)"), QString(), 4);
        return Success() == Outcome::Success;
    }

    // Status: OCSP first when so configured, then the stores, then OCSP as the fall-back.
    OCSPSettings ocsp{};
    // OCSP runs first only when configured to and not already confirmed by the search. A
    // revocation goes to the verdict; a failure is remembered in ocspFailed_ and the store check
    // still runs.
    if (!ocspConfirmed_ && settings->ops->GetOCSP(settings, &ocsp) == 1 && ocsp.Use != 0 && ocsp.BeforeFStore != 0) {
        if (CheckByOCSP()) {
            if (revokedByOCSP_ != 0) {
                return Verdict() == Outcome::Success;
            }
            ocspConfirmed_ = true;
        } else {
            ocspFailed_ = true;
        }
    }
    ReportStatus(0, storeRow, QString(), 4);
    revokedByCRL_ = 0;
    // leafLevel_ is 0 after an OCSP confirmation and 1 otherwise.
    leafLevel_ = ocspConfirmed_ ? 0 : 1;
    if (CheckInStore(c, true, &checkTime_)) {
        // A passing store check after an OCSP failure becomes a question rather than a success.
        if (ocspFailed_) {
            return Question(revokedByOCSP_ != 0 ? 83 : 81) == Outcome::Success;
        }
        return Success() == Outcome::Success;
    }
    // A failing store check after an OCSP confirmation becomes a question with 53 when a CRL
    // revoked the certificate, else 50.
    if (ocspConfirmed_) {
        return Question(revokedByCRL_ != 0 ? 53 : 50) == Outcome::Success;
    }
    // OCSP is tried as a fall-back only when it has not already failed; a clean answer is a
    // success and anything else goes to the verdict.
    if (!ocspFailed_) {
        if (CheckByOCSP() && revokedByOCSP_ == 0) {
            return Success() == Outcome::Success;
        }
    }
    return Verdict() == Outcome::Success;
}

void TGetOrCheckCertificateForm::LayoutReport()
{
    // Rows past the filled count are set to height 0 and the rest stack from the top; a panel with
    // no rows collapses entirely, so the window fits the report. Three status rows of 20 give an
    // inner height of 60 and a panel height of 18 + 60 + 2 = 80.
    auto layout = [](QFrame* base, QFrame* inner, auto& items, int count) {
        int height = 0;
        for (int i = 0; i < kRows; ++i) {
            TReportItemFrame* row = items[static_cast<size_t>(i)];
            if (i >= count) {
                row->setFixedHeight(0);
            }
            row->move(0, height);
            height += row->height();
        }
        inner->setFixedHeight(height);
        base->setFixedHeight(count == 0 ? 0 : inner->y() + height + 2);
    };
    layout(StatusBasePanel, StatusPanel, StatusItems, statusCount_);
    layout(InformationBasePanel, InformationPanel, InformationItems, informationCount_);
    // The panels start at 76 or 7 pixels below the link, whichever is lower.
    const int top = qMax(76, ViewCertificateImageLinkFrame->geometry().bottom() + 7);
    StatusBasePanel->move(0, top);
    InformationBasePanel->move(0, top + StatusBasePanel->height());
    const int bottomTop = InformationBasePanel->y() + InformationBasePanel->height();
    BottomPanel->setGeometry(0, bottomTop, kClientWidth, 40);
    // The dialog's size is fixed to the panels plus the 40-pixel button strip and an 8-pixel
    // margin.
    setFixedSize(kClientWidth, bottomTop + 40 + 8);
}

void TGetOrCheckCertificateForm::showEvent(QShowEvent* event)
{
    // Layout runs before the dialog shows, so the first paint has the final size.
    LayoutReport();
    QDialog::showEvent(event);
}

bool TGetOrCheckCertificateForm::eventFilter(QObject* watched, QEvent* event)
{
    // A release on the link label opens the certificate and is consumed.
    if (watched == ViewCertificateImageLinkFrame->Label && event->type() == QEvent::MouseButtonRelease) {
        ViewCertificateClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TGetOrCheckCertificateForm::ViewCertificateClick()
{
    if (certificate_ == nullptr || *certificate_ == nullptr) {
        QMessageBox::warning(this, u("Повідомлення оператору"), u("Сертифікат відсутній"));
        return;
    }
    // The viewer gets this dialog's native window as its owner.
    ShowCertificate(ctx_->fennix, *certificate_, false, nullptr, false, QString(), static_cast<uintptr_t>(winId()));
}

void TGetOrCheckCertificateForm::done(int r)
{
    // Any close other than 1 while Ні is showing counts as declining the question, and it clears
    // the store's checked marks.
    if (r != 1 && CloseNoButton->text() == u("Ні")) {
        ClearMarks();
    }
    QDialog::done(r);
}

bool ShowGetOrCheckCertificate(TarvelContext* ctx,
                               FnxCertificate** certificate,
                               const char* issuer,
                               const uint8_t* serial,
                               int ocspOption,
                               bool paired,
                               const char* const* ownerNames,
                               const uint8_t* const* keyIds,
                               const SYSTEMTIME* checkTime,
                               bool reportOnly,
                               bool checkKeyPeriod,
                               bool showOnSuccess,
                               int32_t* status,
                               bool single,
                               const QString& caption,
                               uintptr_t owner)
{
    // Returns true when the check succeeds or the user accepts the question, and sets status to 0
    // in those cases; otherwise status takes the form's code.
    if (certificate == nullptr) {
        return false;
    }
    auto form = std::make_unique<TGetOrCheckCertificateForm>();
    form->SetContext(ctx);
    form->SetParentOwner(owner);
    form->SetArguments(
        certificate, issuer, serial, ocspOption, paired, ownerNames, keyIds, checkTime, reportOnly, checkKeyPeriod);
    applyShowConventions(form.get(), single, caption, owner);
    // Recorded before the run, since a search fills *certificate.
    const bool searched = *certificate == nullptr;
    if (form->RunCheck()) {
        if (status != nullptr) {
            *status = 0;
        }
        // A success shows the report only when asked.
        if (showOnSuccess) {
            form->exec();
        }
        return true;
    }
    if (status != nullptr) {
        *status = form->StatusCode();
    }
    // Only the OK/Так button ends the dialog with 1.
    if (form->exec() == 1) {
        if (status != nullptr) {
            *status = 0;
        }
        return true;
    }
    // A certificate the search produced is released on refusal; one the caller passed in is left
    // alone.
    if (searched && *certificate != nullptr) {
        release(*certificate);
    }
    return false;
}

} // namespace tarvel
