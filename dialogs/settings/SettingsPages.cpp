/*
 * Builds and runs the six settings pages shared by the provider and host dialogs. The constructor
 * lays out every page and wires its controls, while subclasses supply the SettingsGroups used for
 * reading and writing. ReadSettings fills the controls from the groups and SetDefaults resets
 * them. checkAndWrite checks and writes one group at a time, stopping at the first failure with a
 * message and focus on the control at fault. Check-box handlers show or hide dependent controls
 * and, once shown_ is set, fill in proposals. Any edit or click enables Apply, and OK and closing
 * use that button's state to decide whether there is anything to save.
 */
#include "SettingsPages.h"

#include "dialogs/keys/Gui.h"
#include "dialogs/keys/OperatorMessages.h"
#include "dialogs/keys/ShowRoutines.h"
#include "dialogs/keys/TextFit.h"
#include "dialogs/stores/CertificateList.h"
#include "dialogs/stores/StoreDialogs.h"

#include "platform/MessageBox.h"
#include "platform/Proxy.h"
#include "qax/Boundary.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>

#include <cstring>
#include <string>

namespace tarvel {

namespace {

// Typing limits: the widths of the record fields (in characters without the NUL).
constexpr int kFolderChars = CAS_PATH_SIZE - 1;
// This limits typing only; putText still cuts the text to the size of each field it goes into.
constexpr int kAddressChars = 255;
constexpr int kPortChars = CAS_PORT_SIZE - 1;
constexpr int kNameChars = CAS_NAME_SIZE - 1;
// Six characters cover every lifetime up to kMaxLifetime, 86400 s, which is one day.
constexpr int kLifetimeChars = 6;
constexpr int kMaxLifetime = 86400;
constexpr int kMaxPort = 65535;

// Pictures of the pages (the page index is the picture's index).
constexpr int kPagePictures[TSettingsPages::PageCount] = {8, 7, 2, 3, 6, 0};

// The cleared controls' text into a record field: code page 1251 and never past the field.
void putText(char* field, std::size_t room, const QString& text)
{
    // room is the whole field including the NUL, and the cut is made on bytes after conversion:
    // with room 6 an 8-byte text keeps 5 bytes plus the NUL.
    const std::string narrow = toNarrow(text);
    const std::size_t n = std::min(narrow.size(), room - 1);
    std::memcpy(field, narrow.data(), n);
    field[n] = '\0';
}

// N comes from the field's own type, so the limit always matches the array it writes.
template <std::size_t N> void putText(char (&field)[N], const QString& text)
{
    putText(field, N, text);
}

QLabel* label(QWidget* parent, const QString& text, int x, int y, const char* name = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    if (name != nullptr) {
        l->setObjectName(QString::fromLatin1(name));
    }
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int width, int maxChars)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Every edit is 22 pixels high; the width and the typing limit come from the caller.
    e->setGeometry(x, y, width, 22);
    restrictToNarrowText(e, maxChars);
    return e;
}

QCheckBox* box(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* b = new QCheckBox(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->move(x, y);
    b->adjustSize();
    return b;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int width)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, width, 25);
    return b;
}

// "З сертифіката" with a down arrow on its right: the button opens a menu.
QPushButton* menuButton(QWidget* parent, const char* name, int x, int y)
{
    // The right-to-left direction puts the icon after the caption, which places the arrow on the
    // right of the text.
    QPushButton* b = button(parent, name, QStringLiteral("З сертифіката"), x, y, 140);
    QPixmap arrow(9, 5);
    arrow.fill(Qt::transparent);
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // A 9 by 5 downward triangle drawn on a transparent pixmap.
    const QPointF tip[3] = {QPointF(0, 0), QPointF(9, 0), QPointF(4.5, 5)};
    p.drawPolygon(tip, 3);
    p.end();
    b->setIcon(QIcon(arrow));
    b->setIconSize(arrow.size());
    b->setLayoutDirection(Qt::RightToLeft);
    return b;
}

void showAll(bool visible, std::initializer_list<QWidget*> widgets)
{
    for (QWidget* w : widgets) {
        w->setVisible(visible);
    }
}

// The address and port row of a server page, its labels and edits named after prefix ("LDAP":
// LDAPAddressLabel, LDAPAddressEdit, LDAPPortLabel, LDAPPortEdit).
void addressRow(QWidget* page,
                const std::string& prefix,
                QLabel*& addressLabel,
                QLineEdit*& address,
                QLabel*& portLabel,
                QLineEdit*& port)
{
    addressLabel =
        label(page, QStringLiteral("DNS-ім'я чи ІР-адреса сервера:"), 26, 84, (prefix + "AddressLabel").c_str());
    address = edit(page, (prefix + "AddressEdit").c_str(), 26, 102, 320, kAddressChars);
    portLabel = label(page, QStringLiteral("TCP-порт:"), 360, 84, (prefix + "PortLabel").c_str());
    port = edit(page, (prefix + "PortEdit").c_str(), 360, 102, 80, kPortChars);
}

// A server group switched by its check box: its controls are shown with it. Switched on while the page is
// shown, the address is cleared, the default port put in and fill called; switched off, address and port are
// cleared.
template <typename Fill>
void switchServerGroup(bool on,
                       bool pageShown,
                       std::initializer_list<QWidget*> controls,
                       QLineEdit* address,
                       QLineEdit* port,
                       const QString& defaultPort,
                       Fill fill)
{
    showAll(on, controls);
    // Calls made while the form is still being prepared (pageShown false) only change visibility,
    // so the values just read stay in place.
    if (on && pageShown) {
        address->clear();
        port->setText(defaultPort);
        fill();
    }
    if (!on) {
        address->clear();
        port->clear();
    }
}

} // namespace

TSettingsPages::TSettingsPages(TarvelContext* context, const Variant& variant)
    : context_(context)
    , variant_(variant)
{
    // Every widget exists once the base constructor returns, so subclass constructors can connect
    // to them.
    buildWindow();
}

