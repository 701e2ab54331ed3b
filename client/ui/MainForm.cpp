/*
 * The application's main window: a stack of four pages, where the main page holds the menu bar, a
 * header, the profile panel, either a stub or the task panel, and an update notice, and the other
 * three pages each host a work frame built anew whenever a task opens it. Commands live in window
 * actions; menu items, task buttons and link labels all reach them through Execute, which fires
 * only enabled actions, and BlockGUI sets which actions are enabled from the blocked flag and
 * whether a profile is chosen. Frames and most dialogs come from the shared TMainFormParts hooks
 * when they are set. A 100 ms timer checks once for an update after start-up. Closing from a work
 * page returns to the main page instead, and closing from the main page stops a busy updater and
 * exports the crypto settings.
 */
#include "client/ui/MainForm.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/data/DataVerify.h"
#include "client/core/data/Profile.h"
#include "client/core/data/Utils.h"
#include "client/core/ui/BugReportForm.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/ProfileControl.h"
#include "client/ui/ReceiveTicketsForm.h"
#include "client/ui/SendReportsForm.h"
#include "client/ui/ViewTicketsForm.h"

#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qax {

namespace {

// The title set at construction; ProfileChanged replaces it with one that names the chosen
// profile.
const QString kCaption = QStringLiteral("ЮЛЗ Звітність");
// The update caption's colour; the blink timer compares the label's colour with it to swap between
// this and red.
const QColor kGreen(0, 128, 0);
// The window's least size whatever the font; a larger font makes it larger.
const QSize kLeastSize(640, 480);
// The header band's least height; it grows to its texts in a larger font.
const int kLeastHeaderHeight = 97;

// The page stack, which gives the window its least size without hiding what its pages need: an explicit minimum on
// the window would stop the pages' layouts from raising it in a larger font.
class TPageStack final : public QStackedWidget
{
public:
    using QStackedWidget::QStackedWidget;

    // The stack's own hint wins where it is larger: pages needing 500 by 600 give 640 by 600.
    QSize minimumSizeHint() const override { return QStackedWidget::minimumSizeHint().expandedTo(kLeastSize); }
};

// The width at which a menu bar shows every title of its menus, none of them moved behind the extension button: the
// sum of the titles as the style sizes them, with the spacing before, between and after them and the bar's margins.
int WholeMenuBarWidth(const QMenuBar* Bar)
{
    // The style's metrics are read for this bar, so the width follows its font and style.
    const QStyle* style = Bar->style();
    const QFontMetrics metrics = Bar->fontMetrics();
    const int spacing = style->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, Bar);
    // Panel frame and horizontal margin on both sides, plus the spacing before the first title.
    int width = 2 * style->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, Bar)
                + 2 * style->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, Bar) + spacing;
    for (const QAction* action : Bar->actions()) {
        // Hidden actions and separators take no room on the bar, so they add nothing.
        if (!action->isVisible() || action->isSeparator()) {
            continue;
        }
        QStyleOptionMenuItem option;
        option.initFrom(Bar);
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.text = action->text();
        // The ampersand only marks the mnemonic and is not drawn, so "&File" is measured as
        // "File".
        const QSize text(metrics.horizontalAdvance(QString(action->text()).remove(QLatin1Char('&'))), metrics.height());
        option.rect = QRect(QPoint(0, 0), text);
        // The style adds its own padding around the text size; each title also adds one spacing
        // after it.
        width += style->sizeFromContents(QStyle::CT_MenuBarItem, &option, text, Bar).width() + spacing;
    }
    return width;
}

// A label with a set object name and point size; Bold defaults to false.
QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text, int PointSize, bool Bold = false)
{
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(QString::fromLatin1(Name));
    QFont font = label->font();
    font.setPointSize(PointSize);
    font.setBold(Bold);
    label->setFont(font);
    return label;
}

// Underlined, dark blue and with a pointing hand so it reads as a link; QLabel has no click
// signal, so clicks on it are caught in eventFilter.
QLabel* NewLink(QWidget* Parent, const char* Name, const QString& Text, bool Bold)
{
    QLabel* label = NewLabel(Parent, Name, Text, 9, Bold);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

void SetLabelColor(QLabel* Label, const QColor& Color)
{
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, Color);
    Label->setPalette(palette);
}

// Opens an address from a downloaded description only when it is a web address.
void OpenWebAddress(const QString& Address)
{
    // Strict parsing refuses loosely formed text; the scheme is lowercased so "HTTPS" passes, and
    // an empty host refuses forms like "http:page". Any other address is silently ignored.
    const QUrl url(Address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty()) {
        OpenOutside(url.toString(), AddressFailure(url.toString()));
    }
}

// The presentation when it is there, saying so when it cannot be opened. False when it is not there.
bool RunPresentation()
{
    // Reports a failure only when the presentation exists but did not open; a missing presentation
    // is left to the caller through the false result.
    bool opened = true;
    const bool present = ShowPresentation(&opened);
    if (present && !opened) {
        ShowErrorMessage(QStringLiteral("Не вдалося відкрити файл:\r\n\r\n%1").arg(PresentationPath()));
    }
    return present;
}

