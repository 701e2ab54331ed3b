// Backup and restore of the client's data (IBackup): one zip file with the database, the report and
// receipt files of the profiles' output folders on request, "files.txt" naming where each came from and
// "info.txt" describing the backup. Backups of the earlier generation (a Firebird backup "database.fdb"
// instead of "database.sqlite") restore into the legacy database file for the next data check to import.
//
// A restore checks the whole archive before it writes anything: every entry that "files.txt" names and
// the database entry must be there. A report path is written only when it lies in an output folder of a
// profile (of the backup's own database or of the current one) or in a direct subfolder of one, and names
// a report file; any other path is listed as not restored. The database is replaced through a temporary
// file, so a failed restore leaves the previous one; a legacy restore moves the current database aside
// (same folder, stamped name) instead of deleting it.
#pragma once

#include "client/core/Interfaces.h"

#include <QStringList>

namespace qax {

class TDatabaseBackup final : public IBackup
{
public:
    bool Backup(const QString& FileName, const QString& Comment, bool IncludeReports) override;
    bool Restore(const QString& FileName) override;
    // Raises on an unreadable file or a legacy backup without "files.txt".
    void GetBackupInfo(const QString& FileName, TBackupInfo& Info) override;

    QString GetError() override { return FError; }

    // The report files of the profiles' output folders, searched once per object (again while empty).
    QStringList CollectReportFiles();

private:
    // The temporary files of a legacy restore, removed when the restore ends.
    struct LegacyRestore
    {
        QString backupFile;
        QString databaseFile;

        ~LegacyRestore();
    };

    void RestoreReportFiles(const IZipArchivePtr& Zip, const QStringList& AllowedFolders);
    void RestoreDatabase(const IArchiveItemPtr& Database);
    void RestoreLegacyDatabase(LegacyRestore& Restored);

    QString FError;
    QStringList FFilesList;
};

// The masks of the files a backup holds.
inline constexpr char BackupReportMasks[] = "*.xml;*.pfz;*.kvt;*.rpl";

// True when Path, made absolute and normalised, lies in one of Folders or in a direct subfolder of one
// and its name matches BackupReportMasks.
bool IsRestorablePath(const QString& Path, const QStringList& Folders);

} // namespace qax
