// Qt's file dialogs as the client shows them: where they start (the folder last used, else the home folder, never
// the program's folder for a backup), and in Ukrainian throughout, sizes, dates and file types included, at a
// first size at which no column is cut. A second ctest entry runs these cases under the "C" locale.
#include "platform/qt/FileDialogs.h"

#include "client/core/Folders.h"
#include "client/ui/BackupForm.h"
#include "tests/screens/SendPageSupport.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QTreeView>

#include <unistd.h>

#include <cstdlib>

namespace qax::screens {
namespace {

class FileDialogsTest : public SendPageTest
{
protected:
    void SetUp() override
    {
        SendPageTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        home = QDir(m_home.path()).canonicalPath();
        const char* oldHome = std::getenv("HOME");
        m_oldHome = oldHome != nullptr ? QByteArray(oldHome) : QByteArray();
        setenv("HOME", home.toUtf8().constData(), 1);
        m_oldCurrent = QDir::currentPath();
        platform::rememberFileDialogFolder(QString());
    }

    void TearDown() override
    {
        platform::rememberFileDialogFolder(QString());
        QDir::setCurrent(m_oldCurrent);
        setenv("HOME", m_oldHome.constData(), 1);
        SendPageTest::TearDown();
    }

    // A folder below the scratch folder, made on the way.
    QString Folder(const QString& name)
    {
        const QString path = scratch + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return QDir(path).canonicalPath();
    }

    // The folder a file dialog that Action opens starts in; the dialog is cancelled.
    static QString StartFolderOf(const QString& dialogName, const std::function<void()>& Action)
    {
        ModalDriver driver;
        QString folder;
        driver.Answer(dialogName, [&folder](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            folder = dialog != nullptr ? dialog->directory().canonicalPath() : QStringLiteral("(not a file dialog)");
            window->close();
        });
        Action();
        EXPECT_EQ(driver.Answered(), 1) << dialogName.toStdString();
        return folder;
    }

    QString home;

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QString m_oldCurrent;
};

TEST_F(FileDialogsTest, TheStartIsTheFolderAskedForElseTheLastUsedElseHome)
{
    const QString asked = Folder(QStringLiteral("asked"));
    const QString last = Folder(QStringLiteral("last"));
    const QString program = Folder(QStringLiteral("program"));

    const struct
    {
        const char* name;
        QString remembered;
        QString preferred;
        QStringList avoid;
        QString expected;
    } cases[] = {
        {"nothing used yet", {}, {}, {}, home},
        {"asked for", last, asked, {}, asked},
        {"asked for, but gone", last, scratch + QStringLiteral("gone"), {}, last},
        {"a file's folder is the one used", last + QStringLiteral("/report.xml"), {}, {}, last},
        {"the last one inside a folder to avoid", program + QStringLiteral("/data/"), {}, {program}, home},
        {"asked for inside a folder to avoid", last, program, {program}, last},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::rememberFileDialogFolder(c.remembered);
        EXPECT_EQ(platform::fileDialogFolder(c.preferred, c.avoid), c.expected);
    }
}

TEST_F(FileDialogsTest, AddingReportsStartsAtHomeThenWhereAFileWasLastChosen)
{
    Open(AddProfile(stSignOne, asSaveToFile, false));
    EXPECT_EQ(StartFolderOf(QStringLiteral("OpenDialog"), [this] { page->ActionFileAdd->trigger(); }), home);

    // A file chosen elsewhere makes its folder the start of the next dialog, of this page or another.
    const QString chosen = Folder(QStringLiteral("reports"));
    WriteFile(chosen + QStringLiteral("/notes.xml"), "not a report");
    ModalDriver driver;
    driver.Answer(QStringLiteral("OpenDialog"), [&chosen](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        dialog->setDirectory(chosen);
        // Typed, as a user does: the name field has the focus, so selectFile() would leave it alone.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("notes.xml"));
        static_cast<QDialog*>(dialog)->accept();
    });
    page->ActionFileAdd->trigger();
    ASSERT_EQ(driver.Answered(), 1);
    QFileDialog other;
    platform::prepareFileDialog(other);
    EXPECT_EQ(other.directory().canonicalPath(), chosen);
}

TEST_F(FileDialogsTest, TheBackupStartsNeitherInTheProgramsFolderNorInTheWorkingFolder)
{
    TFormBackup form;
    const QString elsewhere = Folder(QStringLiteral("copies"));
    const QString working = Folder(QStringLiteral("checkout"));

    const struct
    {
        const char* name;
        QString current;
        QString remembered;
        QString expected;
    } cases[] = {
        // Started from the program's own folder, as a script beside it does.
        {"working folder is the program's", GetRootDir(), {}, home},
        {"last used inside the program's", working, GetDataDir(), home},
        {"last used is the working folder", working, working, home},
        {"last used elsewhere", working, elsewhere, elsewhere},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir::setCurrent(c.current));
        platform::rememberFileDialogFolder(c.remembered);
        EXPECT_EQ(StartFolderOf(QStringLiteral("SaveDialog"), [&form] { form.ActionBackup->trigger(); }), c.expected);
    }
}

// Qt's dialog on a folder with a subfolder and a file of known size and date, once every row has its facts.
class PreparedDialog
{
public:
    PreparedDialog(const QString& folder, QFileDialog::AcceptMode mode)
    {
        dialog.setAcceptMode(mode);
        dialog.setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("OpenDialog")
                                                             : QStringLiteral("SaveDialog"));
        platform::prepareFileDialog(dialog, folder);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    }

