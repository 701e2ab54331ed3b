/*
 * Resolves the client's folders from one root: a path set by SetRootDir, or else QAX_ROOT_DIR read
 * at the first GetRootDir call, or else the parent of the program file's folder. The config, data
 * and debug folders append a name to that root and are created one level deep on every call. The
 * database path is kept in process-wide state, and SetRootDir clears it, so the next
 * GetDatabasePath reads the setting again or falls back to the new data folder.
 */
#include "client/core/Folders.h"

#include "client/core/Core.h"

#include "platform/Library.h"
#include "qax/FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cstdlib>

namespace qax {

namespace {

struct FolderState
{
    QString rootOverride;
    bool envRead = false;
    QString databasePath;
};

FolderState& state()
{
    static FolderState s;
    return s;
}

QString withDelimiter(QString path)
{
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path;
}

QString programFile()
{
    return QString::fromStdString(platform::programPath().string());
}

QString ensured(const QString& folder)
{
    // One level; a failure surfaces in the file operation that follows.
    ::mkdir(QFile::encodeName(folder).constData(), kPrivateFolderMode);
    return folder;
}

} // namespace

QString GetRootDir()
{
    FolderState& s = state();
    // envRead lets the environment be read at most once, and SetRootDir sets it too, so
    // QAX_ROOT_DIR never overrides a root set explicitly, even an empty one.
    if (!s.envRead) {
        s.envRead = true;
        if (s.rootOverride.isEmpty()) {
            if (const char* env = std::getenv("QAX_ROOT_DIR"); env != nullptr && *env != '\0') {
                s.rootOverride = QDir(QString::fromLocal8Bit(env)).absolutePath();
            }
        }
    }
    if (!s.rootOverride.isEmpty()) {
        return withDelimiter(s.rootOverride);
    }
    // Example: /opt/x/bin/qaxClient gives the root /opt/x/.
    QDir programDir = QFileInfo(programFile()).absoluteDir();
    programDir.cdUp();
    return withDelimiter(programDir.absolutePath());
}

QString GetConfigDir()
{
    return ensured(GetRootDir() + QStringLiteral("config/"));
}

QString GetDataDir()
{
    return ensured(GetRootDir() + QStringLiteral("data/"));
}

QString GetDebugDir()
{
    return ensured(GetRootDir() + QStringLiteral("debug/"));
}

QString GetTempDir()
{
    const QString temp = QDir::tempPath();
    // canonicalFilePath is empty for a folder that does not exist, and withDelimiter turns that
    // into "/".
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    return withDelimiter(canonical);
}

QString GetExeName()
{
    return QFileInfo(programFile()).fileName();
}

QString GetDatabasePath()
{
    FolderState& s = state();
    // An empty kept path counts as unset and is looked up again on every call.
    if (s.databasePath.isEmpty()) {
        QString path = Core::Configuration()->GetSetting(QStringLiteral("database"));
        if (path.isEmpty()) {
            path = GetDataDir() + QStringLiteral("database.sqlite");
        }
        s.databasePath = path;
    }
    return s.databasePath;
}

void SetDatabasePath(const QString& Path)
{
    state().databasePath = Path;
    Core::Configuration()->SetSetting(QStringLiteral("database"), Path);
}

void SetRootDir(const QString& Path)
{
    FolderState& s = state();
    s.envRead = true;
    s.rootOverride = Path.isEmpty() ? QString() : QDir(Path).absolutePath();
    s.databasePath.clear();
}

} // namespace qax
