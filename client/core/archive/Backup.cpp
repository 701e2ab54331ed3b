/*
 * Builds and restores the client's backup zip through TDatabaseBackup, using the zip archive and
 * its in-memory items as the container and the BackupText helpers for "files.txt" and "info.txt".
 * Backup gathers report paths (cached in FFilesList by CollectReportFiles) and adds each file
 * under the MD5 of its path. It then adds the list, the info lines and the database bytes, writes
 * the zip beside the target and renames it into place. Restore works on a temporary copy of the
 * zip and checks every needed entry. It gathers the allowed output folders from the archived and
 * the current database, writes the report files, then replaces the database. Backup and Restore
 * clear FError, catch every exception and report failure through their return value and GetError.
 */
#include "client/core/archive/Backup.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/PrivateFiles.h"
#include "client/core/WaitHook.h"
#include "client/core/archive/ArchiveItem.h"
#include "client/core/archive/BackupText.h"
#include "client/core/archive/ZipArchive.h"
#include "client/core/data/Debug.h"
#include "client/core/data/LegacyDatabase.h"
#include "client/core/data/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace qax {

namespace {

const QString kCategory = QStringLiteral("backup");
const QString kFilesList = QStringLiteral("files.txt");
const QString kInfo = QStringLiteral("info.txt");
const QString kComment = QStringLiteral("comment.txt");
const QString kDatabase = QStringLiteral("database.sqlite");
const QString kLegacyDatabase = QStringLiteral("database.fdb");
// The PROFILE columns that hold a profile's output folders; profileFolders, legacyProfileFolders
// and CollectReportFiles all loop over this one array.
const char* const kCatalogs[] = {"CATALOG_OUT_QUVRA", "CATALOG_OUT_DPI", "CATALOG_OUT_DKS"};

void log(const QString& message)
{
    Log(message, kCategory);
}

// Raises FileError carrying the system's reason when the file cannot be opened; otherwise returns
// whatever readAll yields.
QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

void writeWholeFile(const QString& path, const QByteArray& bytes)
{
    WritePrivateFile(path, bytes);
}

// Items that the zip archive itself creates are TArchiveItem, so their bytes are returned without
// a copy; any other IArchiveItem is written out through a fresh stream and read back whole.
QByteArray entryBytes(const IArchiveItemPtr& item)
{
    if (auto* own = dynamic_cast<TArchiveItem*>(item.get())) {
        return own->Bytes();
    }
    const IStreamPtr copy = Core::NewStream();
    item->SaveToIStream(copy);
    return ReadWholeStream(copy);
}

// The zip interface only takes streams, so the bytes go through a fresh stream; AddIStream reads
// it into a new TArchiveItem named Name.
void addEntry(const IZipArchivePtr& zip, const QString& name, const QByteArray& bytes)
{
    const IStreamPtr stream = Core::NewStream();
    WriteWholeStream(stream, bytes);
    zip->AddIStream(name, stream);
}

// The output folders of every profile of the database at Path (the configured one when empty).
QStringList profileFolders(const QString& path)
{
    QStringList folders;
    IQueryResultsPtr rows;
    // The loop tests rows before Eof, so a query that leaves rows null yields an empty list
    // instead of dereferencing it.
    Core::NewQuery(path)->Select(QStringLiteral("select * from PROFILE"), {}, rows);
    for (; rows && !rows->Eof(); rows->Next()) {
        for (const char* catalog : kCatalogs) {
            const QString folder = rows->GetValue(QLatin1String(catalog)).toString();
            // Empty columns are skipped; existence and duplicates are not checked here, and
            // duplicates do no harm because IsRestorablePath only looks for one match.
            if (!folder.isEmpty()) {
                folders.append(folder);
            }
        }
    }
    return folders;
}

// The output folders of the database that the archive carries, read from a temporary copy of it.
QStringList archivedProfileFolders(const IArchiveItemPtr& database)
{
    if (!database) {
        return {};
    }
    QString copy;
    QStringList folders;
    try {
        // The archived database is written to a temporary .sqlite file so that it can be queried
        // like a live one; any failure is only logged and gives an empty list, so the restore then
        // relies on the current database's folders alone.
        copy = NewTempFile(QStringLiteral(".sqlite"));
        writeWholeFile(copy, entryBytes(database));
        folders = profileFolders(copy);
    } catch (const std::exception& e) {
        log(QStringLiteral("папки профілів з архіву не зчитано: %1").arg(QString::fromUtf8(e.what())));
    }
    // copy is non-empty only once NewTempFile returned, so the remove runs for a file this
    // function named, after a failure as well.
    if (!copy.isEmpty()) {
        QFile::remove(copy);
    }
    return folders;
}

// The output folders of a restored legacy database.
QStringList legacyProfileFolders(const QString& fdbPath)
{
    QStringList folders;
    try {
        // As in archivedProfileFolders, a failure only logs and yields whatever folders were read
        // so far.
        LegacyConnection fb(fdbPath);
        auto rows = fb.Select(QStringLiteral("select * from PROFILE"));
        while (rows->Next()) {
            for (const char* catalog : kCatalogs) {
                const QString folder = rows->Value(QLatin1String(catalog)).toString();
                if (!folder.isEmpty()) {
                    folders.append(folder);
                }
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("папки профілів з архіву не зчитано: %1").arg(QString::fromUtf8(e.what())));
    }
    return folders;
}

// The file-name part of TempFileStamp, used to give the moved-aside database a distinct name.
QString stampOnly()
{
    return QFileInfo(TempFileStamp()).fileName();
}

// Empty or non-numeric text gives 0, which GetBackupInfo reads as an archive without a revision.
int toInt(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

bool IsRestorablePath(const QString& Path, const QStringList& Folders)
{
    // Empty, relative or backslash-containing paths are refused before any normalisation.
    if (Path.isEmpty() || Path.contains(QLatin1Char('\\')) || !QDir::isAbsolutePath(Path)) {
        return false;
    }
    // cleanPath folds "." and ".." segments, so "/out/../etc/a.xml" becomes "/etc/a.xml" and is
    // judged by where it really points.
    const QString clean = QDir::cleanPath(Path);
    const QFileInfo info(clean);
    if (!MatchesMaskList(info.fileName(), QLatin1String(BackupReportMasks))) {
        return false;
    }
    const QString parent = info.path();
    const QString grandParent = QFileInfo(parent).path();
    for (const QString& folder : Folders) {
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
            continue;
        }
        const QString base = QDir::cleanPath(folder);
        // With folder "/out": "/out/a.xml" passes (parent equals base), "/out/sub/a.xml" passes
        // (grandparent equals base), "/out/sub/deep/a.xml" fails.
        if (parent == base || (grandParent == base && parent != base && parent != QLatin1String("/"))) {
            return true;
        }
    }
    return false;
}

QStringList TDatabaseBackup::CollectReportFiles()
{
    if (!FFilesList.isEmpty()) {
        return FFilesList;
    }
    QStringList found;
    IQueryResultsPtr rows;
    Core::NewQuery()->Select(QStringLiteral("select * from PROFILE"), {}, rows);
    for (; rows && !rows->Eof(); rows->Next()) {
        for (const char* catalog : kCatalogs) {
            const QString folder = rows->GetValue(QLatin1String(catalog)).toString();
            // A folder that is not an existing directory is skipped, so a profile with a missing
            // folder adds nothing instead of failing the backup.
            if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
                FindFiles(folder, &found, QLatin1String(BackupReportMasks), 2);
            }
        }
    }
    // Paths are cleaned and deduplicated in first-seen order; two profiles sharing a folder would
    // otherwise give the same path twice, hence the same MD5 entry name, which BuildArchive
    // refuses as a duplicate.
    QSet<QString> seen;
    FFilesList.clear();
    for (const QString& path : found) {
        const QString clean = QDir::cleanPath(path);
        if (!seen.contains(clean)) {
            seen.insert(clean);
            FFilesList.append(clean);
        }
    }
    log(QStringLiteral("кількість файлів для бекапу %1 ").arg(FFilesList.size()));
    return FFilesList;
}

bool TDatabaseBackup::Backup(const QString& FileName, const QString& Comment, bool IncludeReports)
{
    FError.clear();
    log(QStringLiteral("----бекап у файл: %1").arg(FileName));
    try {
        const IZipArchivePtr zip = Core::NewZipArchive();
        int files = 0;
        if (IncludeReports) {
            QStringList listLines;
            for (const QString& path : CollectReportFiles()) {
                // Entries are named by the MD5 of the path, which keeps names flat and free of
                // separators; the "hash=path" line in files.txt maps each back for the restore.
                const QString hash = StringMd5(path);
                listLines.append(hash + QLatin1Char('=') + path);
                addEntry(zip, hash, readWholeFile(path));
                ++files;
                log(QStringLiteral("файл %1 додано в архів (хеш %2) ").arg(path, hash));
                ProcessMessages();
            }
            // files.txt is written only when a file was added; without it RestoreReportFiles
            // returns early and restores no report files.
            if (files > 0) {
                addEntry(zip, kFilesList, EncodeTextLines(listLines));
                log(QStringLiteral("файл %1 додано в архів").arg(kFilesList));
                ProcessMessages();
            }
        }

        // The comment and revision lines are omitted when empty, while files= is always written,
        // so a backup without reports shows files=0.
        QStringList info;
        const QString comment = CommentToLine(Comment);
        const QString revision = Core::Configuration()->GetParam(QStringLiteral("software_revision"), QString());
        if (!comment.isEmpty()) {
            info.append(QStringLiteral("comment=") + comment);
        }
        if (!revision.isEmpty()) {
            info.append(QStringLiteral("revision=") + revision);
        }
        info.append(QStringLiteral("files=") + QString::number(files));
        addEntry(zip, kInfo, EncodeTextLines(info));
        log(QStringLiteral("інформацію додано в архів: %1").arg(info.join(QLatin1Char(','))));

        // The database goes in last; any throw up to here leaves no output file, because nothing
        // has been written yet.
        const QByteArray database = readWholeFile(GetDatabasePath());
        addEntry(zip, kDatabase, database);
        log(QStringLiteral("базу даних (%1) додано в архів (%2 bytes)").arg(kDatabase).arg(database.size()));
        ProcessMessages();

        // The zip is written to FileName + ".zip" first and a previous backup at FileName is
        // deleted only after that write succeeded; if the rename then fails, the new archive
        // remains under the ".zip" name.
        const QString building = FileName + QStringLiteral(".zip");
        zip->SaveToFile(building);
        log(QStringLiteral("архів успішно збережено в %1.zip (%2 bytes)").arg(FileName).arg(FileSizeOf(building)));
        if (QFileInfo::exists(FileName)) {
            log(QStringLiteral("попередній файл видалено %1 (%2 bytes)").arg(FileName).arg(FileSizeOf(FileName)));
            if (!DeleteFileEx(FileName)) {
                throw FileError(QStringLiteral("Cannot delete file \"%1\"").arg(FileName));
            }
        }
        if (!QFile::rename(building, FileName)) {
            throw FileError(QStringLiteral("Cannot rename file \"%1\"").arg(building));
        }
        log(QStringLiteral("архів переіменовано в %1 (%2 bytes)").arg(FileName).arg(FileSizeOf(FileName)));
    } catch (const std::exception& e) {
        // The exception text becomes FError; any other thrown type gets a fixed text, and in both
        // cases the method returns false instead of propagating.
        FError = QString::fromUtf8(e.what());
        log(QStringLiteral("помилка створення бекапу %1: %2").arg(FileName, FError));
        return false;
    } catch (...) {
        FError = QStringLiteral("Unknown error");
        log(QStringLiteral("помилка створення бекапу %1: %2").arg(FileName, FError));
        return false;
    }
    return true;
}

TDatabaseBackup::LegacyRestore::~LegacyRestore()
{
    // Runs on every exit from Restore, including throws, because the LegacyRestore local is
    // destroyed before the catch block runs.
    if (!backupFile.isEmpty()) {
        QFile::remove(backupFile);
    }
    if (!databaseFile.isEmpty()) {
        QFile::remove(databaseFile);
    }
}

bool TDatabaseBackup::Restore(const QString& FileName)
{
    FError.clear();
    try {
        // A missing or non-regular file fails before the start of the restore is logged.
        if (!QFileInfo(FileName).isFile()) {
            throw Error(QStringLiteral("Файл не знайдено: %1").arg(FileName));
        }
        log(QStringLiteral("----відновлення: %1").arg(FileName));
        // A file of this restore alone: another restore or data check in the same millisecond gets another name.
        const QString copy = NewTempFile(QStringLiteral(".zip"));

        // Declared after copy, so it is destroyed first and its reference stays valid; it removes
        // the temporary zip on every exit from the try block.
        struct RemoveCopy
        {
            const QString& path;

            ~RemoveCopy() { QFile::remove(path); }
        } removeCopy{copy};

        if (!CopyIntoTempFile(FileName, copy)) {
            throw FileError(QStringLiteral("Cannot copy file \"%1\"").arg(FileName));
        }
        const IZipArchivePtr zip = Core::NewZipArchive();
        // LoadFromFile extracts every entry now, checking sizes and CRCs, so a damaged archive
        // throws here before anything is written.
        zip->LoadFromFile(copy);

        // Everything the restore needs must be there before anything is written.
        const IArchiveItemPtr listItem = zip->Find(kFilesList);
        if (listItem) {
            // A line without "=" gives its whole text as the entry name, which must then exist
            // too.
            for (const BackupFileLine& line : ParseFilesList(entryBytes(listItem))) {
                if (!zip->Find(line.Name)) {
                    throw Error(QStringLiteral("Файл %1 не знайдено в архіві").arg(line.Name));
                }
            }
        }
        const IArchiveItemPtr sqlite = zip->Find(kDatabase);
        const IArchiveItemPtr legacy = zip->Find(kLegacyDatabase);
        if (!legacy && !sqlite) {
            throw Error(QStringLiteral("Файл бази даних не знайдено в архіві"));
        }
        // A legacy database is restored into a temporary file first: a backup the engine refuses then
        // fails before anything is written, and its profiles name the folders its reports may go to.
        LegacyRestore restored;
        QStringList folders;
        // When an archive holds both database entries, the legacy one is used.
        if (legacy) {
            const QByteArray backup = entryBytes(legacy);
            log(QStringLiteral("файл бази даних (%1) зчитано з архіву").arg(kLegacyDatabase));
            restored.backupFile = NewTempFile(QStringLiteral(".fbk"));
            writeWholeFile(restored.backupFile, backup);
            restored.databaseFile = restored.backupFile + QStringLiteral(".fdb");
            RestoreLegacyBackup(restored.backupFile, restored.databaseFile);
            folders = legacyProfileFolders(restored.databaseFile);
        } else {
            folders = archivedProfileFolders(sqlite);
        }
        // The current database's folders are added when its file exists; failing to read them is
        // logged and the restore goes on with the archived folders alone.
        if (QFileInfo::exists(GetDatabasePath())) {
            try {
                folders += profileFolders(QString());
            } catch (const std::exception& e) {
                log(QStringLiteral("папки профілів не зчитано: %1").arg(QString::fromUtf8(e.what())));
            }
        }

        // Report files are written before the database; per-file failures do not throw but fill
        // FError, so Restore can return true with GetError naming the files not restored.
        RestoreReportFiles(zip, folders);
        if (legacy) {
            RestoreLegacyDatabase(restored);
        } else {
            RestoreDatabase(sqlite);
        }
        log(QStringLiteral("архів успішно відновлено: ") + FileName);
    } catch (const std::exception& e) {
        FError = QString::fromUtf8(e.what());
        log(QStringLiteral("помилка відновлення файлу %1: %2").arg(FileName, FError));
        return false;
    } catch (...) {
        FError = QStringLiteral("Unknown error");
        log(QStringLiteral("помилка відновлення файлу %1: %2").arg(FileName, FError));
        return false;
    }
    return true;
}

void TDatabaseBackup::RestoreReportFiles(const IZipArchivePtr& Zip, const QStringList& AllowedFolders)
{
    // A missing files.txt is logged under the general category and leaves every report file
    // untouched.
    const IArchiveItemPtr listItem = Zip->Find(kFilesList);
    if (!listItem) {
        Log(QStringLiteral("файл %1 не знайдено в архіві").arg(kFilesList), QStringLiteral("general"));
        return;
    }
    const QList<BackupFileLine> lines = ParseFilesList(entryBytes(listItem));
    log(QStringLiteral("зчитано %1, кількість файлів %2").arg(kFilesList).arg(lines.size()));
    QString failed;
    for (const BackupFileLine& line : lines) {
        // Restore has already checked that every listed entry exists, so entry is not null when
        // called from there.
        const IArchiveItemPtr entry = Zip->Find(line.Name);
        try {
            // Example: "/out/a.xml" with "/out" allowed is written; "/etc/passwd" fails the mask
            // check and is only added to the failed list, while the loop goes on.
            if (!IsRestorablePath(line.Path, AllowedFolders)) {
                throw Error(QStringLiteral("шлях поза папками звітів"));
            }
            const QString path = QDir::cleanPath(line.Path);
            // Missing parent folders, including the direct subfolder, are created before the
            // write.
            if (!ForcePrivateFolders(QFileInfo(path).path())) {
                throw FileError(QStringLiteral("Cannot create folder \"%1\"").arg(QFileInfo(path).path()));
            }
            writeWholeFile(path, entryBytes(entry));
            log(QStringLiteral("файл відновлено %1").arg(path));
            ProcessMessages();
        } catch (const std::exception& e) {
            log(QStringLiteral("файл не відновлено %1 через помилку %2").arg(line.Path, QString::fromUtf8(e.what())));
            // Failed paths are joined with CR LF, each after a line break, into the final FError
            // text.
            failed += QLatin1String("\r\n") + line.Path;
        }
    }
    if (!failed.isEmpty()) {
        FError = QStringLiteral("Не вдалося відновити файли: %1").arg(failed);
    }
}

void TDatabaseBackup::RestoreLegacyDatabase(LegacyRestore& Restored)
{
    const QString target = GetDataDir() + kLegacyDatabase;
    const QString restoring = target + QStringLiteral(".restore");
    // A stale ".restore" left by an earlier run is removed first so that QFile::copy, which does
    // not overwrite, can succeed.
    QFile::remove(restoring);
    if (!QFile::copy(Restored.databaseFile, restoring)) {
        throw FileError(QStringLiteral("Cannot create file \"%1\"").arg(restoring));
    }
    // The target is deleted only after the full copy exists, then the copy is renamed into place;
    // on either failure the ".restore" file is removed before raising.
    if ((QFileInfo::exists(target) && !DeleteFileEx(target)) || !QFile::rename(restoring, target)) {
        QFile::remove(restoring);
        throw FileError(QStringLiteral("Cannot create file \"%1\"").arg(target));
    }
    log(QStringLiteral("базу даних %1 відновлено з файлу %2 (%3 bytes)")
            .arg(target, Restored.backupFile)
            .arg(FileSizeOf(Restored.backupFile)));

    // The next data check imports the restored legacy database in place of the current one.
    const QString dbPath = GetDatabasePath();
    if (QFileInfo::exists(dbPath)) {
        const QFileInfo info(dbPath);
        // Example: "<dir>/client.sqlite" becomes "<dir>/client_<stamp>.sqlite"; a name without
        // suffix gets no trailing dot.
        const QString aside = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('_') + stampOnly()
                              + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
        if (!QFile::rename(dbPath, aside)) {
            throw FileError(QStringLiteral("Cannot rename file \"%1\"").arg(dbPath));
        }
        log(QStringLiteral("поточну базу даних перенесено в %1").arg(aside));
    }
}

void TDatabaseBackup::RestoreDatabase(const IArchiveItemPtr& Database)
{
    const QString dbPath = GetDatabasePath();
    const QByteArray bytes = entryBytes(Database);
    log(QStringLiteral("файл бази даних (%1) зчитано з архіву").arg(kDatabase));
    // The archived bytes are written at the configured path, which is then limited to owner read
    // and write.
    writeWholeFile(dbPath, bytes);
    QFile::setPermissions(dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    log(QStringLiteral("базу даних %1 відновлено (%2 bytes)").arg(dbPath).arg(FileSizeOf(dbPath)));
}

void TDatabaseBackup::GetBackupInfo(const QString& FileName, TBackupInfo& Info)
{
    // Info is reset first so that fields not set below keep their defaults.
    Info = TBackupInfo();

    struct LogInfo
    {
        const QString& fileName;
        const TBackupInfo& info;

        // Holds references to FileName and Info, so the final Info is logged on every exit,
        // including throws; an invalid creation date is logged as DoubleToDateTime(0).
        ~LogInfo()
        {
            const QDateTime date = info.CreationDate.isValid() ? info.CreationDate : DoubleToDateTime(0);
            log(QStringLiteral("інформація про бекап %1: [розмір %2 bytes, кількість файлів %3, дата створення %4, %5]")
                    .arg(fileName)
                    .arg(info.BackupSize)
                    .arg(info.FilesCount)
                    .arg(QLocale::system().toString(date, QLocale::ShortFormat), info.Comment));
        }
    } logInfo{FileName, Info};

    // An empty FileName describes a backup that would be made now: the file count of
    // CollectReportFiles and the running revision; size, date and comment stay at their defaults.
    if (FileName.isEmpty()) {
        Info.FilesCount = static_cast<int32_t>(CollectReportFiles().size());
        Info.Revision = toInt(Core::Configuration()->GetParam(QStringLiteral("software_revision"), QString()));
        return;
    }
    const IZipArchivePtr zip = Core::NewZipArchive();
    zip->LoadFromFile(FileName);
    const IArchiveItemPtr infoItem = zip->Find(kInfo);
    // Without info.txt the lines are empty, so revision and files are 0 and the comment is empty.
    const QStringList lines = infoItem ? ReadTextLines(entryBytes(infoItem)) : QStringList();
    Info.Revision = toInt(InfoValue(lines, QStringLiteral("revision")));
    Info.Comment = CommentFromLine(InfoValue(lines, QStringLiteral("comment")));
    Info.FilesCount = toInt(InfoValue(lines, QStringLiteral("files")));
    Info.CreationDate = FileDateTime(FileName);
    Info.BackupSize = FileSizeOf(FileName);
    // Revision 0 means no usable revision line, which includes backups made while
    // software_revision was empty; the count then comes from the lines of files.txt, whose absence
    // raises, and comment.txt replaces the comment when present.
    if (Info.Revision == 0) {
        const IArchiveItemPtr listItem = zip->Find(kFilesList);
        if (!listItem) {
            throw Error(QStringLiteral("Файл %1 не знайдено в архіві").arg(kFilesList));
        }
        Info.FilesCount = static_cast<int32_t>(ReadTextLines(entryBytes(listItem)).size());
        if (zip->Find(kComment)) {
            Info.Comment = zip->ItemText(kComment);
        }
    }
}

IBackupPtr factory::NewBackup()
{
    return std::make_shared<TDatabaseBackup>();
}

} // namespace qax