void TSettingsPages::buildWindow()
{
    setWindowTitle(QStringLiteral("Параметри роботи"));
    setFixedSize(644, 400);

    TabsListView = new QListWidget(this);
    TabsListView->setObjectName(QStringLiteral("TabsListView"));
    TabsListView->setGeometry(8, 8, 150, 346);
    TabsListView->setIconSize(QSize(16, 16));
    TabsListView->setSelectionMode(QAbstractItemView::SingleSelection);
    TabsListView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(166, 8, 470, 346);

    // host changes only captions, the file-store layout and the TSP and OCSP buttons; the set of
    // pages is the same.
    const bool host = variant_.host;
    const char* captions[PageCount] = {host ? "Локальне сховище" : "Файлове сховище",
                                       "Proxy-сервер",
                                       "TSP-сервер",
                                       "OCSP-сервер",
                                       "LDAP-сервер",
                                       "CMP-сервер"};
    const char* headings[PageCount] = {host ? "Локальне сховище сертифікатів та СВС"
                                            : "Файлове сховище сертифікатів та СВС",
                                       "Proxy-сервер",
                                       "TSP-сервер ЦСК",
                                       "OCSP-сервер ЦСК",
                                       "LDAP-сервер ЦСК",
                                       "CMP-сервер ЦСК"};
    // Every page is created whatever variant_.order holds, and each one is filled by the build
    // calls below.
    for (int i = 0; i < PageCount; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromUtf8(captions[i]));
        page->setWindowTitle(QString::fromUtf8(captions[i]));
        auto* picture = new QLabel(page);
        picture->setGeometry(8, 8, 32, 32);
        picture->setPixmap(ownerTypePicture(kPagePictures[i]));
        QLabel* heading = label(page, QString::fromUtf8(headings[i]), 48, 16);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        heading->adjustSize();
        // pages is indexed by Page value, not by list or stack position.
        pages[static_cast<std::size_t>(i)] = page;
    }
    // The stack follows variant_.order, while the list the user sees comes later from the list
    // passed to prepareShow.
    for (const Page p : variant_.order) {
        PageControl->addWidget(pages[p]);
    }
    buildFileStorePage(pages[FileStorePage]);
    buildProxyPage(pages[ProxyPage]);
    buildTSPPage(pages[TSPPage]);
    buildOCSPPage(pages[OCSPPage]);
    buildLDAPPage(pages[LDAPPage]);
    buildCMPPage(pages[CMPPage]);

    OKButton = button(this, "OKButton", QStringLiteral("OK"), 374, 366, 80);
    OKButton->setDefault(true);
    CancelButton = button(this, "CancelButton", QStringLiteral("Відміна"), 460, 366, 80);
    ApplyButton = button(this, "ApplyButton", QStringLiteral("Застосувати"), 546, 366, 90);

    // textChanged also fires for text set by code, so every setText in reading or in the handlers
    // enables Apply; prepareShow resets the button afterwards.
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        connect(e, &QLineEdit::textChanged, this, [this] { EditChange(); });
    }
    // These boxes only mark a change; the other boxes also show, hide or fill dependent controls.
    for (QCheckBox* b : {FSAutoRefreshCheckBox,
                         FSSaveFromConnCheckBox,
                         OnlyOwnCRLsCheckBox,
                         FullAndDeltaCRLsCheckBox,
                         OCSPBeforeFSCheckBox}) {
        connect(b, &QCheckBox::clicked, this, [this] { ControlClick(); });
    }
    connect(CheckCRLsCheckBox, &QCheckBox::clicked, this, [this] { CheckCRLsCheckBoxClick(); });
    connect(AutoDownloadCRLsCheckBox, &QCheckBox::clicked, this, [this] { AutoDownloadCRLsCheckBoxClick(); });
    connect(UseProxyCheckBox, &QCheckBox::clicked, this, [this] { UseProxyCheckBoxClick(); });
    connect(AuthProxyCheckBox, &QCheckBox::clicked, this, [this] { AuthProxyCheckBoxClick(); });
    connect(SaveProxyPasswordCheckBox, &QCheckBox::clicked, this, [this] { SaveProxyPasswordCheckBoxClick(); });
    connect(GetTSCheckBox, &QCheckBox::clicked, this, [this] { GetTSCheckBoxClick(); });
    connect(UseOCSPCheckBox, &QCheckBox::clicked, this, [this] { UseOCSPCheckBoxClick(); });
    connect(UseLDAPCheckBox, &QCheckBox::clicked, this, [this] { UseLDAPCheckBoxClick(); });
    connect(AnonimousLDAPCheckBox, &QCheckBox::clicked, this, [this] { AnonimousLDAPCheckBoxClick(); });
    connect(UseCMPCheckBox, &QCheckBox::clicked, this, [this] { UseCMPCheckBoxClick(); });
    connect(LDAPSetButton, &QPushButton::clicked, this, [this] { LDAPSetButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });
    connect(CMPServerSetButton, &QPushButton::clicked, this, [this] { CMPServerSetButtonClick(); });
}

void TSettingsPages::buildFileStorePage(QWidget* page)
{
    const bool host = variant_.host;
    label(page,
          host ? QStringLiteral("Параметри сховища сертифікатів та СВС")
               : QStringLiteral("Параметри файлового сховища"),
          8,
          56);
    FSPathLabel = label(page, QStringLiteral("Каталог з сертифікатами та СВС:"), 16, 82, "FSPathLabel");
    if (host) {
        // In the host layout the folder edit sits beside its label, has no browse button and takes
        // focus only by click.
        FSPathEdit = edit(page, "FSPathEdit", 210, 80, 250, kFolderChars);
        keepAfterShrinking(FSPathEdit, FSPathLabel, 4);
        FSPathEdit->setFocusPolicy(Qt::ClickFocus);
    } else {
        FSPathEdit = edit(page, "FSPathEdit", 16, 100, 350, kFolderChars);
        FSPathBrowseButton = button(page, "FSPathBrowseButton", QStringLiteral("Змінити"), 374, 99, 86);
    }
    FSAutoRefreshCheckBox =
        box(page, "FSAutoRefreshCheckBox", QStringLiteral("Автоматично перечитувати при виявленні змін"), 16, 130);
    FSSaveFromConnCheckBox = box(page,
                                 "FSSaveFromConnCheckBox",
                                 host ? QStringLiteral("Зберігати сертифікати, що отримані з OCSP-сервера")
                                      : QStringLiteral("Зберігати сертифікати, що отримані з OCSP- чи LDAP-серверів"),
                                 16,
                                 154);
    // On a host the auto-refresh box is hidden and saving certificates from connections cannot be
    // toggled.
    if (host) {
        FSAutoRefreshCheckBox->setVisible(false);
        FSSaveFromConnCheckBox->setEnabled(false);
    }
    CertExpirationTimeLabel = label(
        page, QStringLiteral("Час зберігання стану перевіреного сертифіката, с:"), 16, 184, "CertExpirationTimeLabel");
    CertExpirationTimeEdit = edit(page, "CertExpirationTimeEdit", 360, 181, 80, kLifetimeChars);
    keepAfter(CertExpirationTimeEdit, CertExpirationTimeLabel, 4);
    CheckCRLsCheckBox = box(page, "CheckCRLsCheckBox", QStringLiteral("Перевіряти СВС"), 16, 214);
    CRLsBevel = new QFrame(page);
    CRLsBevel->setObjectName(QStringLiteral("CRLsBevel"));
    CRLsBevel->setFrameShape(QFrame::HLine);
    CRLsBevel->setFrameShadow(QFrame::Sunken);
    CRLsBevel->setGeometry(150, 222, 310, 2);
    OnlyOwnCRLsCheckBox = box(page, "OnlyOwnCRLsCheckBox", QStringLiteral("Тільки свого ЦСК"), 34, 238);
    AutoDownloadCRLsCheckBox =
        box(page, "AutoDownloadCRLsCheckBox", QStringLiteral("Завантажувати автоматично"), 34, 262);
    FullAndDeltaCRLsCheckBox = box(page, "FullAndDeltaCRLsCheckBox", QStringLiteral("Повний та частковий"), 52, 286);
}

