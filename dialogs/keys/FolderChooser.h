#pragma once

// The folder chooser: a folder browser with a title, optionally with a new-folder button and an edit box, opened
// like the program's other file dialogs (platform/qt/FileDialogs.h): in Ukrainian, sized so nothing is cut, in the
// initial folder when it exists, else in the folder last used, else at home. The browser itself sits behind a
// replaceable function so that tests can answer it.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvel {

struct FolderBrowseRequest
{
    uintptr_t owner = 0;
    QString title;
    QString initialFolder; // empty: none
    bool allowNewFolder = false;
    bool showEditBox = false;
};

// The chosen folder's path; nullopt when cancelled or when the choice has no file-system path.
using FolderBrowser = std::function<std::optional<QString>(const FolderBrowseRequest&)>;

// Replaces the browser; a null function restores the standard one.
void setFolderBrowser(FolderBrowser browser);

// The standard browser, on Qt's own file dialog.
std::optional<QString> standardFolderBrowser(const FolderBrowseRequest& request);

// True with folder set to the chosen path; false with folder empty.
bool BrowseFolderDialog(uintptr_t owner,
                        const QString& initialFolder,
                        QString& folder,
                        const QString& title,
                        bool allowNewFolder,
                        bool showEditBox);
bool SelectFolder(uintptr_t owner, QString& folder, const QString& title, bool allowNewFolder, bool showEditBox);

// The title and initial folder of the running chooser (empty when none runs).
QString rememberedBrowseTitle();
QString rememberedBrowseFolder();

} // namespace tarvel
