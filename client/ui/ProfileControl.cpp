/*
 * A profile chooser: a bold label with the current profile's name beside a tool button whose popup
 * menu lists the stored profiles and the add, edit and delete actions. The constructor loads the
 * list and the saved current id, builds the button and menu, then selects that profile. Each later
 * change goes through SetCurrentProfile, which stores the choice in the configuration, updates the
 * label and check marks, and then calls the handler given to SetOnChange. Adding, editing and
 * deleting change storage first, then update FProfiles, rebuild the menu and select a profile
 * again, so the menu is always rebuilt from FProfiles.
 */
#include "client/ui/ProfileControl.h"

#include "client/core/Core.h"
#include "client/core/Dialogs.h"
#include "client/core/data/Profile.h"
#include "client/core/ui/WindowSize.h"
#include "client/ui/ProfileEditForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>

namespace qax {

namespace {

// The button's width, wider when its caption and image need more.
constexpr int kButtonWidth = 153;

// A function-local static, so the editor can be replaced before any control exists; an empty one
// means RunEditor falls back to EditProfile.
TProfileControl::ProfileEditor& EditorSlot()
{
    static TProfileControl::ProfileEditor editor;
    return editor;
}

// Window-context shortcuts fire while the top-level window is active, but only for actions added
// to a widget in it; the constructor adds just the add and edit actions to the frame.
QAction* NewAction(QObject* Owner, const char* Name, const char* Caption, const char* Hint, const QKeySequence& Key)
{
    auto* action = new QAction(QString::fromUtf8(Caption), Owner);
    action->setObjectName(QString::fromLatin1(Name));
    action->setToolTip(QString::fromUtf8(Hint));
    action->setStatusTip(QString::fromUtf8(Hint));
    if (!Key.isEmpty()) {
        action->setShortcut(Key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    return action;
}

// The style's own drop-down arrow as an image, so it takes its room beside the caption like any image rather than
// being laid over the caption as a button's arrow is in a right-to-left button.
QIcon MenuArrowIcon(QWidget* Button)
{
    // The image is drawn at device-pixel size with the matching ratio, so the arrow stays sharp on
    // high-density screens.
    const int side = Button->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, Button);
    const qreal ratio = Button->devicePixelRatioF();
    QPixmap image(QSize(side, side) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOption option;
    option.initFrom(Button);
    option.rect = QRect(0, 0, side, side);
    option.state |= QStyle::State_Enabled;
    Button->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, Button);
    painter.end();
    return QIcon(image);
}

// A tool button lays its caption and image on the inside of its frame; this one keeps the style's button margin clear
// on both sides, as a push button does, and is that much wider.
class TPaddedButtonStyle final : public QProxyStyle
{
public:
    // The label's rectangle is narrowed by the style's button margin on both sides, and
    // sizeFromContents widens the button by the same amount. For example, a margin of 6 pixels
    // keeps 6 clear on each side and makes the button 12 wider.
    void drawControl(ControlElement Element,
                     const QStyleOption* Option,
                     QPainter* Painter,
                     const QWidget* Widget) const override
    {
        if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(Option);
            button && Element == CE_ToolButtonLabel) {
            QStyleOptionToolButton padded(*button);
            const int margin = pixelMetric(PM_ButtonMargin, Option, Widget);
            padded.rect.adjust(margin, 0, -margin, 0);
            QProxyStyle::drawControl(Element, &padded, Painter, Widget);
            return;
        }
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
    }

    QSize sizeFromContents(ContentsType Type,
                           const QStyleOption* Option,
                           const QSize& Size,
                           const QWidget* Widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(Type, Option, Size, Widget);
        if (Type == CT_ToolButton) {
            size.rwidth() += 2 * pixelMetric(PM_ButtonMargin, Option, Widget);
        }
        return size;
    }
};

} // namespace

// Returns the editor it replaces, so a caller can put it back later.
TProfileControl::ProfileEditor TProfileControl::SetProfileEditor(ProfileEditor Editor)
{
    ProfileEditor previous = EditorSlot();
    EditorSlot() = std::move(Editor);
    return previous;
}

TProfileControl::TProfileControl(QWidget* Owner)
    : QFrame(Owner)
{
    setObjectName(QStringLiteral("ProfileControl"));
    setMaximumWidth(640);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);

