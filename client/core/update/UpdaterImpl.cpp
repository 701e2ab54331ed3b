/*
 * Checks for, downloads and starts client updates. CheckForUpdate downloads the update description
 * to update.xml in the update folder. DownloadUpdate, IsUpdateDownloaded and InstallUpdate each
 * reread that file through ReadUpdateInfo, so a successful check must come first. Download is the
 * shared transfer: it builds an HttpRequest, streams the body into the target file and turns the
 * reply into exceptions. InstallUpdate verifies the installer's MD5 and HTTPS origin, spawns it
 * and quits the application. FBusy marks a check or download in progress, and Terminate stops the
 * current transfer through the abort check.
 */
#include "client/core/update/UpdaterImpl.h"

#include "client/core/Core.h"
#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/PrivateFiles.h"
#include "client/core/SafeXml.h"
#include "client/core/data/Debug.h"
#include "client/core/data/Utils.h"
#include "client/core/mail/MailBaseImpl.h"
#include "client/core/update/HttpDownload.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <libxml/tree.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>
#include <vector>

extern char** environ;

namespace qax {

std::shared_ptr<IUpdater> factory::NewUpdater()
{
    return std::make_shared<TUpdater>();
}

namespace {

const QString kCategory = QStringLiteral("updater");

void log(const QString& Message)
{
    Log(Message, kCategory);
}

// Clears a flag however the operation ends.
class BusyScope
{
public:
    explicit BusyScope(bool& Flag)
        : m_flag(Flag)
    {
        m_flag = true;
    }

    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    ~BusyScope() { m_flag = false; }

private:
    bool& m_flag;
};

QString param(const QString& Name)
{
    return Core::Configuration()->GetParam(Name, QString());
}

int32_t intParam(const QString& Name)
{
    bool ok = false;
    const int32_t value = param(Name).toInt(&ok);
    // Gives -1 for a missing or non-numeric value, so in CheckForUpdate any revision of 0 or above
    // counts as newer.
    return ok ? value : -1;
}

bool isHttps(const QString& Url)
{
    return Url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString xmlText(const xmlChar* Text)
{
    return Text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(Text));
}

QString attribute(xmlNode* Node, const char* Name)
{
    // xmlGetProp returns a copy owned by the caller, freed once converted; a missing attribute
    // gives null and so an empty string.
    xmlChar* value = xmlGetProp(Node, reinterpret_cast<const xmlChar*>(Name));
    const QString text = xmlText(value);
    xmlFree(value);
    return text;
}

QString content(xmlNode* Node)
{
    xmlChar* value = xmlNodeGetContent(Node);
    const QString text = xmlText(value);
    xmlFree(value);
    return text;
}

} // namespace

// Only direct children of the root are read, with names compared case-insensitively, and a later
// info or file element overwrites an earlier one. It fails only for a missing root or a
// non-numeric revision. A description without a file element still succeeds and leaves the file
// fields untouched.
bool TUpdater::ParseUpdateInfo(const QByteArray& Bytes, TUpdateInfo& Info)
{
    const XmlDocPtr doc = ReadXmlSafely(Bytes, "update.xml");
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) {
        return false;
    }
    for (xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        const QString name = xmlText(child->name);
        if (name.compare(QLatin1String("info"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int32_t revision = attribute(child, "revision").toInt(&ok);
            if (!ok) {
                return false;
            }
            Info.Revision = revision;
            Info.Name = attribute(child, "name");
            Info.InfoURL = attribute(child, "url");
            Info.Description = content(child);
        } else if (name.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
            Info.Size = attribute(child, "size");
            Info.Hash = attribute(child, "hash");
            Info.FileURL = attribute(child, "url");
        }
    }
    return true;
}

namespace {

bool spawnInstaller(const QStringList& Argv)
{
    // Each argument is encoded with the file name encoding, and storage keeps those byte arrays
    // alive while args points into them.
    std::vector<QByteArray> storage;
    for (const QString& arg : Argv) {
        storage.push_back(QFile::encodeName(arg));
    }
    std::vector<char*> args;
    for (QByteArray& arg : storage) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    // args[0] is used as a path as it stands, since posix_spawn does no PATH search; the child
    // inherits the whole environment.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return false;
    }
    // The client is about to end; until then nobody else waits for the installer, so collect it here.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

void quitApplication()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Queued, so that a quit asked before the event loop runs still ends it.
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

TUpdater::QuitHook& quitHook()
{
    // A function-local static, so a hook set through SetQuitHook applies to every TUpdater, and
    // the swap returns the old hook for the caller to restore.
    static TUpdater::QuitHook instance;
    return instance;
}

} // namespace

TUpdater::TUpdater()
    : FWaitHook([] {
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents();
        }
    })
{}

TUpdater::~TUpdater()
{
    FDownloadEvent = nullptr;
}

void TUpdater::SetWaitHook(std::function<void()> Hook)
{
    FWaitHook = std::move(Hook);
}

TUpdater::QuitHook TUpdater::SetQuitHook(QuitHook Hook)
{
    QuitHook previous = std::move(quitHook());
    quitHook() = std::move(Hook);
    return previous;
}

QString TUpdater::InstallerName(const QString& Url)
{
    const QString name = UrlFileName(Url);
    // Rejects names that would resolve to the update folder itself or its parent, since the name
    // is appended to that folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        log(QStringLiteral("неприпустиме ім'я інсталяційного файлу в адресі: ") + Url);
        throw Error(QStringLiteral("В інформації про апдейт вказано неправильну адресу інсталяційного файлу."));
    }
    return name;
}

