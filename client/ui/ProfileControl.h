// The strip on the main page that names the chosen organisation profile and switches, adds, edits and
// deletes profiles. The choice is kept in the user setting "profile_current".
#pragma once

#include <QFrame>
#include <QVector>

#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace qax {

class TProfileControl final : public QFrame
{
public:
    // Opens the profile editor for Id (0: a new profile); true with Id set when the profile was saved.
    using ProfileEditor = std::function<bool(int32_t& Id, QWidget* Owner)>;
    // Test seam: replaces the editor (an empty one restores the profile editor); returns the one replaced.
    static ProfileEditor SetProfileEditor(ProfileEditor Editor);

    explicit TProfileControl(QWidget* Owner);

    int32_t CurrentProfileId() const { return FCurrentProfileId; }

    // Called after every change of the chosen profile, and once at once when assigned.
    void SetOnChange(std::function<void()> Handler);

    // Whether the main window shows its main page: adding and editing act only then.
    void SetMainPageShown(std::function<bool()> Query) { FMainPageShown = std::move(Query); }

    void ActionEnterpriseAddExecute();
    void ActionEnterpriseEditExecute();
    void ActionEnterpriseDelExecute();
    void ActionEnterpriseChangeExecute();
    void PopupMenuPopup();

    QLabel* LabelText = nullptr;
    QToolButton* Button = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* ActionEnterpriseAdd = nullptr;
    QAction* ActionEnterpriseEdit = nullptr;
    QAction* ActionEnterpriseDel = nullptr;
    QAction* ActionEnterpriseChange = nullptr;

private:
    struct TProfileLine
    {
        QString Name;
        int32_t Id = 0;
    };

    void LoadProfileList();
    void BuildProfileMenu();
    void SetCurrentProfile(int32_t Id);
    int IndexOfProfile(int32_t Id) const;

    bool MainPageShown() const { return !FMainPageShown || FMainPageShown(); }

    void OnMenuItemClick(QAction* Item);

    QVector<TProfileLine> FProfiles;
    int32_t FCurrentProfileId = -1;
    std::function<void()> FChangeEvent;
    std::function<bool()> FMainPageShown;
};

} // namespace qax
