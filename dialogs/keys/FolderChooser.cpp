/*
 * Lets a folder be chosen through a browser function that can be replaced. setFolderBrowser
 * installs one, and BrowseFolderDialog calls it, or the QFileDialog-based standardFolderBrowser
 * when none is installed. Three function-local statics hold the browser, the last title and the
 * current folder. The title stays after the call, but the folder is kept only while browsing; an
 * installed browser can read both through the remembered functions.
 */
#include "FolderChooser.h"

#include "Gui.h"

#include "platform/qt/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tarvel {

namespace {

FolderBrowser& browser()
{
    static FolderBrowser b;
    return b;
}

QString& browseTitle()
{
    static QString s;
    return s;
}

QString& browseFolder()
{
    static QString s;
    return s;
}

} // namespace

void setFolderBrowser(FolderBrowser b)
{
    browser() = std::move(b);
}

std::optional<QString> standardFolderBrowser(const FolderBrowseRequest& request)
{
    QFileDialog dialog(ownerWidget(request.owner), request.title);
    dialog.setObjectName(QStringLiteral("FolderBrowser"));
    dialog.setFileMode(QFileDialog::Directory);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    // Without this option, the dialog may offer to create folders.
    if (!request.allowNewFolder) {
        // Read-only: no folder can be made from the browser.
        options |= QFileDialog::ReadOnly;
    }
    dialog.setOptions(options);
    dialog.setWindowTitle(request.title);
    dialog.setLabelText(QFileDialog::LookIn, request.title);
    // Opened inside the initial folder, so that accepting at once gives that folder back as selecting it would.
    platform::prepareFileDialog(dialog, request.initialFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo chosen(dialog.selectedFiles().constFirst());
    // A selection that is not a directory counts as no choice.
    if (!chosen.isDir()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(chosen.absoluteFilePath());
}

bool BrowseFolderDialog(uintptr_t owner,
                        const QString& initialFolder,
                        QString& folder,
                        const QString& title,
                        bool allowNewFolder,
                        bool showEditBox)
{
    browseTitle() = title;
    browseFolder() = initialFolder;
    folder.clear();
    const FolderBrowseRequest request{owner, title, initialFolder, allowNewFolder, showEditBox};
    // An empty browser falls back to the standard dialog.
    std::optional<QString> chosen = browser() ? browser()(request) : standardFolderBrowser(request);
    browseFolder().clear();
    // An empty path counts as a cancel, and folder stays cleared.
    if (!chosen || chosen->isEmpty()) {
        return false;
    }
    folder = *chosen;
    return true;
}

bool SelectFolder(uintptr_t owner, QString& folder, const QString& title, bool allowNewFolder, bool showEditBox)
{
    // Starts from no initial folder.
    return BrowseFolderDialog(owner, QString(), folder, title, allowNewFolder, showEditBox);
}

QString rememberedBrowseTitle()
{
    return browseTitle();
}

QString rememberedBrowseFolder()
{
    return browseFolder();
}

} // namespace tarvel