QString TUpdater::UpdateFolder()
{
    const QString folder = GetDataDir() + QStringLiteral("update/");
    if (!ForcePrivateFolders(folder)) {
        log(QStringLiteral("неможливо створити каталог ") + folder);
        throw Error(QStringLiteral("Неможливо створити каталог ") + folder);
    }
    return folder;
}

uint8_t TUpdater::ProgressPercent(int64_t Received, int64_t Total)
{
    // Exact integer rounding: quotient and remainder of Received * 100 / Total.
    const int64_t scaled = Received * 100;
    // Rounds half to even. Received 1, Total 8 gives 12 remainder 4; twice is 8, equal to Total,
    // and 12 is even, so the result is 12. Received 3, Total 8 gives 37 remainder 4, rounded up to
    // 38. Total must be positive, and OnData only calls this when it is.
    int64_t percent = scaled / Total;
    const int64_t twice = (scaled % Total) * 2;
    if (twice > Total || (twice == Total && percent % 2 != 0)) {
        ++percent;
    }
    // Received beyond Total would give more than 100; the clamp keeps the value within uint8_t.
    return static_cast<uint8_t>(std::clamp<int64_t>(percent, 0, 255));
}

int64_t TUpdater::InstallerSizeLimit(const QString& Size)
{
    // Digits only, so signs and spaces are refused before toLongLong. An absent, zero, unparsable
    // or overflowing size falls back to kMaxInstallerSize, and a larger announced size is capped
    // to it: "5000" gives 5000, and "-1" gives the cap.
    const bool digits =
        !Size.isEmpty() && std::all_of(Size.begin(), Size.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const qlonglong announced = digits ? Size.toLongLong(&ok) : 0;
    return ok && announced > 0 ? std::min<int64_t>(announced, kMaxInstallerSize) : kMaxInstallerSize;
}

void TUpdater::SetDeadlines(std::chrono::milliseconds Check, int64_t InstallerRate)
{
    FCheckDeadline = Check;
    FInstallerRate = InstallerRate;
}

void TUpdater::ReadUpdateInfo(TUpdateInfo& Info)
{
    // -1 is the not-found marker every caller checks. It is set again on each failure path,
    // because ParseUpdateInfo may have filled it in before failing.
    Info.Revision = -1;
    const QString path = UpdateFolder() + QStringLiteral("update.xml");
    if (!QFileInfo::exists(path)) {
        log(QStringLiteral("файл з інформацією про апдейт не знайдено"));
        return;
    }
    try {
        QFile file(path);
        // An oversized file is treated as missing rather than read.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxUpdateInfoSize) {
            return;
        }
        if (!ParseUpdateInfo(file.readAll(), Info)) {
            Info.Revision = -1;
            return;
        }
        log(QStringLiteral("інформація про оновлення [ревізія: %1, назва: %2, url інформації: %3, розмір: %4, хеш: %5, "
                           "url файлу: %6]")
                .arg(Info.Revision)
                .arg(Info.Name, Info.InfoURL, Info.Size, Info.Hash, Info.FileURL));
    } catch (const std::exception&) {
        // Parsing failures that throw give the same not-found result.
        Info.Revision = -1;
    }
}

