#pragma once

// What the store windows and the choosers share: their message boxes, pictures, the sort order of text columns,
// and the dialogs they open behind replaceable functions (file choosers and the certificate check), so that
// tests can answer them.

#include "tarvel/Tarvel.h"

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>

class QTreeWidget;
class QWidget;

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tarvel {

class TImageLinkFrame;

// The caption of every message box of the library.
QString operatorCaption();

// A box with the warning or error icon over parent (may be null); the question answers true for Yes.
void storeWarning(QWidget* parent, const QString& text);
void storeError(QWidget* parent, const QString& text);
bool storeQuestion(QWidget* parent, const QString& text);

// The open dialog: the chosen files in the dialog's order, empty when cancelled.
struct OpenFilesRequest
{
    QString title;
    QString filter; // "Description (*.a;*.b)"
    QString defaultSuffix;
};

using OpenFilesChooser = std::function<QStringList(QWidget* parent, const OpenFilesRequest& request)>;

// The save dialog (asks before replacing a file): the chosen file, nullopt when cancelled.
struct SaveFileRequest
{
    QString title;
    QString filter;
    QString defaultSuffix;
    QString fileName; // proposed
};

using SaveFileNameChooser = std::function<std::optional<QString>(QWidget* parent, const SaveFileRequest& request)>;

// The status check of one certificate with its report window (the routine behind GetOrCheckCertificate).
using CertificateCheck = std::function<void(TarvelContext* ctx, FnxCertificate** certificate, uintptr_t owner)>;

// Each replaces the standard one (an empty function restores it) and returns the one it replaces.
OpenFilesChooser setOpenFilesChooser(OpenFilesChooser chooser);
SaveFileNameChooser setSaveFileNameChooser(SaveFileNameChooser chooser);
CertificateCheck setCertificateCheck(CertificateCheck check);

QStringList chooseOpenFiles(QWidget* parent, const OpenFilesRequest& request);
std::optional<QString> chooseSaveFile(QWidget* parent, const SaveFileRequest& request);
void checkCertificate(TarvelContext* ctx, FnxCertificate** certificate, uintptr_t owner);

// Pictures of the lists (16x16): 0 a certificate, 1 and 2 transparent (header sort marks), 3 a certificate with a
// green check mark, 4 a certificate with a yellow warning sign, 5 a list document.
enum StoreListPicture
{
    kCertificatePicture = 0,
    kSortPicture0 = 1,
    kSortPicture1 = 2,
    kFreshPicture = 3,
    kExpiredPicture = 4,
    kCrlPicture = 5,
};

QPixmap storeListPicture(int index);

// A column of a store list: its caption and width.
struct StoreColumn
{
    const char* caption;
    int width;
};

// The list of a store window or chooser: named "ListView", the given columns, whole rows selected several at a
// time, nothing edited, 16x16 row pictures, headers that can be clicked.
QTreeWidget* makeStoreListView(QWidget* parent, const QRect& geometry, const StoreColumn* columns, int count);

// The 32x32 pictures of the owner types: 0 a server with a certificate, 1 a server with a certificate, 2 a server
// with a clock, 3 a server with a certificate, 4 a person at a screen, 5 two persons, 6 a server, 7 a network
// device, 8 a certificate.
QPixmap ownerTypePicture(int index);

// Texts of text columns compare in Ukrainian order, case-sensitively, the same on every machine.
int compareColumnTexts(const QString& a, const QString& b);

// Sorts the list's rows with less (a stable sort: equal rows keep their order); the selection and check marks
// stay with their rows.
void sortRows(QTreeWidget* list, const std::function<bool(QTreeWidgetItem*, QTreeWidgetItem*)>& less);

// The selected rows, in list order.
QList<QTreeWidgetItem*> selectedRowsInOrder(QTreeWidget* list);

// A link frame with its picture whose label runs handler when clicked.
TImageLinkFrame*
makeStoreLink(QWidget* parent, const QString& name, const QString& text, int x, int y, std::function<void()> handler);

// Places link frames side by side from x, each after the one before.
void placeLinksInRow(std::initializer_list<TImageLinkFrame*> links, int x);

// A white panel.
QWidget* whiteStorePanel(QWidget* parent, const QString& name);

// The file name of a path, without its folder.
QString bareFileName(const QString& path);

// A path as the provider's file operations take it.
QByteArray nativePath(const QString& path);

} // namespace tarvel