    // The row's texts, column by column, once the list shows them all; empty when it never does.
    QStringList Row(const QString& name)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const QModelIndex root = tree->rootIndex();
            for (int row = 0; row < tree->model()->rowCount(root); ++row) {
                if (tree->model()->index(row, 0, root).data().toString() != name) {
                    continue;
                }
                QStringList texts;
                for (int column = 0; column < 4; ++column) {
                    texts << tree->model()->index(row, column, root).data().toString();
                }
                if (!texts[2].isEmpty() && !texts[3].isEmpty()) {
                    return texts;
                }
            }
        }
        return {};
    }

    QFileDialog dialog;
    QTreeView* tree = nullptr;
};

TEST_F(FileDialogsTest, QtsDialogReadsUkrainianWhateverTheSystemLocaleAndCutsNoColumn)
{
    const QString folder = Folder(QStringLiteral("Звітність"));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Архів")));
    const QString file = folder + QStringLiteral("/J0100108.xml");
    WriteFile(file, QByteArray(3000, 'x'));
    const QDateTime stamp(QDate(2020, 3, 5), QTime(14, 7));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    for (const auto mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
        SCOPED_TRACE(mode);
        PreparedDialog prepared(folder, mode);
        ASSERT_NE(prepared.tree, nullptr);
        QAbstractItemModel* model = prepared.tree->model();
        EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Розмір"));

        const QStringList sub = prepared.Row(QStringLiteral("Архів"));
        ASSERT_EQ(sub.size(), 4);
        EXPECT_EQ(sub[1], QString());
        EXPECT_EQ(sub[2], QStringLiteral("Тека"));
        const QStringList report = prepared.Row(QStringLiteral("J0100108.xml"));
        ASSERT_EQ(report.size(), 4);
        EXPECT_EQ(report[1], QStringLiteral("2,93 кБ"));
        EXPECT_TRUE(report[2].contains(QRegularExpression(QStringLiteral("[а-яіїєґ]")))) << report[2].toStdString();
        EXPECT_EQ(report[3], QStringLiteral("05.03.20 14:07"));

        // The top of the file system is a drive.
        auto* files = prepared.dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(files, nullptr);
        const QModelIndex top = files->index(QStringLiteral("/"));
        EXPECT_EQ(files->data(top.siblingAtColumn(2)).toString(), QStringLiteral("Диск"));

        for (int column = 0; column < 4; ++column) {
            widget_fit::expectColumnFits(prepared.tree, column, QStringLiteral("file list"));
        }
        auto* side = prepared.dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(side, nullptr);
        bool computer = false;
        for (int row = 0; row < side->model()->rowCount(); ++row) {
            const QModelIndex place = side->model()->index(row, 0);
            computer = computer || place.data().toString() == QStringLiteral("Комп'ютер");
            EXPECT_LE(side->visualRect(place).left() + side->sizeHintForIndex(place).width(), side->viewport()->width())
                << place.data().toString().toStdString();
        }
        EXPECT_TRUE(computer);
        Screenshot(&prepared.dialog,
                   mode == QFileDialog::AcceptOpen ? QStringLiteral("file-dialog-open")
                                                   : QStringLiteral("file-dialog-save"));
    }
}

} // namespace
} // namespace qax::screens