void TSettingsPages::buildProxyPage(QWidget* page)
{
    UseProxyCheckBox = box(page, "UseProxyCheckBox", QStringLiteral("Підключатися через proxy-сервер"), 8, 56);
    addressRow(page, "Proxy", ProxyAddressLabel, ProxyAddressEdit, ProxyPortLabel, ProxyPortEdit);
    AuthProxyCheckBox = box(page, "AuthProxyCheckBox", QStringLiteral("Автентифікуватися на proxy-сервері"), 26, 136);
    ProxyLoginLabel = label(page, QStringLiteral("Ім'я користувача:"), 44, 164, "ProxyLoginLabel");
    ProxyLoginEdit = edit(page, "ProxyLoginEdit", 44, 182, 200, kNameChars);
    SaveProxyPasswordCheckBox = box(page, "SaveProxyPasswordCheckBox", QStringLiteral("Зберегти пароль"), 44, 214);
    ProxyPasswordLabel = label(page, QStringLiteral("Пароль:"), 62, 242, "ProxyPasswordLabel");
    ProxyPasswordEdit = edit(page, "ProxyPasswordEdit", 62, 260, 200, kNameChars);
    ProxyPasswordEdit->setEchoMode(QLineEdit::Password);
}

void TSettingsPages::buildTSPPage(QWidget* page)
{
    GetTSCheckBox = box(page, "GetTSCheckBox", QStringLiteral("Отримувати позначки часу"), 8, 56);
    addressRow(page, "TSPServer", TSPServerAddressLabel, TSPServerAddressEdit, TSPServerPortLabel, TSPServerPortEdit);
    // On a host the button is plain; otherwise it carries a down arrow and the subclass attaches a
    // menu to it.
    TSPServerSetButton = variant_.host
                             ? button(page, "TSPServerSetButton", QStringLiteral("З сертифіката..."), 26, 134, 140)
                             : menuButton(page, "TSPServerSetButton", 26, 134);
}

void TSettingsPages::buildOCSPPage(QWidget* page)
{
    UseOCSPCheckBox = box(page, "UseOCSPCheckBox", QStringLiteral("Використовувати OCSP-сервер"), 8, 56);
    addressRow(
        page, "OCSPServer", OCSPServerAddressLabel, OCSPServerAddressEdit, OCSPServerPortLabel, OCSPServerPortEdit);
    OCSPServerSetButton = variant_.host
                              ? button(page, "OCSPServerSetButton", QStringLiteral("З сертифіката..."), 26, 134, 140)
                              : menuButton(page, "OCSPServerSetButton", 26, 134);
    OCSPBeforeFSCheckBox = box(page,
                               "OCSPBeforeFSCheckBox",
                               variant_.host ? QStringLiteral("Перевіряти до перевірки у локальному сховищі")
                                             : QStringLiteral("Перевіряти до перевірки у файловому сховищі"),
                               26,
                               172);
}

void TSettingsPages::buildLDAPPage(QWidget* page)
{
    UseLDAPCheckBox = box(page, "UseLDAPCheckBox", QStringLiteral("Використовувати LDAP-сервер"), 8, 56);
    addressRow(page, "LDAP", LDAPAddressLabel, LDAPAddressEdit, LDAPPortLabel, LDAPPortEdit);
    LDAPSetButton = button(page, "LDAPSetButton", QStringLiteral("З сертифіката..."), 26, 134, 140);
    AnonimousLDAPCheckBox = box(page, "AnonimousLDAPCheckBox", QStringLiteral("Анонімний доступ"), 26, 172);
    LDAPUserLabel = label(page, QStringLiteral("Ім'я користувача:"), 44, 200, "LDAPUserLabel");
    LDAPUserEdit = edit(page, "LDAPUserEdit", 44, 218, 200, kNameChars);
    LDAPPasswordLabel = label(page, QStringLiteral("Пароль доступу:"), 44, 250, "LDAPPasswordLabel");
    LDAPPasswordEdit = edit(page, "LDAPPasswordEdit", 44, 268, 200, kNameChars);
    LDAPPasswordEdit->setEchoMode(QLineEdit::Password);
}

void TSettingsPages::buildCMPPage(QWidget* page)
{
    UseCMPCheckBox = box(page, "UseCMPCheckBox", QStringLiteral("Використовувати CMP-сервер"), 8, 56);
    addressRow(page, "CMPServer", CMPServerAddressLabel, CMPServerAddressEdit, CMPServerPortLabel, CMPServerPortEdit);
    CMPServerSetButton = button(page, "CMPServerSetButton", QStringLiteral("З сертифіката..."), 26, 134, 140);
}

// ---- pages and the list ----

TSettingsPages::Page TSettingsPages::pageOfEntry(int entry) const
{
    // Entries outside the list fall back to the file-store page, e.g. -1 when no row is current.
    if (entry < 0 || entry >= static_cast<int>(listed_.size())) {
        return FileStorePage;
    }
    return listed_[static_cast<std::size_t>(entry)];
}