    LabelText = new QLabel(this);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    LabelText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font(QStringLiteral("Verdana"), 9);
    font.setBold(true);
    LabelText->setFont(font);
    // A long name keeps its beginning and shows an ellipsis at its end; the whole name is in the tooltip.
    SetElidedText(LabelText, QStringLiteral("Підприємство:"), Qt::ElideRight);
    layout->addWidget(LabelText, 1);

    Button = new QToolButton(this);
    Button->setObjectName(QStringLiteral("Button"));
    Button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Owned by the frame rather than the button, so that it outlives the button.
    auto* style = new TPaddedButtonStyle;
    style->setParent(this);
    Button->setStyle(style);
    layout->addWidget(Button);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });

    ActionEnterpriseAdd = NewAction(
        this, "ActionEnterpriseAdd", "Нове підприємство...", "Додати нове підприємство", QKeySequence(Qt::Key_F7));
    ActionEnterpriseEdit = NewAction(this,
                                     "ActionEnterpriseEdit",
                                     "Редагувати підприємство...",
                                     "Редагувати підприємство",
                                     QKeySequence(Qt::Key_F6));
    ActionEnterpriseDel =
        NewAction(this, "ActionEnterpriseDel", "Видалити підприємство", "Видалити підприємство", QKeySequence());
    ActionEnterpriseChange = NewAction(this,
                                       "ActionEnterpriseChange",
                                       "Змінити підприємство",
                                       "Змінити підприємство, додати або видалити підприємство",
                                       QKeySequence());
    ActionEnterpriseChange->setIcon(MenuArrowIcon(Button));
    addAction(ActionEnterpriseAdd);
    addAction(ActionEnterpriseEdit);
    connect(ActionEnterpriseAdd, &QAction::triggered, this, [this] { ActionEnterpriseAddExecute(); });
    connect(ActionEnterpriseEdit, &QAction::triggered, this, [this] { ActionEnterpriseEditExecute(); });
    connect(ActionEnterpriseDel, &QAction::triggered, this, [this] { ActionEnterpriseDelExecute(); });
    connect(ActionEnterpriseChange, &QAction::triggered, this, [this] { ActionEnterpriseChangeExecute(); });

    // The order matters: BuildProfileMenu and SetCurrentProfile read FProfiles and
    // FCurrentProfileId. No change handler is set yet, so nothing is notified here.
    LoadProfileList();
    BuildProfileMenu();
    SetCurrentProfile(FCurrentProfileId);
}

// Calls the new handler at once, so the receiver starts with the current profile and doesn't have
// to wait for the first change.
void TProfileControl::SetOnChange(std::function<void()> Handler)
{
    FChangeEvent = std::move(Handler);
    if (FChangeEvent) {
        FChangeEvent();
    }
}

void TProfileControl::LoadProfileList()
{
    TProfiles profiles;
    LoadProfiles(profiles);
    bool ok = false;
    // A missing or non-numeric setting falls back to 0. Later, an id that isn't in the list
    // becomes the first profile's id, and an empty list gives -1. For example, a saved 7 with
    // stored ids 3 and 5 selects 3.
    FCurrentProfileId = Core::Configuration()->GetSetting(QStringLiteral("profile_current")).toInt(&ok);
    if (!ok) {
        FCurrentProfileId = 0;
    }
    bool found = false;
    FProfiles.clear();
    for (const TProfile& profile : profiles) {
        FProfiles.append({profile.name, profile.Id});
        found = found || profile.Id == FCurrentProfileId;
    }
    if (FProfiles.isEmpty()) {
        FCurrentProfileId = -1;
    } else if (!found) {
        FCurrentProfileId = FProfiles.first().Id;
    }
}