// The page's own frame.
TWorkFrame* NewWorkFrame(int Page, QWidget* Parent)
{
    // Pages 1 to 3 get their own frame types; any other number gets a plain TWorkFrame.
    switch (Page) {
    case 1:
        return new TFrameReports(Parent);
    case 2:
        return new TFrameTickets(Parent);
    case 3:
        return new TFrameSavedTickets(Parent);
    default:
        return new TWorkFrame(Parent);
    }
}

} // namespace

// One set of hooks for the whole program, created on first use; a hook left empty makes its
// command fall back to a default or do nothing.
TMainFormParts& TMainFormParts::Current()
{
    static TMainFormParts parts;
    return parts;
}

TqaxMainForm::TqaxMainForm(QWidget* Parent)
    : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("qaxMainForm"));
    setWindowTitle(kCaption);
    resize(kLeastSize);
    // The context is read when help is asked for, so ProfileChanged's later changes to
    // FHelpContext take effect.
    SetHelpContext(this, [this] { return FHelpContext; });

    Pages = new TPageStack(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    setCentralWidget(Pages);
    PanelMain = new QWidget(Pages);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    PanelReports = new QWidget(Pages);
    PanelReports->setObjectName(QStringLiteral("PanelReports"));
    PanelTickets = new QWidget(Pages);
    PanelTickets->setObjectName(QStringLiteral("PanelTickets"));
    PanelSavedTickets = new QWidget(Pages);
    PanelSavedTickets->setObjectName(QStringLiteral("PanelSavedTickets"));
    // Each work page gets a margin-free vertical layout that ShowPage later fills through
    // layout(); the main page's layout is built in BuildMainPage.
    for (QWidget* page : {PanelMain, PanelReports, PanelTickets, PanelSavedTickets}) {
        Pages->addWidget(page);
        if (page != PanelMain) {
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
        }
    }

    // Actions come first because the task buttons follow their enabled state, and the menu comes
    // after the main page because ToolBar is created there.
    BuildActions();
    BuildMainPage();
    BuildMenu();

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // The timer fires only once the event loop runs, so the update check happens after
    // construction; TimerTimer stops it, so it runs once.
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    Timer->start();
    TimerBlinkUpdate = new QTimer(this);
    TimerBlinkUpdate->setObjectName(QStringLiteral("TimerBlinkUpdate"));
    // Started only by ShowUpdateInfo when an update is announced.
    TimerBlinkUpdate->setInterval(1000);
    connect(TimerBlinkUpdate, &QTimer::timeout, this, [this] { TimerBlinkUpdateTimer(); });

    // Everything stays disabled during set-up; the guard's destructor calls BlockGUI(false) when
    // the constructor ends, even if a step throws, so the enabled states are recomputed with the
    // new profile control.
    BlockGUI(true);

    struct Unblock
    {
        TqaxMainForm* Self;

        ~Unblock() { Self->BlockGUI(false); }
    } unblock{this};

    SetPageIndex(0);
    CreateProfileControl();
}

TqaxMainForm::~TqaxMainForm()
{
    // Timers stop first so neither fires into a half-destroyed window.
    Timer->stop();
    TimerBlinkUpdate->stop();
    // Each pointer is cleared before its object is deleted, so code reached during the deletion
    // sees null instead of an object being destroyed.
    TProfileControl* control = FProfileControl;
    FProfileControl = nullptr;
    delete control;
    for (TWorkFrame*& frame : FFrames) {
        TWorkFrame* old = frame;
        frame = nullptr;
        delete old;
    }
    FSplash.reset();
}