int TSettingsPages::entryOfPage(Page page) const
{
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        if (listed_[i] == page) {
            return static_cast<int>(i);
        }
    }
    // -1 when the page is not listed, in which case selectPage does nothing.
    return -1;
}

TSettingsPages::Page TSettingsPages::currentPage() const
{
    // Finds the Page whose widget is current in the stack; the file-store page when none matches.
    for (int i = 0; i < PageCount; ++i) {
        if (PageControl->currentWidget() == pages[static_cast<std::size_t>(i)]) {
            return static_cast<Page>(i);
        }
    }
    return FileStorePage;
}

void TSettingsPages::switchToPage(Page page)
{
    // Setting only on a change avoids a redundant currentChanged signal from the stack.
    if (PageControl->currentWidget() != pages[page]) {
        PageControl->setCurrentWidget(pages[page]);
    }
}

void TSettingsPages::selectPage(Page page)
{
    const int entry = entryOfPage(page);
    if (entry >= 0) {
        TabsListView->setCurrentRow(entry);
    }
}

void TSettingsPages::enableApply() const
{
    ApplyButton->setEnabled(true);
}

void TSettingsPages::prepareShow(const std::vector<Page>& listed)
{
    listed_ = listed;
    // Running each handler once brings visibility in line with the values just read or the
    // defaults just set.
    runVisibilityHandlers();
    // Set after reading and after the handlers, because each of them has enabled Apply; only
    // pending defaults leave it enabled.
    ApplyButton->setEnabled(defaultsPending_);
    TabsListView->clear();
    for (const Page p : listed_) {
        auto* item = new QListWidgetItem(
            QIcon(ownerTypePicture(kPagePictures[p]).scaled(16, 16)), pages[p]->windowTitle(), TabsListView);
        // Items can be selected but not edited or dragged.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
}

void TSettingsPages::runVisibilityHandlers()
{
    // Each handler calls its own dependents, so the parent boxes alone are enough here.
    CheckCRLsCheckBoxClick();
    UseProxyCheckBoxClick();
    GetTSCheckBoxClick();
    UseOCSPCheckBoxClick();
    UseLDAPCheckBoxClick();
    UseCMPCheckBoxClick();
}

// ---- messages ----

int TSettingsPages::message(const QString& text, unsigned flags)
{
    // The caption comes from operatorCaption and the dialog is the owner window; the return value
    // is the id of the pressed button.
    return platform::messageBox(
        text.toStdString(), operatorCaption().toStdString(), flags, static_cast<void*>(static_cast<QWidget*>(this)));
}

void TSettingsPages::warn(const QString& text)
{
    message(text, platform::MB_OK | platform::MB_ICONWARNING);
}

void TSettingsPages::error(const QString& text)
{
    message(text, platform::MB_OK | platform::MB_ICONERROR);
}

bool TSettingsPages::ask(const QString& text)
{
    // Any answer other than Yes, including closing the box, counts as No.
    return message(text, platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES;
}

void TSettingsPages::failAt(Page page, QWidget* focus, const QString& text, bool selectPageToo)
{
    // An empty text means a message has already been shown or the user has declined; focus still
    // moves.
    if (!text.isEmpty()) {
        warn(text);
    }
    if (selectPageToo) {
        selectPage(page);
    }
    if (focus != nullptr) {
        focus->setFocus();
    }
}

// ---- reading and defaults ----

void TSettingsPages::showFileStore(const FileStoreSettings& r)
{
    FSPathEdit->setText(fromNarrow(r.Path));
    FSAutoRefreshCheckBox->setChecked(r.AutoRefresh != 0);
    FSSaveFromConnCheckBox->setChecked(r.SaveLoadedCerts != 0);
    CertExpirationTimeEdit->setText(QString::number(r.ExpireTime));
    CheckCRLsCheckBox->setChecked(r.CheckCRLs != 0);
    OnlyOwnCRLsCheckBox->setChecked(r.OnlyOwnCRLs != 0);
    AutoDownloadCRLsCheckBox->setChecked(r.AutoDownloadCRLs != 0);
    FullAndDeltaCRLsCheckBox->setChecked(r.FullAndDeltaCRLs != 0);
}

void TSettingsPages::showProxy(const ProxySettings& r)
{
    UseProxyCheckBox->setChecked(r.Use != 0);
    ProxyAddressEdit->setText(fromNarrow(r.Address));
    ProxyPortEdit->setText(fromNarrow(r.Port));
    // The record stores anonymity while the box shows authentication, so the value is inverted
    // here and again in checkAndWrite.
    AuthProxyCheckBox->setChecked(r.Anonymous == 0);
    ProxyLoginEdit->setText(fromNarrow(r.User));
    SaveProxyPasswordCheckBox->setChecked(r.SavePassword != 0);
    ProxyPasswordEdit->setText(fromNarrow(r.Password));
}

void TSettingsPages::showTSP(const TSPSettings& r)
{
    GetTSCheckBox->setChecked(r.GetStamps != 0);
    TSPServerAddressEdit->setText(fromNarrow(r.Address));
    TSPServerPortEdit->setText(fromNarrow(r.Port));
}

void TSettingsPages::showOCSP(const OCSPSettings& r)
{
    UseOCSPCheckBox->setChecked(r.Use != 0);
    OCSPServerAddressEdit->setText(fromNarrow(r.Address));
    OCSPServerPortEdit->setText(fromNarrow(r.Port));
    OCSPBeforeFSCheckBox->setChecked(r.BeforeFStore != 0);
}

void TSettingsPages::showLDAP(const LDAPSettings& r)
{
    UseLDAPCheckBox->setChecked(r.Use != 0);
    LDAPAddressEdit->setText(fromNarrow(r.Address));
    LDAPPortEdit->setText(fromNarrow(r.Port));
    AnonimousLDAPCheckBox->setChecked(r.Anonimous != 0);
    LDAPUserEdit->setText(fromNarrow(r.User));
    LDAPPasswordEdit->setText(fromNarrow(r.Password));
}

void TSettingsPages::showCMP(const CMPSettings& r)
{
    UseCMPCheckBox->setChecked(r.Use != 0);
    CMPServerAddressEdit->setText(fromNarrow(r.Address));
    CMPServerPortEdit->setText(fromNarrow(r.Port));
}

bool TSettingsPages::ReadSettings()
{
    // Groups are read in a fixed order, and any failed read except CMP stops with false, leaving
    // the earlier groups already in the controls; the caller then applies defaults over them.
    SettingsGroups& g = groups();
    FileStoreSettings fs{};
    if (g.GetFileStore(&fs) == 0) {
        return false;
    }
    // On a host the value is forced to 0 to match the disabled box.
    if (variant_.host) {
        fs.SaveLoadedCerts = 0;
    }
    showFileStore(fs);
    // Lets a subclass take note of the stored folder once it is in the edit.
    afterFileStoreRead(fs);
    ProxySettings proxy{};
    const int proxyRead = g.GetProxy(&proxy);
    if (proxyRead != 0) {
        showProxy(proxy);
    }
    // The proxy record holds the password, so it is wiped whether or not the read succeeded.
    qax::wipeObject(proxy);
    if (proxyRead == 0) {
        return false;
    }
    TSPSettings tsp{};
    if (g.GetTSP(&tsp) == 0) {
        return false;
    }
    showTSP(tsp);
    OCSPSettings ocsp{};
    if (g.GetOCSP(&ocsp) == 0) {
        return false;
    }
    showOCSP(ocsp);
    LDAPSettings ldap{};
    const int ldapRead = g.GetLDAP(&ldap);
    if (ldapRead != 0) {
        showLDAP(ldap);
    }
    // The LDAP record holds the password, so it is wiped on both paths before the result is used.
    qax::wipeObject(ldap);
    if (ldapRead == 0) {
        return false;
    }
    CMPSettings cmp{};
    // A missing CMP group is not an error: CMP is shown as off with port 80.
    if (g.GetCMP(&cmp) == 0) {
        cmp = CMPSettings{};
        std::strcpy(cmp.Port, "80");
    }
    showCMP(cmp);
    return true;
}

void TSettingsPages::SetDefaults()
{
    // Only the boxes that switch groups are reset here; their handlers, run later by prepareShow,
    // clear the addresses, ports and dependent boxes.
    for (QCheckBox* b :
         {CheckCRLsCheckBox, UseProxyCheckBox, GetTSCheckBox, UseOCSPCheckBox, UseLDAPCheckBox, UseCMPCheckBox}) {
        b->setChecked(false);
    }
    FSPathEdit->clear();
    FSAutoRefreshCheckBox->setChecked(true);
    OnlyOwnCRLsCheckBox->setChecked(false);
    FullAndDeltaCRLsCheckBox->setChecked(false);
    AutoDownloadCRLsCheckBox->setChecked(false);
    FSSaveFromConnCheckBox->setChecked(!variant_.host);
    // The default status lifetime is 1 s in restricted mode and 3600 s otherwise.
    CertExpirationTimeEdit->setText(restricted_ ? QStringLiteral("1") : QStringLiteral("3600"));
    afterDefaults();
}

// ---- check boxes ----

void TSettingsPages::EditChange()
{
    enableApply();
}

void TSettingsPages::ControlClick()
{
    enableApply();
}

void TSettingsPages::CheckCRLsCheckBoxClick()
{
    const bool on = CheckCRLsCheckBox->isChecked();
    // When the user turns checking on, all three CRL options are checked; during preparation the
    // read values stay. Turning it off clears them, and the auto-download handler then disables
    // the full-and-delta box.
    if (on && shown_) {
        OnlyOwnCRLsCheckBox->setChecked(true);
        AutoDownloadCRLsCheckBox->setChecked(true);
        FullAndDeltaCRLsCheckBox->setChecked(true);
    }
    showAll(on, {OnlyOwnCRLsCheckBox, AutoDownloadCRLsCheckBox, FullAndDeltaCRLsCheckBox, CRLsBevel});
    if (!on) {
        OnlyOwnCRLsCheckBox->setChecked(false);
        AutoDownloadCRLsCheckBox->setChecked(false);
        FullAndDeltaCRLsCheckBox->setChecked(false);
    }
    AutoDownloadCRLsCheckBoxClick();
}

void TSettingsPages::AutoDownloadCRLsCheckBoxClick()
{
    const bool on = AutoDownloadCRLsCheckBox->isChecked();
    // Turning automatic download on by the user also checks the full-and-delta box, which can only
    // be changed while download is on.
    if (on && shown_) {
        FullAndDeltaCRLsCheckBox->setChecked(true);
    }
    FullAndDeltaCRLsCheckBox->setEnabled(on);
    if (!on) {
        FullAndDeltaCRLsCheckBox->setChecked(false);
    }
    enableApply();
}

void TSettingsPages::UseProxyCheckBoxClick()
{
    const bool on = UseProxyCheckBox->isChecked();
    if (on && shown_) {
        // The system proxy's host and port are tried first; without one the address is cleared and
        // port 3128 proposed.
        if (!ReadSystemProxy()) {
            ProxyAddressEdit->clear();
            ProxyPortEdit->setText(QStringLiteral("3128"));
        }
        AuthProxyCheckBox->setChecked(true);
        ProxyLoginEdit->clear();
        ProxyPasswordEdit->clear();
        SaveProxyPasswordCheckBox->setChecked(false);
    }
    showAll(on, {ProxyAddressLabel, ProxyAddressEdit, ProxyPortLabel, ProxyPortEdit, AuthProxyCheckBox});
    if (!on) {
        ProxyAddressEdit->clear();
        ProxyPortEdit->clear();
        ProxyLoginEdit->clear();
        ProxyPasswordEdit->clear();
        AuthProxyCheckBox->setChecked(false);
    }
    AuthProxyCheckBoxClick();
}

void TSettingsPages::AuthProxyCheckBoxClick()
{
    // Visibility needs both boxes, while the clearing depends on the authentication box alone;
    // turning the proxy off has already unchecked it.
    const bool on = AuthProxyCheckBox->isChecked() && UseProxyCheckBox->isChecked();
    showAll(on, {ProxyLoginLabel, ProxyLoginEdit, SaveProxyPasswordCheckBox});
    if (!AuthProxyCheckBox->isChecked()) {
        ProxyLoginEdit->clear();
        ProxyPasswordEdit->clear();
        SaveProxyPasswordCheckBox->setChecked(false);
    }
    SaveProxyPasswordCheckBoxClick();
}

void TSettingsPages::SaveProxyPasswordCheckBoxClick()
{
    // The password is shown only when all three boxes are on, and it is cleared whenever saving it
    // is off.
    const bool on =
        SaveProxyPasswordCheckBox->isChecked() && AuthProxyCheckBox->isChecked() && UseProxyCheckBox->isChecked();
    showAll(on, {ProxyPasswordLabel, ProxyPasswordEdit});
    if (!SaveProxyPasswordCheckBox->isChecked()) {
        ProxyPasswordEdit->clear();
    }
    enableApply();
}

void TSettingsPages::GetTSCheckBoxClick()
{
    switchServerGroup(
        GetTSCheckBox->isChecked(),
        shown_,
        {TSPServerAddressLabel, TSPServerAddressEdit, TSPServerPortLabel, TSPServerPortEdit, TSPServerSetButton},
        TSPServerAddressEdit,
        TSPServerPortEdit,
        QStringLiteral("80"),
        [this] { TSPServerFromCertificate(); });
    enableApply();
}

void TSettingsPages::UseOCSPCheckBoxClick()
{
    const bool on = UseOCSPCheckBox->isChecked();
    switchServerGroup(on,
                      shown_,
                      {OCSPServerAddressLabel,
                       OCSPServerAddressEdit,
                       OCSPServerPortLabel,
                       OCSPServerPortEdit,
                       OCSPBeforeFSCheckBox,
                       OCSPServerSetButton},
                      OCSPServerAddressEdit,
                      OCSPServerPortEdit,
                      QStringLiteral("80"),
                      [this] {
                          // Enabling OCSP also resets the before-file-store option before the
                          // address is filled from a certificate.
                          OCSPBeforeFSCheckBox->setChecked(false);
                          OCSPServerFromCertificate();
                      });
    // switchServerGroup does not touch this box, so turning OCSP off clears it here.
    if (!on) {
        OCSPBeforeFSCheckBox->setChecked(false);
    }
    enableApply();
}

void TSettingsPages::UseLDAPCheckBoxClick()
{
    switchServerGroup(
        UseLDAPCheckBox->isChecked(),
        shown_,
        {LDAPAddressLabel, LDAPAddressEdit, LDAPPortLabel, LDAPPortEdit, LDAPSetButton, AnonimousLDAPCheckBox},
        LDAPAddressEdit,
        LDAPPortEdit,
        QStringLiteral("389"),
        [this] {
            // Enabling LDAP proposes anonymous access with empty credentials and then offers to
            // fill the address from a CA certificate.
            AnonimousLDAPCheckBox->setChecked(true);
            LDAPUserEdit->clear();
            LDAPPasswordEdit->clear();
            LDAPSetButtonClick();
        });
    // Runs whether LDAP is on or off, so the credential fields follow both boxes.
    AnonimousLDAPCheckBoxClick();
}

void TSettingsPages::AnonimousLDAPCheckBoxClick()
{
    const bool anonymous = AnonimousLDAPCheckBox->isChecked();
    const bool on = UseLDAPCheckBox->isChecked() && !anonymous;
    showAll(on, {LDAPUserLabel, LDAPUserEdit, LDAPPasswordLabel, LDAPPasswordEdit});
    if (anonymous) {
        LDAPUserEdit->clear();
        LDAPPasswordEdit->clear();
    }
    enableApply();
}

void TSettingsPages::UseCMPCheckBoxClick()
{
    switchServerGroup(
        UseCMPCheckBox->isChecked(),
        shown_,
        {CMPServerAddressLabel, CMPServerAddressEdit, CMPServerPortLabel, CMPServerPortEdit, CMPServerSetButton},
        CMPServerAddressEdit,
        CMPServerPortEdit,
        QStringLiteral("80"),
        [this] { CMPServerSetButtonClick(); });
    enableApply();
}

// ---- system proxy, checks, lists ----

bool TSettingsPages::ReadSystemProxy()
{
    std::string host;
    int port = -1;
    // A failed lookup, a port of 0 or less or an empty host all count as no system proxy, and the
    // edits stay as they are.
    if (!platform::systemProxy(host, port) || port <= 0 || host.empty()) {
        return false;
    }
    ProxyAddressEdit->setText(QString::fromStdString(host));
    ProxyPortEdit->setText(QString::number(port));
    return true;
}

bool TSettingsPages::CheckRange(QLineEdit* edit, int min, int max)
{
    // Plain decimal digits only: a port is stored as the text typed, so "+80" or " 80" must not pass.
    const QString text = edit->text();
    // At most nine digits, so toInt cannot overflow; "080" passes as 80, "99999" fails the port
    // range and "1234567890" fails on length.
    if (text.isEmpty() || text.size() > 9) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    const int value = text.toInt();
    return value >= min && value <= max;
}

bool TSettingsPages::CheckPort(QLineEdit* edit)
{
    return CheckRange(edit, 1, kMaxPort);
}

bool TSettingsPages::IsInAddressList(const QString& list, const QString& address)
{
    if (address.isEmpty()) {
        return false;
    }
    // An exact, case-sensitive match against each ";"-separated entry: "a;b" contains "b" but
    // neither "B" nor "a;b".
    return list.split(QLatin1Char(';')).contains(address);
}

void TSettingsPages::ReleaseCertificateList(HandleList* list)
{
    FreeCertificates(context_, list);
}

std::optional<QString>
TSettingsPages::textFromCertificate(int kind, int subkind, int keyType, const QString& header, Reading reading)
{
    HandleList list{};
    // A cancelled or failed choice returns nothing without a message of its own.
    if (!ShowGetCertificates(context_,
                             true,
                             kind,
                             subkind,
                             keyType,
                             0,
                             header,
                             true,
                             true,
                             &list,
                             false,
                             QString(),
                             static_cast<uintptr_t>(winId()))) {
        return std::nullopt;
    }
    SFennixObject* f = context_->fennix;
    bool ok = false;
    std::string text;
    // Only the first chosen certificate is read; an empty list or a missing fennix object leaves
    // ok false and leads to the parsing error.
    if (list.count > 0 && list.items != nullptr && list.items[0] != nullptr && f != nullptr) {
        FnxCertificate* cert = *list.items[0];
        if (reading == Reading::DnsName) {
            char dns[SFNX_DNS_SIZE] = {};
            ok = f->ops->GetCertificateSubjectInfo(f,
                                                   cert,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   dns,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr)
                 != 0;
            text = dns;
        } else {
            char ocsp[SFNX_URL_SIZE] = {};
            char tsp[SFNX_URL_SIZE] = {};
            // Both access points are read in one call, and the reading kind picks which one is
            // returned.
            ok = f->ops->GetCertificateAccessPoints(f, cert, ocsp, nullptr, tsp) != 0;
            text = reading == Reading::OcspPoint ? ocsp : tsp;
        }
    }
    // Released on every path once a choice was made, before any message is shown.
    ReleaseCertificateList(&list);
    if (!ok) {
        error(QStringLiteral("Виникла помилка при розборі сертифіката"));
        return std::nullopt;
    }
    return fromNarrow(text.c_str());
}

void TSettingsPages::addOcspAddress(const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    const QString current = OCSPServerAddressEdit->text();
    // A duplicate address shows a warning and leaves the list as it was.
    if (IsInAddressList(current, text)) {
        message(QStringLiteral("OCSP-сервер вже є у списку"), platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    OCSPServerAddressEdit->setText(current.isEmpty() ? text : current + QLatin1Char(';') + text);
}

// ---- OK, Cancel and closing ----

void TSettingsPages::OKButtonClick()
{
    // OK first applies pending changes; if the write fails, Apply stays enabled and FormCloseQuery
    // then asks whether to save.
    if (ApplyButton->isEnabled()) {
        ApplyButtonClick();
    }
    tryClose(QDialog::Accepted);
}

void TSettingsPages::CancelButtonClick()
{
    tryClose(QDialog::Rejected);
}

void TSettingsPages::tryClose(int result)
{
    // Once the dialog has decided to close, further OK, Cancel or close requests do nothing.
    if (closing_) {
        return;
    }
    setResult(result);
    if (FormCloseQuery()) {
        closing_ = true;
        done(result);
    }
}

bool TSettingsPages::FormCloseQuery()
{
    // No unsaved changes closes at once. Yes closes only if applying succeeded, seen as Apply
    // disabled afterwards; No closes without saving; Cancel keeps the dialog open.
    if (!ApplyButton->isEnabled()) {
        return true;
    }
    const int answer = message(QStringLiteral("Зберегти параметри роботи перед виходом?"),
                               platform::MB_YESNOCANCEL | platform::MB_ICONWARNING);
    if (answer == platform::IDYES) {
        ApplyButtonClick();
        return !ApplyButton->isEnabled();
    }
    return answer == platform::IDNO;
}

void TSettingsPages::reject()
{
    // Escape goes through the same save question as Cancel.
    CancelButtonClick();
}

void TSettingsPages::closeEvent(QCloseEvent* event)
{
    // The window's close button is also routed through Cancel, and the dialog closes only through
    // done.
    event->ignore();
    CancelButtonClick();
}

// ---- checking and writing ----

FileStoreSettings TSettingsPages::fileStoreRecord() const
{
    FileStoreSettings r{};
    putText(r.Path, FSPathEdit->text());
    r.CheckCRLs = CheckCRLsCheckBox->isChecked() ? 1 : 0;
    r.AutoRefresh = FSAutoRefreshCheckBox->isChecked() ? 1 : 0;
    r.OnlyOwnCRLs = OnlyOwnCRLsCheckBox->isChecked() ? 1 : 0;
    r.FullAndDeltaCRLs = FullAndDeltaCRLsCheckBox->isChecked() ? 1 : 0;
    r.AutoDownloadCRLs = AutoDownloadCRLsCheckBox->isChecked() ? 1 : 0;
    r.SaveLoadedCerts = FSSaveFromConnCheckBox->isChecked() ? 1 : 0;
    // Called after the range check in checkAndWrite, so the lifetime is between 1 and 86400.
    r.ExpireTime = CertExpirationTimeEdit->text().toInt();
    return r;
}

bool TSettingsPages::checkAndWrite(bool fileStoreOnly, FileStoreSettings* copyOut)
{
    SettingsGroups& g = groups();
    // Only a full write selects the failing page; a file-store-only write leaves the list to its
    // caller.
    const bool selectFs = !fileStoreOnly;
    // Indexed like the pages: 0 file store, 1 proxy, 2 TSP, 3 OCSP, 4 LDAP, 5 CMP.
    const auto texts = variant_.warnings;

    // When the subclass asks for it, an empty folder fails before the existence check.
    if (folderCheckedFirst() && FSPathEdit->text().isEmpty()) {
        failAt(FileStorePage, FSPathEdit, QString::fromUtf8(variant_.emptyFolder), selectFs);
        return false;
    }
    if (!ensureFolderExists(selectFs)) {
        return false;
    }
    if (CertExpirationTimeEdit->text().isEmpty()) {
        failAt(FileStorePage,
               CertExpirationTimeEdit,
               QStringLiteral("Не вказаний час зберігання стану перевіреного сертифіката"),
               selectFs);
        return false;
    }
    if (!CheckRange(CertExpirationTimeEdit, 1, kMaxLifetime)) {
        failAt(FileStorePage,
               CertExpirationTimeEdit,
               QStringLiteral("Час зберігання стану перевіреного сертифіката має невірний формат (повинен бути в "
                              "діапазоні від 1 до 86 400 с (1 доби))"),
               selectFs);
        return false;
    }
    const FileStoreSettings fs = fileStoreRecord();
    // Copied before writing, so the caller has the record even when the write fails.
    if (copyOut != nullptr) {
        *copyOut = fs;
    }
    if (g.SetFileStore(&fs) == 0) {
        failAt(FileStorePage, nullptr, QString::fromUtf8(texts[0]), selectFs);
        return false;
    }
    if (fileStoreOnly) {
        return true;
    }

    // A server page: its address and port when its box is on.
    const auto checkServer =
        [&](Page page, bool on, QLineEdit* address, QLineEdit* port, const char* name, bool askOnEmptyAddress) {
            // A group that is off always passes. An empty address fails, or with askOnEmptyAddress
            // asks whether to continue, Yes going on to the port. The port must be given and lie
            // between 1 and 65535.
            if (!on) {
                return true;
            }
            if (address->text().isEmpty()) {
                const QString text = QStringLiteral("Не вказане ім'я або ІР-адреса %1").arg(QString::fromUtf8(name));
                if (askOnEmptyAddress) {
                    const bool yes = ask(text + QStringLiteral("\nПродовжити?"));
                    if (!yes) {
                        failAt(page, address, QString());
                        return false;
                    }
                } else {
                    failAt(page, address, text);
                    return false;
                }
            }
            if (port->text().isEmpty()) {
                failAt(page, port, QStringLiteral("Не вказаний номер TCP-порта %1").arg(QString::fromUtf8(name)));
                return false;
            }
            if (!CheckPort(port)) {
                failAt(
                    page,
                    port,
                    QStringLiteral("Номер TCP-порта %1 має невірний формат (повинен бути в діапазоні від 1 до 65 535)")
                        .arg(QString::fromUtf8(name)));
                return false;
            }
            return true;
        };

    // Each group is checked and written before the next one is checked, so a failure on a later
    // page leaves the earlier groups already written.
    const bool proxyOn = UseProxyCheckBox->isChecked();
    const bool proxyAuth = AuthProxyCheckBox->isChecked();
    if (!checkServer(ProxyPage, proxyOn, ProxyAddressEdit, ProxyPortEdit, "proxy-сервера", false)) {
        return false;
    }
    if (proxyOn && proxyAuth && ProxyLoginEdit->text().isEmpty()) {
        failAt(ProxyPage, ProxyLoginEdit, QStringLiteral("Не вказане ім'я користувача proxy-сервера"));
        return false;
    }
    ProxySettings proxy{};
    proxy.Use = proxyOn ? 1 : 0;
    proxy.Anonymous = proxyAuth ? 0 : 1;
    putText(proxy.Address, ProxyAddressEdit->text());
    putText(proxy.Port, ProxyPortEdit->text());
    putText(proxy.User, ProxyLoginEdit->text());
    putText(proxy.Password, ProxyPasswordEdit->text());
    proxy.SavePassword = SaveProxyPasswordCheckBox->isChecked() ? 1 : 0;
    const int proxyWritten = g.SetProxy(&proxy);
    // The proxy record holds the password, so it is wiped before the result is looked at.
    qax::wipeObject(proxy);
    if (proxyWritten == 0) {
        failAt(ProxyPage, nullptr, QString::fromUtf8(texts[1]));
        return false;
    }

    const bool tspOn = GetTSCheckBox->isChecked();
    // Only the provider dialog lets the user confirm an empty TSP or OCSP address; on a host an
    // empty address is an error.
    if (!checkServer(TSPPage, tspOn, TSPServerAddressEdit, TSPServerPortEdit, "TSP-сервера", !variant_.host)) {
        return false;
    }
    TSPSettings tsp{};
    tsp.GetStamps = tspOn ? 1 : 0;
    putText(tsp.Address, TSPServerAddressEdit->text());
    putText(tsp.Port, TSPServerPortEdit->text());
    if (g.SetTSP(&tsp) == 0) {
        failAt(TSPPage, nullptr, QString::fromUtf8(texts[2]));
        return false;
    }

    const bool ocspOn = UseOCSPCheckBox->isChecked();
    if (!checkServer(OCSPPage, ocspOn, OCSPServerAddressEdit, OCSPServerPortEdit, "OCSP-сервера", !variant_.host)) {
        return false;
    }
    OCSPSettings ocsp{};
    ocsp.Use = ocspOn ? 1 : 0;
    ocsp.BeforeFStore = OCSPBeforeFSCheckBox->isChecked() ? 1 : 0;
    putText(ocsp.Address, OCSPServerAddressEdit->text());
    putText(ocsp.Port, OCSPServerPortEdit->text());
    if (g.SetOCSP(&ocsp) == 0) {
        failAt(OCSPPage, nullptr, QString::fromUtf8(texts[3]));
        return false;
    }

    const bool ldapOn = UseLDAPCheckBox->isChecked();
    const bool ldapAnonymous = AnonimousLDAPCheckBox->isChecked();
    if (!checkServer(LDAPPage, ldapOn, LDAPAddressEdit, LDAPPortEdit, "LDAP-сервера", false)) {
        return false;
    }
    if (ldapOn && !ldapAnonymous && LDAPUserEdit->text().isEmpty()) {
        failAt(LDAPPage, LDAPUserEdit, QStringLiteral("Не вказане ім'я користувача LDAP-сервера"));
        return false;
    }
    if (ldapOn && !ldapAnonymous && LDAPPasswordEdit->text().isEmpty()) {
        failAt(LDAPPage, LDAPPasswordEdit, QStringLiteral("Не вказаний пароль доступу до LDAP-сервера"));
        return false;
    }
    LDAPSettings ldap{};
    ldap.Use = ldapOn ? 1 : 0;
    putText(ldap.Address, LDAPAddressEdit->text());
    putText(ldap.Port, LDAPPortEdit->text());
    ldap.Anonimous = ldapAnonymous ? 1 : 0;
    putText(ldap.User, LDAPUserEdit->text());
    putText(ldap.Password, LDAPPasswordEdit->text());
    // A certificate lookup over LDAP is switched on exactly when LDAP is used.
    ldap.LookupCert = ldap.Use;
    const int ldapWritten = g.SetLDAP(&ldap);
    qax::wipeObject(ldap);
    if (ldapWritten == 0) {
        failAt(LDAPPage, nullptr, QString::fromUtf8(texts[4]));
        return false;
    }

    const bool cmpOn = UseCMPCheckBox->isChecked();
    if (!checkServer(CMPPage, cmpOn, CMPServerAddressEdit, CMPServerPortEdit, "CMP-сервера", false)) {
        return false;
    }
    CMPSettings cmp{};
    cmp.Use = cmpOn ? 1 : 0;
    putText(cmp.Address, CMPServerAddressEdit->text());
    putText(cmp.Port, CMPServerPortEdit->text());
    if (g.SetCMP(&cmp) == 0) {
        failAt(CMPPage, nullptr, QString::fromUtf8(texts[5]));
        return false;
    }

    int32_t offline = 0;
    // If the mode cannot be read, online mode (0) is written; the result of that write does not
    // affect the return value.
    if (g.GetMode(&offline) == 0) {
        offline = 0;
        g.SetMode(&offline);
    }
    return true;
}

} // namespace tarvel