void TProfileControl::BuildProfileMenu()
{
    // A tool button with more actions than its default one draws the style's menu mark and offers them on a long
    // press; the button stands for one action at a time.
    for (QAction* action : Button->actions()) {
        Button->removeAction(action);
    }
    // With no profiles, the button offers only "add" and hides the label. With profiles, it opens
    // the menu, and its layout direction is flipped so the arrow image sits after the caption.
    if (FProfiles.isEmpty()) {
        Button->setDefaultAction(ActionEnterpriseAdd);
        Button->setText(ActionEnterpriseAdd->text());
        Button->setMinimumWidth(std::max(kButtonWidth, Button->sizeHint().width()));
        Button->setLayoutDirection(Qt::LeftToRight);
        LabelText->hide();
        return;
    }
    Button->setDefaultAction(ActionEnterpriseChange);
    Button->setText(ActionEnterpriseChange->text());
    Button->setMinimumWidth(std::max(kButtonWidth, Button->sizeHint().width()));
    // The image goes to the right of the caption.
    Button->setLayoutDirection(Qt::RightToLeft);
    LabelText->show();
    // Only the per-profile items belong to the menu and are deleted. The shared add, edit and
    // delete actions belong to the frame, so they are only detached.
    for (QAction* item : PopupMenu->actions()) {
        PopupMenu->removeAction(item);
        if (item->parent() == PopupMenu) {
            item->deleteLater();
        }
    }
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionEnterpriseEdit);
    PopupMenu->addAction(ActionEnterpriseAdd);
    PopupMenu->addAction(ActionEnterpriseDel);
    // Each profile item goes in front of the current first entry, so the profiles end up above the
    // separator in reverse order. For example, profiles A, B, C give C, B, A, then the separator,
    // Edit, Add and Del.
    for (const TProfileLine& line : FProfiles) {
        auto* item = new QAction(line.Name, PopupMenu);
        item->setData(line.Id);
        item->setCheckable(true);
        item->setChecked(line.Id == FCurrentProfileId);
        connect(item, &QAction::triggered, this, [this, item] { OnMenuItemClick(item); });
        const QList<QAction*> items = PopupMenu->actions();
        PopupMenu->insertAction(items.isEmpty() ? nullptr : items.first(), item);
    }
}

void TProfileControl::PopupMenuPopup()
{
    // Runs each time the menu opens. Entries with no positive id in their data (the separator and
    // the shared actions) are skipped, and each profile is reloaded so its name and stored-ticket
    // count are fresh. For example, a name X with 3 tickets shows as "X (3)".
    for (QAction* item : PopupMenu->actions()) {
        const int32_t id = item->data().toInt();
        if (id <= 0) {
            continue;
        }
        TProfile profile;
        LoadProfile(id, profile);
        const int32_t count = TicketsCount(profile.Code);
        item->setText(count > 0 ? QStringLiteral("%1 (%2)").arg(profile.name).arg(count) : profile.name);
    }
}

void TProfileControl::ActionEnterpriseChangeExecute()
{
    // The button's position is in this frame's coordinates, so the frame maps it to the screen and
    // the menu opens just under the button.
    PopupMenu->popup(mapToGlobal(QPoint(Button->x(), Button->y() + Button->height())));
}

void TProfileControl::OnMenuItemClick(QAction* Item)
{
    const int32_t id = Item->data().toInt();
    if (id != FCurrentProfileId) {
        SetCurrentProfile(id);
    } else {
        // Clicking the checked item of a checkable action unchecks it, so the check is put back
        // when the same profile is chosen again.
        Item->setChecked(true);
    }
}

