#include "client/core/MailboxLock.h"

#include "client/core/PrivateFiles.h"
#include "client/core/data/ReceivedLetters.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace qax {

using platform::FileLock;

TMailboxLock::TMailboxLock(const QString& Host, const QString& Port, const QString& User)
    : FFileName(TReceivedLetters::LockFileNameFor(Host, Port, User))
{
    FFolder = QFileInfo(FFileName).absolutePath();
    // Where the folder cannot be made, opening it says why.
    ForcePrivateFolders(FFolder);
    FFolderLock.emplace(QFile::encodeName(FFolder).toStdString(), FileLock::Open::Folder);
    if (!FFolderLock->isValid()) {
        Failed(FFolderLock->error());
        FFolderLock.reset();
    }
    OpenFile(FileLock::Open::ExistingOnly);
}

void TMailboxLock::OpenFile(FileLock::Open Open)
{
    FFile.emplace(QFile::encodeName(FFileName).toStdString(), Open);
    if (FFile->isValid()) {
        return;
    }
    // Only a lock file that is not there yet may be made later.
    if (Open == FileLock::Open::CreateWhenMissing || FFile->errorNumber() != ENOENT) {
        Failed(FFile->error());
        FFileUsable = false;
    }
    FFile.reset();
}

void TMailboxLock::Failed(const std::string& Error)
{
    const QString line = QString::fromLocal8Bit(Error);
    if (!FError.split(QLatin1Char('\n')).contains(line)) {
        FError += (FError.isEmpty() ? QString() : QStringLiteral("\n")) + line;
    }
}

bool TMailboxLock::TryLock()
{
    if (FLocked || !IsValid()) {
        return FLocked;
    }
    // The lock is the file at its path: one removed or replaced since it was opened locks nobody out.
    if (FFile && !FFile->isCurrent()) {
        FFile.reset();
    }
    if (!FFile && FFileUsable) {
        OpenFile(FileLock::Open::ExistingOnly);
    }
    // Beside a lock file that is there, the folder is shared with the receives from other mailboxes; without one
    // it is held exclusively, in the file's place or to make it.
    if (FFolderLock && !FFolderLock->tryLock(FFile ? FileLock::Mode::Shared : FileLock::Mode::Exclusive)) {
        if (FFolderLock->isValid()) {
            return false;
        }
        Failed(FFolderLock->error());
        FFolderLock.reset();
    }
    if (!FFile && FFileUsable) {
        OpenFile(FileLock::Open::CreateWhenMissing);
    }
    if (FFile) {
        if (!FFile->tryLock() || !FFile->isCurrent()) {
            const bool failed = !FFile->isValid();
            if (failed) {
                // The folder then stands in for the file.
                Failed(FFile->error());
                FFileUsable = false;
            }
            FFile.reset();
            if (FFolderLock) {
                FFolderLock->unlock();
            }
            return failed && TryLock();
        }
    }
    FLocked = FFile || (FFolderLock && FFolderLock->isLocked());
    return FLocked;
}

void TMailboxLock::Unlock()
{
    if (FFile) {
        FFile->unlock();
    }
    if (FFolderLock) {
        FFolderLock->unlock();
    }
    FLocked = false;
}

} // namespace qax