// A Key of 0 gives no shortcut and a null Handler connects nothing, leaving the caller to connect
// the action itself.
QAction* TqaxMainForm::NewAction(const char* Name, const char* Caption, int Key, void (TqaxMainForm::*Handler)())
{
    auto* action = new QAction(QString::fromUtf8(Caption), this);
    action->setObjectName(QString::fromLatin1(Name));
    if (Key != 0) {
        action->setShortcut(QKeySequence(Key));
        // Window-wide, so the key works whichever child has focus.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    // Added to the window itself, so that the shortcuts work on every page.
    addAction(action);
    if (Handler) {
        // The member pointer is captured and called on this window each time the action fires.
        connect(action, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    }
    return action;
}

void TqaxMainForm::BuildActions()
{
    ActionReportsSend =
        NewAction("ActionReportsSend", "Відправити звіти", Qt::Key_F5, &TqaxMainForm::ActionReportsSendExecute);
    ActionTicketsGet =
        NewAction("ActionTicketsGet", "Прийняти квитанції", Qt::Key_F4, &TqaxMainForm::ActionTicketsGetExecute);
    ActionTicketsShowSaved = NewAction(
        "ActionTicketsShowSaved", "Переглянути квитанції", Qt::Key_F3, &TqaxMainForm::ActionTicketsShowSavedExecute);
    ActionBackup = NewAction("ActionBackup", "Створити резервну копію даних", 0, &TqaxMainForm::ActionBackupExecute);
    ActionRestore =
        NewAction("ActionRestore", "Відновити дані з резервної копії", 0, &TqaxMainForm::ActionRestoreExecute);
    ActionShowCertificates = NewAction(
        "ActionShowCertificates", "Переглянути сертифікати", Qt::Key_F8, &TqaxMainForm::ActionShowCertificatesExecute);
    ActionShowCRLs = NewAction("ActionShowCRLs", "Переглянути СВС", Qt::Key_F9, &TqaxMainForm::ActionShowCRLsExecute);
    ActionCryptoSettings = NewAction("ActionCryptoSettings",
                                     "Налаштування криптобібліотеки",
                                     Qt::Key_F10,
                                     &TqaxMainForm::ActionCryptoSettingsExecute);
    ActionDocumentation =
        NewAction("ActionDocumentation", "Документація", 0, &TqaxMainForm::ActionDocumentationExecute);
    ActionAbout = NewAction("ActionAbout", "Про програму", Qt::Key_F2, &TqaxMainForm::ActionAboutExecute);
    // No caption: it sits in no menu and is reached from the update link, the About dialog and the
    // update timer.
    ActionUpdateInstall = NewAction("ActionUpdateInstall", "", 0, &TqaxMainForm::ActionUpdateInstallExecute);
    ContractF1391001 = NewAction("ContractF1391001", "Договір про визнання ел. докум. для фіз. осіб", 0, nullptr);
    ContractJ1391001 = NewAction("ContractJ1391001", "Договір про визнання ел. докум. для юрид. осіб", 0, nullptr);
    ContractF1391101 = NewAction("ContractF1391101", "Заява про реєстрацію ел. циф. підпису для фіз. осіб", 0, nullptr);
    ContractJ1391101 = NewAction("ContractJ1391101", "Заява про реєстрацію ел. циф. підпису для юр. осіб", 0, nullptr);
    ContractS1391101 = NewAction("ContractS1391101", "Заявка на реєстрацію ЕЦП до департаменту статистики", 0, nullptr);
    // All five share ContractExecute, which passes the action's object name to ShowReportForm, so
    // renaming an action changes which form is asked for.
    for (QAction* action : {ContractF1391001, ContractJ1391001, ContractF1391101, ContractJ1391101, ContractS1391101}) {
        connect(action, &QAction::triggered, this, [this, action] { ContractExecute(action); });
    }
    ActionRunPresentation =
        NewAction("ActionRunPresentation", "Знайомство з програмою", 0, &TqaxMainForm::ActionRunPresentationExecute);
    ActionFeedback = NewAction("ActionFeedback", "Надіслати відгук", 0, &TqaxMainForm::ActionFeedbackExecute);
    ActionSearchSertificate = NewAction(
        "ActionSearchSertificate", "Пошук сертифікату на сайті ЮЛЗ", 0, &TqaxMainForm::ActionSearchSertificateExecute);
    ActionDatabaseSelect =
        NewAction("ActionDatabaseSelect", "База даних", 0, &TqaxMainForm::ActionDatabaseSelectExecute);
    ActionInputCatalogSelect = NewAction(
        "ActionInputCatalogSelect", "Каталог для вхідних звітів", 0, &TqaxMainForm::ActionInputCatalogSelectExecute);
}

void TqaxMainForm::BuildMenu()
{
    // A menu item shows its own text where it differs from the action's caption; it triggers the action.
    auto item = [this](QMenu* Menu, QAction* Action, const QString& Text) {
        // An empty Text adds the action itself; otherwise a proxy with its own text stands in for
        // it.
        if (Text.isEmpty()) {
            Menu->addAction(Action);
            return;
        }
        QAction* proxy = Menu->addAction(Text);
        proxy->setObjectName(Action->objectName() + QStringLiteral("Item"));
        proxy->setShortcut(Action->shortcut());
        // Only the window's action answers the key; the proxy just displays it, so two window-wide
        // shortcuts never share one key.
        proxy->setShortcutContext(Qt::WidgetShortcut);
        proxy->setEnabled(Action->isEnabled());
        // The proxy follows the action's enabled state whenever the action changes.
        connect(Action, &QAction::changed, proxy, [proxy, Action] { proxy->setEnabled(Action->isEnabled()); });
        // Goes through Execute, so a proxy never runs a disabled action.
        connect(proxy, &QAction::triggered, Action, [Action] { Execute(Action); });
    };
    QMenu* reports = ToolBar->addMenu(QStringLiteral("  Звіти та квитанції"));
    reports->setObjectName(QStringLiteral("MenuReports"));
    item(reports, ActionReportsSend, QStringLiteral("Відправити звіти"));
    item(reports, ActionTicketsGet, QStringLiteral("Прийняти квитанції"));
    item(reports, ActionTicketsShowSaved, QString());
    reports->addSeparator();
    for (QAction* action : {ContractF1391001, ContractJ1391001, ContractF1391101, ContractJ1391101, ContractS1391101}) {
        item(reports, action, QString());
    }
    QMenu* crypto = ToolBar->addMenu(QStringLiteral("  Криптобібліотека"));
    crypto->setObjectName(QStringLiteral("MenuCrypto"));
    item(crypto, ActionShowCertificates, QString());
    item(crypto, ActionShowCRLs, QString());
    item(crypto, ActionCryptoSettings, QStringLiteral("Налаштування"));
    QMenu* dataMenu = ToolBar->addMenu(QStringLiteral("  Робота з даними"));
    dataMenu->setObjectName(QStringLiteral("MenuData"));
    for (QAction* action : {ActionBackup, ActionRestore, ActionDatabaseSelect, ActionInputCatalogSelect}) {
        item(dataMenu, action, QString());
    }
    QMenu* help = ToolBar->addMenu(QStringLiteral("  Допомога"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    for (QAction* action : {ActionRunPresentation, ActionDocumentation, ActionAbout, ActionSearchSertificate}) {
        item(help, action, QString());
    }
    help->addSeparator();
    item(help, ActionFeedback, QString());
    // The window is never narrower than its whole menu bar.
    ToolBar->setMinimumWidth(WholeMenuBarWidth(ToolBar));
}

void TqaxMainForm::BuildMainPage()
{
    auto* main = new QVBoxLayout(PanelMain);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    ToolBar = new QMenuBar(PanelMain);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    // Keeps the bar inside the main page instead of a platform-wide menu bar, so it is hidden with
    // that page.
    ToolBar->setNativeMenuBar(false);
    main->addWidget(ToolBar);

    PanelHeader = new QFrame(PanelMain);
    PanelHeader->setObjectName(QStringLiteral("PanelHeader"));
    // As high as its texts need at the width it has, and never lower than its drawn height.
    PanelHeader->setMinimumHeight(kLeastHeaderHeight);
    PanelHeader->setAutoFillBackground(true);
    QPalette header = PanelHeader->palette();
    header.setColor(QPalette::Window, QColor(0x1f, 0x4e, 0x8c));
    PanelHeader->setPalette(header);
    auto* headerLayout = new QVBoxLayout(PanelHeader);
    headerLayout->setContentsMargins(110, 10, 10, 10);
    LabelHeader1 =
        NewLabel(PanelHeader, "LabelHeader1", QStringLiteral("Захист звітності до державних установ України"), 12);
    LabelHeader2 =
        NewLabel(PanelHeader,
                 "LabelHeader2",
                 QStringLiteral("Обмін захищеними документами з КВРА, ДПІ, УкрСтат.  Відправка підготовлених "
                                "звітів.  Отримання  та розшифровка квитанцій."),
                 9);
    // Wrapping lets the header grow taller at narrow widths instead of cutting the text.
    LabelHeader2->setWordWrap(true);
    for (QLabel* label : {LabelHeader1, LabelHeader2}) {
        SetLabelColor(label, Qt::white);
        headerLayout->addWidget(label);
    }
    main->addWidget(PanelHeader);

    PanelProfileControl = new QWidget(PanelMain);
    PanelProfileControl->setObjectName(QStringLiteral("PanelProfileControl"));
    // Never lower than its drawn height; higher when the profile control needs it in a larger font.
    PanelProfileControl->setMinimumHeight(36);
    auto* profileLayout = new QHBoxLayout(PanelProfileControl);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    main->addWidget(PanelProfileControl);

    // Shown while no profile is chosen; ProfileChanged swaps it with PanelAction, and both take
    // the spare height.
    PanelStub = new QWidget(PanelMain);
    PanelStub->setObjectName(QStringLiteral("PanelStub"));
    PanelStub->setAccessibleName(
        QStringLiteral("Для продовження роботи додайте профіль, натиснувши кнопку \"Нове підприємство\""));
    auto* stubLayout = new QVBoxLayout(PanelStub);
    LabelTextNoData = NewLabel(PanelStub,
                               "LabelTextNoData",
                               QStringLiteral("Для продовження роботи додайте профіль, натиснувши кнопку \"Нове "
                                              "підприємство\" на панелі інструментів"),
                               10);
    LabelTextNoData->setAlignment(Qt::AlignCenter);
    LabelTextNoData->setWordWrap(true);
    stubLayout->addWidget(LabelTextNoData);
    main->addWidget(PanelStub, 1);

    PanelAction = new QWidget(PanelMain);
    PanelAction->setObjectName(QStringLiteral("PanelAction"));
    auto* actionLayout = new QVBoxLayout(PanelAction);
    LabelChoseJob = NewLabel(PanelAction, "LabelChoseJob", QStringLiteral("Оберіть завдання"), 12);
    actionLayout->addWidget(LabelChoseJob);
    auto* buttons = new QHBoxLayout();
    // Raised picture buttons, so that the two tasks read as buttons rather than as captions.
    auto taskButton = [this](const char* Name, const QString& Text, const QIcon& Picture) {
        auto* button = new QToolButton(PanelAction);
        button->setObjectName(QString::fromLatin1(Name));
        button->setText(Text);
        button->setIcon(Picture);
        button->setIconSize(QSize(48, 48));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(false);
        button->setMinimumSize(200, 80);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QFont font = button->font();
        font.setPointSize(11);
        button->setFont(font);
        return button;
    };
    ButtonSend = taskButton("ButtonSend",
                            QStringLiteral("Відправити звіти"),
                            QIcon::fromTheme(QStringLiteral("mail-send"), style()->standardIcon(QStyle::SP_ArrowUp)));
    ButtonReceive =
        taskButton("ButtonReceive",
                   QStringLiteral("Прийняти квитанції"),
                   QIcon::fromTheme(QStringLiteral("mail-receive"), style()->standardIcon(QStyle::SP_ArrowDown)));
    buttons->addWidget(ButtonSend);
    buttons->addWidget(ButtonReceive);
    // Buttons go through Execute and copy their action's enabled state, so they obey BlockGUI like
    // the menu.
    connect(ButtonSend, &QToolButton::clicked, this, [this] { Execute(ActionReportsSend); });
    connect(ButtonReceive, &QToolButton::clicked, this, [this] { Execute(ActionTicketsGet); });
    connect(
        ActionReportsSend, &QAction::changed, this, [this] { ButtonSend->setEnabled(ActionReportsSend->isEnabled()); });
    connect(ActionTicketsGet, &QAction::changed, this, [this] {
        ButtonReceive->setEnabled(ActionTicketsGet->isEnabled());
    });
    actionLayout->addLayout(buttons);
    auto* line = new QFrame(PanelAction);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    actionLayout->addWidget(line);
    auto* showTickets = new QHBoxLayout();
    auto* showTicketsIcon = new QLabel(PanelAction);
    showTicketsIcon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(16, 16));
    showTickets->addWidget(showTicketsIcon);
    LabelShowTickets =
        NewLink(PanelAction, "LabelShowTickets", QStringLiteral("Переглянути збережені квитанції"), false);
    // Lets eventFilter turn a click on the label into the saved-tickets action.
    LabelShowTickets->installEventFilter(this);
    showTickets->addWidget(LabelShowTickets, 1);
    actionLayout->addLayout(showTickets);
    actionLayout->addStretch(1);
    // Hidden until ProfileChanged finds a profile.
    PanelAction->hide();
    main->addWidget(PanelAction, 1);

    PanelUpdateInfo = new QWidget(PanelMain);
    PanelUpdateInfo->setObjectName(QStringLiteral("PanelUpdateInfo"));
    PanelUpdateInfo->setMinimumHeight(20);
    auto* updateLayout = new QHBoxLayout(PanelUpdateInfo);
    updateLayout->setContentsMargins(10, 0, 10, 0);
    LabelUpdateCaption = NewLabel(PanelUpdateInfo, "LabelUpdateCaption", QString(), 9, true);
    SetLabelColor(LabelUpdateCaption, kGreen);
    LabelUpdateInfo = NewLink(PanelUpdateInfo, "LabelUpdateInfo", QStringLiteral("Встановити..."), true);
    LabelUpdateInfo->installEventFilter(this);
    updateLayout->addWidget(LabelUpdateCaption, 1);
    updateLayout->addWidget(LabelUpdateInfo);
    // Hidden until ShowUpdateInfo finds an update.
    PanelUpdateInfo->hide();
    main->addWidget(PanelUpdateInfo);

    auto* footer = new QFrame(PanelMain);
    footer->setObjectName(QStringLiteral("ImageFooter"));
    footer->setFixedHeight(13);
    footer->setAutoFillBackground(true);
    // Same palette as the header, so the footer band has the same colour.
    footer->setPalette(header);
    main->addWidget(footer);
}

bool TqaxMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Acts on release, and returning true consumes the event so the label does nothing more with
    // it.
    if (Event->type() == QEvent::MouseButtonRelease) {
        if (Watched == LabelShowTickets) {
            Execute(ActionTicketsShowSaved);
            return true;
        }
        if (Watched == LabelUpdateInfo) {
            Execute(ActionUpdateInstall);
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TqaxMainForm::Execute(QAction* Action)
{
    // A null or disabled action is ignored, so buttons, links and menu proxies cannot get past a
    // blocked GUI.
    if (Action && Action->isEnabled()) {
        Action->trigger();
    }
}

void TqaxMainForm::SetPageIndex(int Value)
{
    // The index is stored even when it is out of range, while the stack stays put: 5 sets
    // FPageIndex to 5 and leaves the shown page unchanged.
    FPageIndex = Value;
    static constexpr int kPages = 4;
    if (Value >= 0 && Value < kPages) {
        QWidget* page = Value == 0   ? PanelMain
                        : Value == 1 ? PanelReports
                        : Value == 2 ? PanelTickets
                                     : PanelSavedTickets;
        Pages->setCurrentWidget(page);
    }
}

bool TqaxMainForm::HasProfile() const
{
    // Only a positive profile id counts as a chosen profile.
    return FProfileControl && FProfileControl->CurrentProfileId() > 0;
}

void TqaxMainForm::CreateProfileControl()
{
    // The old control is removed first, so the panel's layout never holds two.
    if (FProfileControl) {
        TProfileControl* old = FProfileControl;
        FProfileControl = nullptr;
        delete old;
    }
    FProfileControl = new TProfileControl(PanelProfileControl);
    PanelProfileControl->layout()->addWidget(FProfileControl);
    // The control learns whether the main page is shown by reading FPageIndex at call time.
    FProfileControl->SetMainPageShown([this] { return FPageIndex == 0; });
    FProfileControl->SetOnChange([this] { ProfileChanged(); });
}

void TqaxMainForm::ProfileChanged()
{
    // Both exits end by calling BlockGUI(false), which recomputes every action with the new
    // profile.
    struct Unblock
    {
        TqaxMainForm* Self;

        ~Unblock() { Self->BlockGUI(false); }
    } unblock{this};

    // No control, or an id of 0 or less, means no profile: the stub replaces the task panel.
    if (!FProfileControl || FProfileControl->CurrentProfileId() <= 0) {
        FHelpContext = 1030;
        PanelAction->hide();
        PanelStub->show();
        return;
    }
    FHelpContext = 1000;
    TProfile profile;
    LoadProfile(FProfileControl->CurrentProfileId(), profile);
    // The title shows the profile's name and code.
    setWindowTitle(QStringLiteral("ЮЛЗ Звітність - %1 (ЄДРПОУ - %2)").arg(profile.name, profile.Code));
    PanelStub->hide();
    PanelAction->show();
}

void TqaxMainForm::BlockGUI(bool Value)
{
    FBlockGUI = Value;
    if (FProfileControl) {
        // The profile control's button follows the flag as well, so the profile cannot change
        // while blocked.
        FProfileControl->Button->setEnabled(!Value);
    }
    const bool free = !FBlockGUI;
    // Profile-bound actions need both a free GUI and a chosen profile.
    const bool withProfile = free && HasProfile();
    for (QAction* action : {ActionReportsSend, ActionTicketsGet, ActionTicketsShowSaved, ActionBackup}) {
        action->setEnabled(withProfile);
    }
    for (QAction* action : {ActionRestore,
                            ActionShowCertificates,
                            ActionShowCRLs,
                            ActionDocumentation,
                            ActionAbout,
                            ActionCryptoSettings,
                            ActionUpdateInstall}) {
        action->setEnabled(free);
    }
    // Depends only on the presentation file existing, whatever the blocked flag.
    ActionRunPresentation->setEnabled(QFileInfo::exists(PresentationPath()));
    for (QAction* action : {ActionFeedback, ActionDatabaseSelect, ActionInputCatalogSelect}) {
        action->setEnabled(free);
    }
    for (QAction* action : {ContractF1391001, ContractF1391101, ContractJ1391001, ContractJ1391101, ContractS1391101}) {
        action->setEnabled(withProfile);
    }
}

TWorkFrame* TqaxMainForm::Frame(int Page) const
{
    // FFrames is used at indexes 1 to 3 only; any other page gives null.
    return Page >= 1 && Page <= 3 ? FFrames[Page] : nullptr;
}

void TqaxMainForm::ShowPage(int Page)
{
    // Any page other than 1 or 2 goes into PanelSavedTickets, so callers pass only 1 to 3.
    QWidget* host = Page == 1 ? PanelReports : Page == 2 ? PanelTickets : PanelSavedTickets;
    // The previous frame is deleted, so each opening starts with a fresh frame.
    if (FFrames[Page]) {
        TWorkFrame* old = FFrames[Page];
        FFrames[Page] = nullptr;
        delete old;
    }
    const auto& parts = TMainFormParts::Current();
    TWorkFrame* frame = parts.NewFrame ? parts.NewFrame(Page, host) : NewWorkFrame(Page, host);
    // Reparented in case a hook built the frame with another parent.
    frame->setParent(host);
    host->layout()->addWidget(frame);
    FFrames[Page] = frame;
    const int32_t id = FProfileControl ? FProfileControl->CurrentProfileId() : 0;
    // The saved-tickets frame gets its profile before it is shown; the other two are shown first,
    // so swapping the order changes whether a frame is visible when SetProfileId runs.
    if (Page == 3) {
        frame->SetProfileId(id);
        SetPageIndex(Page);
    } else {
        SetPageIndex(Page);
        frame->SetProfileId(id);
    }
}

void TqaxMainForm::ActionReportsSendExecute()
{
    // Runs only from the main page with a chosen profile, as do the two next handlers.
    if (FPageIndex == 0 && HasProfile()) {
        ShowPage(1);
    }
}

void TqaxMainForm::ActionTicketsGetExecute()
{
    if (FPageIndex == 0 && HasProfile()) {
        ShowPage(2);
    }
}

void TqaxMainForm::ActionTicketsShowSavedExecute()
{
    if (FPageIndex == 0 && HasProfile()) {
        ShowPage(3);
    }
}

void TqaxMainForm::ActionBackupExecute()
{
    // Only from the main page, and nothing happens when no backup hook is set.
    if (FPageIndex == 0 && TMainFormParts::Current().ShowBackupDialog) {
        TMainFormParts::Current().ShowBackupDialog();
    }
}

void TqaxMainForm::VerifyAndRebuild()
{
    try {
        // A failed check hides the splash before the message, so the message is not left beneath
        // it; the profile control is rebuilt either way.
        VerifyData();
    } catch (const Error& E) {
        if (FSplash) {
            FSplash->Hide();
        }
        ShowErrorMessage(QStringLiteral("Помилка перевірки цілісності даних: %1").arg(E.message()));
    }
    CreateProfileControl();
}

void TqaxMainForm::ActionRestoreExecute()
{
    if (FPageIndex != 0) {
        return;
    }
    const auto& parts = TMainFormParts::Current();
    QString fileName;
    if (parts.ChooseBackupFile) {
        // The hook chooses the file when set; otherwise a standard dialog opens in the data
        // folder.
        fileName = parts.ChooseBackupFile(this, GetDataDir());
    } else {
        QFileDialog dialog(
            this, QString(), QString(), QStringLiteral("Файл резервної копії (*.backup);;Всі файли (*)"));
        platform::prepareFileDialog(dialog, GetDataDir());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            fileName = dialog.selectedFiles().constFirst();
        }
    }
    // Goes on only when a file was chosen, a restore hook exists and it returns true.
    if (fileName.isEmpty() || !parts.ShowRestoreDialog || !parts.ShowRestoreDialog(fileName)) {
        return;
    }
    BlockGUI(true);
    GetSplash()->ShowMessage(QStringLiteral("Перевірка цілісності даних. Зачекайте..."));

    // After the rebuild, even if it throws, the splash is hidden and the GUI unblocked.
    struct Finally
    {
        TqaxMainForm* Self;

        ~Finally()
        {
            Self->GetSplash()->Hide();
            Self->BlockGUI(false);
        }
    } finally{this};

    VerifyAndRebuild();
}

void TqaxMainForm::ActionDatabaseSelectExecute()
{
    const auto& parts = TMainFormParts::Current();
    // Only a result of 1 from the database dialog leads to a check and rebuild.
    if (parts.ShowDatabaseDialog && parts.ShowDatabaseDialog(this) == 1) {
        VerifyAndRebuild();
    }
}

void TqaxMainForm::ActionInputCatalogSelectExecute()
{
    if (TMainFormParts::Current().ShowInputCatalogDialog) {
        TMainFormParts::Current().ShowInputCatalogDialog(this);
    }
}

void TqaxMainForm::ActionShowCertificatesExecute()
{
    if (FPageIndex == 0) {
        // The three crypto windows open only from the main page.
        Core::CryptoManager()->ShowCertificates();
    }
}

void TqaxMainForm::ActionShowCRLsExecute()
{
    if (FPageIndex == 0) {
        Core::CryptoManager()->ShowCRLs();
    }
}

void TqaxMainForm::ActionCryptoSettingsExecute()
{
    if (FPageIndex == 0) {
        Core::CryptoManager()->ShowSettings();
    }
}

void TqaxMainForm::ActionDocumentationExecute()
{
    ShowHelpContext(1000);
}

void TqaxMainForm::ActionAboutExecute()
{
    // A result of 1 from About asks for the update install through Execute, so it runs only while
    // that action is enabled.
    if (TMainFormParts::Current().ShowAboutDialog && TMainFormParts::Current().ShowAboutDialog() == 1) {
        Execute(ActionUpdateInstall);
    }
}

void TqaxMainForm::ContractExecute(QAction* Action)
{
    const auto& parts = TMainFormParts::Current();
    if (!parts.ShowReportForm) {
        return;
    }
    // Passes the action's object name and the profile id, 0 without a control; a result of 1 goes
    // on to sending reports.
    if (parts.ShowReportForm(Action->objectName(), FProfileControl ? FProfileControl->CurrentProfileId() : 0, this)
        == 1) {
        Execute(ActionReportsSend);
    }
}

void TqaxMainForm::ActionRunPresentationExecute()
{
    RunPresentation();
}

void TqaxMainForm::ActionFeedbackExecute()
{
    // The thanks appear only when ShowBugReport returns true.
    if (ShowBugReport(QString(), true)) {
        ShowInfoMessage(QStringLiteral("Дякуємо за інформацію. Ваша думка обов'язково буде врахована."));
    }
}

void TqaxMainForm::ActionSearchSertificateExecute()
{
    OpenOutside(kCertificateSearchUrl, AddressFailure(kCertificateSearchUrl), this);
}

ISplashPtr TqaxMainForm::GetSplash()
{
    // Created on first use and kept for reuse, with its cancel button hidden.
    if (!FSplash) {
        FSplash = Core::NewSplash(this);
        FSplash->SetCancelVisible(false);
    }
    return FSplash;
}

void TqaxMainForm::TimerTimer()
{
    // Stopped first: the check runs once, and the timer cannot fire again while a dialog from the
    // install steps runs its own event loop.
    Timer->stop();
    try {
        if (Core::Updater()->CheckForUpdate()) {
            ShowUpdateInfo();
            ActionUpdateInstallExecute();
        }
    } catch (...) {
        // The start-up check stays silent whatever happens.
    }
}

void TqaxMainForm::ShowUpdateInfo()
{
    // The notice is reset first, so a revision of 0 or less leaves it hidden and not blinking.
    PanelUpdateInfo->hide();
    TimerBlinkUpdate->stop();
    TUpdateInfo info;
    Core::Updater()->ReadUpdateInfo(info);
    if (info.Revision <= 0) {
        return;
    }
    // The update's description becomes the tooltip of both labels.
    LabelUpdateCaption->setText(QStringLiteral("Доступне оновлення: \"%1\"").arg(info.Name));
    LabelUpdateCaption->setToolTip(info.Description);
    LabelUpdateInfo->setToolTip(info.Description);
    PanelUpdateInfo->show();
    TimerBlinkUpdate->start();
}

void TqaxMainForm::TimerBlinkUpdateTimer()
{
    // Each second the caption swaps colour: green becomes red, and any other colour becomes green.
    const bool green = LabelUpdateCaption->palette().color(QPalette::WindowText) == kGreen;
    SetLabelColor(LabelUpdateCaption, green ? QColor(Qt::red) : kGreen);
}

void TqaxMainForm::UpdateDownloadProgress(uint8_t Percent)
{
    GetSplash()->ShowMessage(QStringLiteral("Завантаження оновлення: %1 %. Зачекайте...").arg(Percent));
}

void TqaxMainForm::ActionUpdateInstallExecute()
{
    // Every exit ends by calling BlockGUI(false) through the guard's destructor.
    BlockGUI(true);

    struct Unblock
    {
        TqaxMainForm* Self;

        ~Unblock() { Self->BlockGUI(false); }
    } unblock{this};

    const IUpdaterPtr updater = Core::Updater();
    TUpdateInfo info;
    updater->ReadUpdateInfo(info);
    // Only a negative revision counts as unreadable; a revision of 0 goes on here.
    if (info.Revision < 0) {
        ShowWarningMessage(QStringLiteral("Неможливо прочитати інформацію про апдейт."));
        return;
    }
    // With no file but an info address, the description is shown, or a default text when it is
    // empty, and the address opens only if it is a web address.
    if (info.FileURL.isEmpty() && !info.InfoURL.isEmpty()) {
        ShowInfoMessage(info.Description.isEmpty()
                            ? QStringLiteral("Оновлення а автоматичному режимі неможливе. Для оновлення програми "
                                             "перейдіть, будь-ласка, на сайт виробника.")
                            : info.Description,
                        this);
        OpenWebAddress(info.InfoURL);
        return;
    }
    const QString question =
        QStringLiteral("Знайдено оновлення: \"%1\".\r\n\r\n%2\r\n\r\nРозмір оновлення: %3. Завантажити зараз?")
            .arg(info.Name, info.Description, info.Size);
    // Anything but a result of 6 ends the install here.
    if (AskYesNo(question, this, QStringLiteral("Оновлення")) != 6) {
        return;
    }
    GetSplash()->ShowMessage(QStringLiteral("Початок завантаження оновлення..."));
    {
        struct HideSplash
        {
            TqaxMainForm* Self;

            ~HideSplash() { Self->GetSplash()->Hide(); }
        } hide{this};

        // Each progress report shows the percent on the splash.
        updater->SetOnDownload([this](uint8_t Percent) { UpdateDownloadProgress(Percent); });
        updater->DownloadUpdate();
    }
    if (!updater->IsUpdateDownloaded()) {
        return;
    }
    // The user is told before InstallUpdate is called.
    ShowInfoMessage(QStringLiteral("Для застосування оновлення необхідно закрити програму."));
    updater->InstallUpdate();
}

void TqaxMainForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // Only the first show runs the first-start presentation.
    if (FShownOnce) {
        return;
    }
    FShownOnce = true;
    const IConfigurationPtr configuration = Core::Configuration();
    // The presentation runs only while the setting is empty; when it is missing the flag stays
    // unset and the next start tries again.
    if (configuration->GetSetting(QStringLiteral("not_first_running")).isEmpty() && RunPresentation()) {
        configuration->SetSetting(QStringLiteral("not_first_running"), QStringLiteral("true"));
    }
}

void TqaxMainForm::closeEvent(QCloseEvent* Event)
{
    bool canClose = true;
    // On the main page closing is refused while blocked; on a work page whose frame allows it the
    // window goes back to the main page and the event is still ignored, so it takes a second close
    // from the main page to quit.
    if (FPageIndex == 0) {
        canClose = !FBlockGUI;
    } else if (FPageIndex >= 1 && FPageIndex <= 3) {
        canClose = FFrames[FPageIndex] ? FFrames[FPageIndex]->CanClose() : true;
        if (canClose) {
            SetPageIndex(0);
            canClose = false;
        }
    }
    if (!canClose) {
        Event->ignore();
        return;
    }
    const IUpdaterPtr updater = Core::Updater();
    // A busy updater is stopped before the window closes.
    if (updater->IsBusy()) {
        updater->Terminate();
    }
    const QString settings = GetDataDir() + QStringLiteral("settings.reg");
    // The old settings file is deleted first, so the export writes a new one.
    if (QFileInfo::exists(settings)) {
        DeleteFileEx(settings);
    }
    Core::CryptoManager()->ExportSettings(settings);
    Event->accept();
}

} // namespace qax
