#include "client/core/MailboxLock.h"

#include "client/core/PrivateFiles.h"
#include "client/core/data/ReceivedLetters.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace qax {

QString TMailboxLock::MutexName(const QString& FileName)
{
    // The folder is resolved, not the file: a link put in the lock file's place must not move the mutex.
    const QFileInfo file(FileName);
    const std::filesystem::path folder(QFile::encodeName(file.absolutePath()).toStdString());
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        resolved = folder;
    }
    const QByteArray path = QByteArray::fromStdString(resolved.string()) + '/' + QFile::encodeName(file.fileName());
    // Hashed: a path may be longer than a file name may be.
    return QStringLiteral("qax-mailbox-")
           + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(32));
}

TMailboxLock::TMailboxLock(const QString& Host, const QString& Port, const QString& User)
{
    const QString fileName = TReceivedLetters::LockFileNameFor(Host, Port, User);
    FFolder = QFileInfo(fileName).absolutePath();
    // Where the folder cannot be made, opening the file says why.
    ForcePrivateFolders(FFolder);
    FFile.emplace(QFile::encodeName(fileName).toStdString());
    if (!FFile->isValid()) {
        FError = QString::fromLocal8Bit(FFile->error());
        FFile.reset();
    }
    FMutex.emplace(MutexName(fileName).toStdString());
    if (!FMutex->isValid()) {
        FError += (FError.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromLocal8Bit(FMutex->error());
        FMutex.reset();
    }
}

bool TMailboxLock::TryLock()
{
    if (FLocked || !IsValid()) {
        return FLocked;
    }
    if (FMutex && !FMutex->tryLock()) {
        return false;
    }
    if (FFile && !FFile->tryLock()) {
        if (FMutex) {
            FMutex->unlock();
        }
        return false;
    }
    FLocked = true;
    return true;
}

void TMailboxLock::Unlock()
{
    if (FFile) {
        FFile->unlock();
    }
    if (FMutex) {
        FMutex->unlock();
    }
    FLocked = false;
}

} // namespace qax
