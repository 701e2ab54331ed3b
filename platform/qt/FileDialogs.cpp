#include "platform/qt/FileDialogs.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QMutex>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace platform {

namespace {

// Columns of Qt's file list.
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

QMutex gFolderMutex;
QString gLastFolder;

QLocale ukrainian()
{
    return QLocale(QLocale::Ukrainian, QLocale::Ukraine);
}

bool isWithin(const QString& folder, const QString& outer)
{
    const QString a = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString b = QDir::cleanPath(QFileInfo(outer).absoluteFilePath());
    return !b.isEmpty() && (a == b || a.startsWith(b.endsWith(QLatin1Char('/')) ? b : b + QLatin1Char('/')));
}

bool usable(const QString& folder, const QStringList& avoid)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return false;
    }
    return std::none_of(avoid.begin(), avoid.end(), [&folder](const QString& a) { return isWithin(folder, a); });
}

// Qt's file list writes sizes and dates in the system's locale, which is English under "C"; the program speaks
// Ukrainian only, so both are written again here from the file facts.
class UkrainianFileFacts final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        QVariant shown = QIdentityProxyModel::data(index, role);
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr || !index.isValid()) {
            return shown;
        }
        const QModelIndex source = mapToSource(index);
        if (index.column() == kSizeColumn && !shown.toString().isEmpty()) { // folders show no size
            return ukrainian().formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
        }
        if (index.column() == kDateColumn) {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? ukrainian().toString(modified, QLocale::ShortFormat) : shown;
        }
        return shown;
    }
};

int textWidth(const QWidget* widget, const QString& text)
{
    return widget->fontMetrics().horizontalAdvance(text);
}

// The side bar as wide as its widest place; the columns as wide as what they hold; the dialog at first wide enough
// for all of it with room for a long name, as far as the screen allows.
void fitToTexts(QFileDialog& dialog)
{
    int sideWidth = 0;
    if (auto* side = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) {
        int widest = 0;
        for (int row = 0; side->model() != nullptr && row < side->model()->rowCount(); ++row) {
            widest = std::max(widest, side->sizeHintForIndex(side->model()->index(row, 0)).width());
        }
        sideWidth = widest + 2 * side->frameWidth() + side->verticalScrollBar()->sizeHint().width();
        // A narrowed dialog keeps the places whole, up to a long folder name.
        side->setMinimumWidth(std::min(sideWidth, textWidth(side, QString(32, QLatin1Char('0')))));
        if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"))) {
            QList<int> sizes = splitter->sizes();
            if (sizes.size() == 2) {
                const int total = std::max(sizes[0] + sizes[1], sideWidth * 4);
                splitter->setSizes({sideWidth, total - sideWidth});
            }
        }
    }
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree == nullptr) {
        return;
    }
    QHeaderView* header = tree->header();
    // The size, type and date as wide as what they hold; the name takes the rest of the list's width, so in a
    // narrow dialog a name ends in an ellipsis rather than running past the list's edge.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    for (int column : {kSizeColumn, kTypeColumn, kDateColumn}) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Room for what the columns usually hold: a size in gigabytes, a common file type, a date with its time.
    const QLocale uk = ukrainian();
    const int cell = 2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 8;
    const int others =
        textWidth(tree,
                  uk.formattedDataSize(qint64(999) * 1024 * 1024 * 1024 + 999, 2, QLocale::DataSizeTraditionalFormat))
        + textWidth(tree, QStringLiteral("простий текстовий документ"))
        + textWidth(tree, uk.toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QLocale::ShortFormat)) + 4 * cell
        + tree->verticalScrollBar()->sizeHint().width() + 2 * tree->frameWidth();
    // However narrow the dialog is made, the list keeps room for a short name beside the other columns.
    tree->setMinimumWidth(textWidth(tree, QString(16, QLatin1Char('x'))) + others);
    const int columns = textWidth(tree, QString(40, QLatin1Char('x'))) + others;
    int width = sideWidth + columns + 4 * dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    if (const QScreen* screen = dialog.screen()) {
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    }
    dialog.resize(std::max(width, dialog.width()), dialog.height());
}

} // namespace

QString fileDialogFolder(const QString& preferred, const QStringList& avoid)
{
    if (usable(preferred, avoid)) {
        return QFileInfo(preferred).absoluteFilePath();
    }
    QString last;
    {
        QMutexLocker lock(&gFolderMutex);
        last = gLastFolder;
    }
    return usable(last, avoid) ? last : QDir::homePath();
}

void rememberFileDialogFolder(const QString& path)
{
    QString folder;
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    }
    QMutexLocker lock(&gFolderMutex);
    gLastFolder = folder;
}

void prepareFileDialog(QFileDialog& dialog, const QString& preferred, const QStringList& avoid)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(fileDialogFolder(preferred, avoid));
    dialog.setProxyModel(new UkrainianFileFacts(&dialog));
    fitToTexts(dialog);
    QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog, [](const QStringList& chosen) {
        if (!chosen.isEmpty()) {
            rememberFileDialogFolder(chosen.first());
        }
    });
}

} // namespace platform