bool TUpdater::CheckForUpdate()
{
    BusyScope busy(FBusy);
    const QString url = param(QStringLiteral("update_url"));
    if (url.isEmpty()) {
        log(QStringLiteral("не знайдено url апдейту в конфігурації"));
        throw Error(QStringLiteral("В конфігурації програми не вказано URL апдейту."));
    }
    // Progress events are reported only for installer downloads.
    FDownloadUpdate = false;
    Download(url,
             UpdateFolder() + QStringLiteral("update.xml"),
             kMaxUpdateInfoSize,
             QStringLiteral("Файл з інформацією про апдейт більший за %1 байт. Завантаження перервано.")
                 .arg(kMaxUpdateInfoSize),
             FCheckDeadline);

    TUpdateInfo info;
    ReadUpdateInfo(info);
    if (info.Revision < 0) {
        log(QStringLiteral("не вдалося отримати дані про оновлення"));
        return false;
    }
    const int32_t program = intParam(QStringLiteral("software_revision"));
    const bool result = program < info.Revision;
    if (result) {
        log(QStringLiteral("потрібне оновлення програми, ревізія апдейту: %1, ревізія програми: %2")
                .arg(info.Revision)
                .arg(program));
    } else {
        log(QStringLiteral("оновлення не потрібне, ревізія апдейту: %1, ревізія програми: %2 ")
                .arg(info.Revision)
                .arg(program));
    }
    return result;
}

void TUpdater::DownloadUpdate()
{
    BusyScope busy(FBusy);
    TUpdateInfo info;
    ReadUpdateInfo(info);
    if (info.Revision < 0) {
        throw Error(QStringLiteral("Не знайдено інформації про апдейт. Завантаження неможливе."));
    }
    // InstallerName throws on an unusable URL before anything is downloaded.
    const QString target = UpdateFolder() + InstallerName(info.FileURL);
    FDownloadUpdate = true;
    const int64_t limit = InstallerSizeLimit(info.Size);
    // The message names the cap itself when the description announced no usable smaller size.
    const QString tooLarge =
        limit == kMaxInstallerSize
            ? QStringLiteral("Інсталяційний файл апдейту більший за %1 байт. Завантаження перервано.").arg(limit)
            : QStringLiteral("Інсталяційний файл апдейту більший за розмір, вказаний в інформації про апдейт (%1 "
                             "байт). Завантаження перервано.")
                  .arg(limit);
    // The limit is at most kMaxInstallerSize, so the product stays far inside 64 bits.
    const std::chrono::milliseconds deadline =
        std::max(FCheckDeadline, std::chrono::milliseconds(limit * 1000 / FInstallerRate));
    // The deadline allows the whole limit at FInstallerRate bytes a second: 10,000,000 bytes at
    // 100,000 gives 100,000 ms. It is never less than the check deadline.
    Download(info.FileURL, target, limit, tooLarge, deadline);
}

void TUpdater::Download(const QString& Url,
                        const QString& Target,
                        int64_t MaxBody,
                        const QString& TooLarge,
                        std::chrono::milliseconds Deadline)
{
    // Reset for each transfer, so a Terminate from an earlier download does not stop this one.
    FTerminated = false;
    if (QFileInfo::exists(Target)) {
        // An old file is removed first, so a failed or empty transfer leaves no earlier copy under
        // this name.
        DeleteFileEx(Target);
    }
    log(QStringLiteral("початок завантаження ") + Url);

    HttpRequest request;
    request.Url = Url;
    QString proxyHost;
    int32_t proxyPort = 0;
    if (SystemProxy(proxyHost, proxyPort)) {
        request.ProxyHost = proxyHost;
        request.ProxyPort = proxyPort;
    }
    request.CaFile = Core::Configuration()->GetSetting(QLatin1String(TMailBase::kCaFileSetting));
    request.WaitHook = FWaitHook;
    // Also ends the transfer when the application is shutting down, since the wait hook keeps
    // processing events meanwhile.
    request.ShouldAbort = [this] { return FTerminated || QCoreApplication::closingDown(); };
    request.OnData = [this](int64_t Received, int64_t Total) {
        if (FDownloadEvent && FDownloadUpdate && Total > 0) {
            FDownloadEvent(ProgressPercent(Received, Total));
        }
    };
    request.MaxBody = MaxBody;
    request.Deadline = Deadline;
    // Created at the first byte, so a transfer that brings nothing leaves no file.
    QFile file(Target);
    // The lambda captures locals by reference; HttpGet runs it only during the call, before they
    // leave scope.
    request.OnBody = [&file, &Target](const char* Data, int64_t Size) {
        // Unbuffered: each piece goes to the file as it comes, with no copy kept in between.
        if (!file.isOpen()
            && !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // onBody catches a FileError thrown here and ends the transfer; HttpGet then rethrows
            // it into the catch below.
            throw FileError(QStringLiteral("Неможливо записати файл ") + Target);
        }
        if (file.write(Data, Size) != Size) {
            throw FileError(QStringLiteral("Неможливо записати файл ") + Target);
        }
    };
    HttpReply reply;
    try {
        reply = HttpGet(request);
    } catch (...) {
        // Removes a partly written file; QFile::remove closes it first.
        file.remove();
        throw;
    }
    if (reply.TooLarge) {
        file.remove();
        log(QStringLiteral("завантаження перервано: %1 надсилає більше %2 байт").arg(Url).arg(MaxBody));
        throw Error(TooLarge);
    }
    // Closed and logged before the abort and error checks, so an aborted or failed transfer keeps
    // what arrived.
    if (file.isOpen()) {
        file.close();
        log(QStringLiteral("файл успішно завантажено з %1 в %2, розмір %3").arg(Url, Target).arg(reply.Received));
    }
    if (reply.Aborted) {
        // A terminated transfer returns without an error.
        return;
    }
    if (reply.ErrorCode != 0) {
        log(QStringLiteral("помилка завантаження: %1 (%2)").arg(reply.ErrorText).arg(reply.ErrorCode));
        throw Error(QStringLiteral("Помилка отримання даних: %1 (%2)").arg(reply.ErrorText).arg(reply.ErrorCode));
    }
    // libcurl follows redirects, so the kept status is the last response's; anything above 299
    // fails.
    if (reply.Status > 299) {
        throw Error(QStringLiteral("Http error %1: %2").arg(reply.Status).arg(reply.Reason));
    }
}

