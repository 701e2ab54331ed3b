/*
 * Opens the lock file once in the constructor and keeps its descriptor for the object's life;
 * TryLock and Unlock only switch an flock on it, and the destructor unlocks before closing.
 */
#include "client/core/FileLock.h"

#include "qax/FileIo.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qax {

TFileLock::TFileLock(const QString& FileName)
{
    // O_NOFOLLOW: a link put in the lock file's place does not lead the open elsewhere.
    FFd = ::open(QFile::encodeName(FileName).constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                 kPrivateFileMode);
    if (FFd < 0) {
        FError =
            QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, QString::fromLocal8Bit(std::strerror(errno)));
    }
}

TFileLock::~TFileLock()
{
    Unlock();
    if (FFd >= 0) {
        ::close(FFd);
    }
}

bool TFileLock::TryLock()
{
    // An invalid lock reports false, and a held one reports true without calling flock again.
    if (FFd < 0 || FLocked) {
        return FLocked;
    }
    int rc = 0;
    // A signal interrupting flock gives EINTR, which is retried rather than taken as another
    // holder.
    do {
        rc = ::flock(FFd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    FLocked = rc == 0;
    return FLocked;
}

void TFileLock::Unlock()
{
    if (FLocked) {
        ::flock(FFd, LOCK_UN);
        FLocked = false;
    }
}

} // namespace qax