void TProfileControl::SetCurrentProfile(int32_t Id)
{
    FCurrentProfileId = Id;

    // The destructor runs at every exit from this method and after the updates below. So the
    // change handler is called on each call, even for an empty list or id -1.
    struct Notify
    {
        TProfileControl* Self;

        ~Notify()
        {
            if (Self->FChangeEvent) {
                Self->FChangeEvent();
            }
        }
    } notify{this};

    // The label, the stored setting and the check marks change only for a non-negative id with
    // profiles present. An id missing from the list gives an empty label.
    if (!FProfiles.isEmpty() && Id >= 0) {
        Core::Configuration()->SetSetting(QStringLiteral("profile_current"), QString::number(Id));
        const int index = IndexOfProfile(Id);
        SetElidedText(LabelText, index >= 0 ? FProfiles[index].Name : QString(), Qt::ElideRight);
        for (QAction* item : PopupMenu->actions()) {
            if (item->isCheckable()) {
                item->setChecked(item->data().toInt() == Id);
            }
        }
    }
}

int TProfileControl::IndexOfProfile(int32_t Id) const
{
    for (int i = 0; i < FProfiles.size(); ++i) {
        if (FProfiles[i].Id == Id) {
            return i;
        }
    }
    return -1;
}

// Id goes in as 0 for a new profile or as the profile to edit. The editor may set it, and returns
// true only when the profile was stored.
static bool RunEditor(int32_t& Id, QWidget* Owner)
{
    if (EditorSlot()) {
        return EditorSlot()(Id, Owner);
    }
    return EditProfile(Id, Owner);
}

void TProfileControl::ActionEnterpriseAddExecute()
{
    // Nothing happens unless MainPageShown allows it, so the F7 shortcut does nothing there.
    if (!MainPageShown()) {
        return;
    }
    int32_t id = 0;
    if (!RunEditor(id, window())) {
        return;
    }
    TProfile profile;
    // The new profile's name is read back from storage and appended to the list in memory, so the
    // list isn't reloaded.
    LoadProfile(id, profile);
    FProfiles.append({profile.name, id});
    BuildProfileMenu();
    SetCurrentProfile(id);
}

void TProfileControl::ActionEnterpriseEditExecute()
{
    // An id of 0 or less (none chosen, or -1 for an empty list) means there is nothing to edit.
    if (FCurrentProfileId <= 0 || !MainPageShown()) {
        return;
    }
    int32_t id = FCurrentProfileId;
    if (!RunEditor(id, window())) {
        return;
    }
    TProfile profile;
    // Only the name can change in the list, so the name is read again under the same id and the
    // menu is rebuilt to show it.
    LoadProfile(FCurrentProfileId, profile);
    const int index = IndexOfProfile(FCurrentProfileId);
    if (index >= 0) {
        FProfiles[index].Name = profile.name;
    }
    BuildProfileMenu();
    SetCurrentProfile(FCurrentProfileId);
}

void TProfileControl::ActionEnterpriseDelExecute()
{
    const int index = IndexOfProfile(FCurrentProfileId);
    if (index < 0) {
        return;
    }
    const QString text = QStringLiteral("При видаленні профілю підприємства будуть видалені всі збережені квитанції "
                                        "для цього підприємства.\r\n\r\nВи дійсно хочете видалити \"%1\" ? ")
                             .arg(FProfiles[index].Name);
    // Goes on only when AskYesNo returns 6; any other answer leaves the profile in place.
    if (AskYesNo(text, nullptr, kOperatorCaption) != 6) {
        return;
    }
    DeleteProfile(FCurrentProfileId);
    FProfiles.removeAt(index);
    BuildProfileMenu();
    // After removing the current profile, selection moves to the first remaining one, or to -1
    // when none is left. BuildProfileMenu has already switched the button to "add" by then.
    SetCurrentProfile(FProfiles.isEmpty() ? -1 : FProfiles.first().Id);
}

} // namespace qax