bool TUpdater::IsUpdateDownloaded()
{
    TUpdateInfo info;
    ReadUpdateInfo(info);
    if (info.Revision < 0) {
        return false;
    }
    const QString name = UrlFileName(info.FileURL);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    if (!QFileInfo(UpdateFolder() + name).isFile()) {
        return false;
    }
    // A file counts as downloaded only while the configured revision is below the described one.
    return intParam(QStringLiteral("revision")) < info.Revision;
}

void TUpdater::InstallUpdate()
{
    TUpdateInfo info;
    ReadUpdateInfo(info);
    if (info.Revision < 0) {
        // No description means nothing to install, and this returns without an error.
        return;
    }
    const QString installer = UpdateFolder() + InstallerName(info.FileURL);
    if (!QFileInfo(installer).isFile()) {
        log(QStringLiteral("інсталяційний файл не знайдено: ") + installer);
        throw Error(QStringLiteral("Не знайдено інсталяційний файл апдейту."));
    }
    // FileMd5 answers in upper case; the description carries the digest in lower case.
    const QString digest = FileMd5(installer).toLower();
    if (digest != info.Hash) {
        log(QStringLiteral("неправильний хеш файлу: %1, в апдейті вказано: %2").arg(digest, info.Hash));
        throw Error(
            QStringLiteral("Інсталяційний файл було пошкоджено при передачі. Не можливо інсталювати оновлення."));
    }
    // The hash only ties the file to the description, so the description's own source must be
    // HTTPS too.
    if (!isHttps(param(QStringLiteral("update_url"))) || !isHttps(info.FileURL)) {
        log(QStringLiteral("інсталяцію не запущено: інформацію про апдейт або інсталяційний файл отримано без "
                           "захищеного з'єднання (HTTPS)"));
        throw Error(QStringLiteral("Оновлення отримано без захищеного з'єднання, тому його не буде запущено "
                                   "автоматично. Встановіть оновлення вручну."));
    }

    const QStringList switches = {
        QStringLiteral("/SILENT"),
        QStringLiteral("/DIR=") + GetRootDir(),
        QStringLiteral("/NOCANCEL"),
        QStringLiteral("/LOG=") + GetDebugDir() + QStringLiteral("update_install.log"),
        QStringLiteral("/SP-"),
    };
    log(QStringLiteral("запуск інсталяції оновлення: ") + installer + QLatin1Char(' ')
        + switches.join(QLatin1Char(' ')));

    // Adds owner execute permission, since the downloaded file was created with owner read and
    // write only.
    QFile::setPermissions(installer, QFile::permissions(installer) | QFileDevice::ExeOwner);
    const QStringList argv = QStringList{installer} + switches;
    spawnInstaller(argv); // its outcome is not checked: the installer reports through its own log

    log(QStringLiteral("команду інсталяції виконано, закриття програми"));
    // A set quit hook replaces the default quit.
    if (quitHook()) {
        quitHook()();
    } else {
        quitApplication();
    }
}

void TUpdater::Terminate()
{
    // Read by the download's abort check on its next pass, at most one poll interval later.
    FTerminated = true;
}

bool TUpdater::IsBusy()
{
    return FBusy;
}

void TUpdater::SetOnDownload(const TProgressEvent& Handler)
{
    FDownloadEvent = Handler;
}

} // namespace qax
