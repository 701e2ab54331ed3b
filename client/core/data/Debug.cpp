#include "client/core/data/Debug.h"

#include "client/core/Folders.h"
#include "client/core/data/ExceptionLogger.h"
#include "client/core/data/ExceptionTracking.h"
#include "client/core/data/Utils.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <typeinfo>

namespace qax {

std::atomic<uint8_t> LogLevel{1};

namespace {

// Stands in for the debugger output: silent unless someone enables the category
// (QT_LOGGING_RULES="qax.log.debug=true").
Q_LOGGING_CATEGORY(lcDebugOutput, "qax.log", QtWarningMsg)

std::mutex journalMutex;

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

// Started with the program, so every throw from the first one on has its stack.
struct TrackingStart
{
    TrackingStart() { StartExceptionTracking(); }
};

const TrackingStart trackingStart;

} // namespace

void Log(const QString& Message, const QString& Category) noexcept
{
    try {
        if (LogLevel.load() == 0) {
            return;
        }
        const QString line = QStringLiteral("[%1] %2").arg(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), Message);
        qCDebug(lcDebugOutput).noquote() << line;
        if (!isPlainFileName(Category)) {
            return;
        }
        const QString path = GetDebugDir() + Category + QStringLiteral(".log");
        if (FileSizeOf(path) > LogFileSizeLimit) {
            DeleteFileEx(path);
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        writeAll(fd, line.toUtf8() + "\r\n");
        ::close(fd);
    } catch (...) {
        // A lost log line must not stop a send or a receive half-way.
    }
}

QString ErrorsFileName()
{
    QString name = GetExeName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        name.truncate(dot);
    }
    return GetDebugDir() + name + QStringLiteral(".errors");
}

void JournalException(const std::exception& E) noexcept
{
    try {
        if (LogLevel.load() == 0) {
            return;
        }
        const QString message = QString::fromUtf8(E.what());
        if (message.compare(QLatin1String("External exception 406D1388"), Qt::CaseInsensitive) == 0) {
            return;
        }
        std::lock_guard<std::mutex> lock(journalMutex);
        TExceptionLogger logger(ErrorsFileName());
        logger.LogException(&E);
    } catch (...) {
        // The entry is lost; the journal stays as it was.
    }
}

void ExceptNotify(const std::exception& E) noexcept
{
    if (LogLevel.load() == 2) {
        JournalException(E);
    }
}

namespace detail {

// Called for every throw, before it unwinds. Journalling throws and catches inside, so a throw made
// while one is being journalled on the same thread is left alone.
void notifyThrow(void* exceptionObject, const std::type_info* type) noexcept
{
    thread_local bool notifying = false;
    if (LogLevel.load(std::memory_order_relaxed) != 2 || notifying || type == nullptr) {
        return;
    }
    notifying = true;
    // The run-time's own test of whether a catch (const std::exception&) would take this object, which
    // also adjusts the pointer to that base.
    void* object = exceptionObject;
    if (typeid(std::exception).__do_catch(type, &object, 1)) {
        ExceptNotify(*static_cast<const std::exception*>(object));
    }
    notifying = false;
}

} // namespace detail

} // namespace qax
