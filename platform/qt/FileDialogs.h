#pragma once

// Qt's own file dialog as every window of the program shows it: its texts, sizes and dates in Ukrainian whatever
// the system's locale, a first size at which no column of its list is cut, and a start in the folder the user
// expects (the folder last used, else the home folder). The last folder used is one per process.

#include <QString>
#include <QStringList>

class QFileDialog;

namespace platform {

// The folder a file dialog starts in: `preferred` when it names an existing folder, else the folder last used in a
// file dialog, else the home folder. A folder in `avoid` or inside one of them is passed over (the home folder is
// the answer of last resort all the same).
QString fileDialogFolder(const QString& preferred = {}, const QStringList& avoid = {});

// Notes where the user just chose `path`: the folder itself, or the folder of a file. An empty path forgets.
void rememberFileDialogFolder(const QString& path);

// Makes `dialog` Qt's own dialog (not the desktop's), starting in fileDialogFolder(preferred, avoid), its list in
// Ukrainian and sized so no column is cut; what the user accepts in it becomes the last folder used.
void prepareFileDialog(QFileDialog& dialog, const QString& preferred = {}, const QStringList& avoid = {});

} // namespace platform
