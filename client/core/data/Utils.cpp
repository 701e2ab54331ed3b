/*
 * Helpers the data layer shares: wildcard masks and recursive file search, a PCRE2 group
 * extractor, file-name splitting and numbering, upper-case MD5 hex digests, temporary files
 * handled with POSIX calls, and conversion between QDateTime and a floating day count. Mask
 * matching is a chain: MatchesMaskList splits the list, MatchesMask walks the name, and each token
 * is tested by matchToken and measured by tokenEnd, both resting on matchSet for bracket sets.
 * splitPath, splitExtension and SplitNumberedName take names apart for UniqueFileName and
 * ReplaceLastNameChar. Day counts are measured from zeroDate in local time.
 */
#include "client/core/data/Utils.h"

#include "client/core/Error.h"
#include "client/core/Folders.h"
#include "client/core/TextTools.h"

#include "platform/Proxy.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"
#include "qax/FileIo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// PCRE2 needs the code unit width set before its header is included; 8 selects the UTF-8 functions
// RegExGroup calls.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fcntl.h>
#include <pcre2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace qax {

namespace {

constexpr qint64 MsPerDay = 86400000;

// Day 0 of the day count that both conversions at the end measure from.
const QDate& zeroDate()
{
    static const QDate date(1899, 12, 30);
    return date;
}

QString joinPath(const QString& folder, const QString& name)
{
    // An empty folder gives the bare name, and a folder already ending in '/' gets no second one.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) {
        return folder + name;
    }
    return folder + QLatin1Char('/') + name;
}

// Folder part (with its trailing '/') and file-name part of a path.
void splitPath(const QString& path, QString& folder, QString& name)
{
    // With no '/' lastIndexOf gives -1, so folder is empty and name is the whole path.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    folder = path.left(slash + 1);
    name = path.mid(slash + 1);
}

// Base and extension (with its dot) of a file name without folder.
void splitExtension(const QString& name, QString& base, QString& extension)
{
    // Only the last dot counts: "a.tar.gz" gives "a.tar" and ".gz", and ".xml" gives an empty
    // base.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        base = name;
        extension.clear();
    } else {
        base = name.left(dot);
        extension = name.mid(dot);
    }
}

QChar fold(QChar c)
{
    return c.toCaseFolded();
}

// One "[...]" set starting at mask[pos] == '['. Sets `end` past the closing bracket; false when unclosed.
bool matchSet(const QString& mask, qsizetype pos, QChar c, bool& matched, qsizetype& end)
{
    qsizetype i = pos + 1;
    bool negate = false;
    // A '!' right after '[' negates the set.
    if (i < mask.size() && mask[i] == QLatin1Char('!')) {
        negate = true;
        ++i;
    }
    bool found = false;
    const QChar fc = fold(c);
    bool first = true;
    // The first character after '[' or '[!' is taken literally even when it is ']', so "[]a]"
    // holds ']' and 'a'.
    while (i < mask.size() && (first || mask[i] != QLatin1Char(']'))) {
        first = false;
        QChar low = fold(mask[i]);
        // A '-' between two characters makes a case-folded range; a '-' just before ']' is
        // literal, as in "[a-]".
        if (i + 2 < mask.size() && mask[i + 1] == QLatin1Char('-') && mask[i + 2] != QLatin1Char(']')) {
            const QChar high = fold(mask[i + 2]);
            if (fc >= low && fc <= high) {
                found = true;
            }
            i += 3;
        } else {
            if (fc == low) {
                found = true;
            }
            ++i;
        }
    }
    // Reaching the mask's end means there is no closing ']', and the token can then never match.
    if (i >= mask.size()) {
        return false;
    }
    end = i + 1;
    // Comparing found with negate inverts the outcome for a "[!...]" set.
    matched = found != negate;
    return true;
}

// Length of one mask token starting at pos (a set counts as one token); -1 for an unclosed set.
qsizetype tokenEnd(const QString& mask, qsizetype pos)
{
    if (mask[pos] != QLatin1Char('[')) {
        return pos + 1;
    }
    // matchSet runs here only to find where the set ends; the character tested and its outcome are
    // ignored.
    bool dummy = false;
    qsizetype end = 0;
    return matchSet(mask, pos, QLatin1Char(' '), dummy, end) ? end : -1;
}

bool matchToken(const QString& mask, qsizetype pos, QChar c)
{
    const QChar m = mask[pos];
    // '?' takes any one character; any other mask character must equal the name's after case
    // folding.
    if (m == QLatin1Char('?')) {
        return true;
    }
    if (m == QLatin1Char('[')) {
        bool matched = false;
        qsizetype end = 0;
        return matchSet(mask, pos, c, matched, end) && matched;
    }
    return fold(m) == fold(c);
}

// Splits a mask list at ';' and blanks; a quoted mask keeps its blanks.
QStringList splitMasks(const QString& masks)
{
    QStringList result;
    QString current;
    bool quoted = false;
    for (QChar c : masks) {
        // Quote marks only switch quoting and are dropped: `*.txt; "my file.doc"` gives "*.txt"
        // and "my file.doc".
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && (c == QLatin1Char(';') || c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            // A run of separators yields no empty masks.
            if (!current.isEmpty()) {
                result << current;
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) {
        result << current;
    }
    return result;
}

QString md5Hex(const QByteArray& digest)
{
    // Upper-case hex is the form FileMd5 and StringMd5 both return.
    return QString::fromLatin1(digest.toHex()).toUpper();
}

} // namespace

bool MatchesMask(const QString& Name, const QString& Mask)
{
    // Greedy wildcard matching with one back-track point: the last '*' seen.
    qsizetype n = 0;
    qsizetype m = 0;
    // starMask is the mask position just after the last '*', and starName the last name position
    // that star has absorbed; -1 means no star seen yet.
    qsizetype starMask = -1;
    qsizetype starName = 0;
    // Example: "abxc" against "a*c": 'a' matches, the '*' is recorded, 'b' and then 'x' fail
    // against 'c' and are each absorbed by the star, then 'c' matches and the whole mask is used.
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == QLatin1Char('*')) {
            starMask = ++m;
            starName = n;
            continue;
        }
        if (m < Mask.size()) {
            const qsizetype next = tokenEnd(Mask, m);
            if (next < 0) {
                return false;
            }
            if (matchToken(Mask, m, Name[n])) {
                m = next;
                ++n;
                continue;
            }
        }
        // On a mismatch the last star absorbs one more name character and matching resumes right
        // after it; without a star the name fails.
        if (starMask < 0) {
            return false;
        }
        m = starMask;
        n = ++starName;
    }
    // Trailing stars match the empty rest; any other mask left means the name ran out first, so an
    // empty name matches only a mask of stars.
    while (m < Mask.size() && Mask[m] == QLatin1Char('*')) {
        ++m;
    }
    return m == Mask.size();
}

bool MatchesMaskList(const QString& Name, const QString& Masks)
{
    // An empty or all-blank list yields no masks and so matches nothing.
    for (const QString& mask : splitMasks(Masks)) {
        if (MatchesMask(Name, mask)) {
            return true;
        }
    }
    return false;
}

QString RegExGroup(const QString& Text, const QString& Pattern, int GroupIndex)
{
    if (GroupIndex < 0) {
        return {};
    }
    // Both strings go to UTF-8, so the offsets read below are byte offsets into this copy of Text.
    const QByteArray pattern = Pattern.toUtf8();
    const QByteArray text = Text.toUtf8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()),
                      static_cast<PCRE2_SIZE>(pattern.size()),
                      PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_UTF,
                      &errorCode,
                      &errorOffset,
                      nullptr),
        &pcre2_code_free);
    // An invalid pattern gives an empty string, the same as no match.
    if (!code) {
        return {};
    }
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (!match || !context) {
        return {};
    }
    // A pathological pattern gives up instead of hanging the caller.
    pcre2_set_match_limit(context.get(), 1000000);
    const int rc = pcre2_match(code.get(),
                               reinterpret_cast<PCRE2_SPTR>(text.constData()),
                               static_cast<PCRE2_SIZE>(text.size()),
                               0,
                               0,
                               match.get(),
                               context.get());
    // rc is one more than the highest group that took part, group 0 being the whole match, so any
    // higher GroupIndex gives empty.
    if (rc <= 0 || GroupIndex >= rc) {
        return {};
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    const PCRE2_SIZE start = ovector[2 * GroupIndex];
    const PCRE2_SIZE end = ovector[2 * GroupIndex + 1];
    // A group in a branch that did not take part is unset.
    if (start == PCRE2_UNSET || end < start) {
        return {};
    }
    return QString::fromUtf8(text.constData() + start, static_cast<qsizetype>(end - start));
}

bool ListSubFolders(const QString& Folder, QStringList* List)
{
    // List is cleared only once Folder is known to be a folder; on false it keeps what it held.
    if (List == nullptr || !QFileInfo(Folder).isDir()) {
        return false;
    }
    List->clear();
    // Links to folders are left out: a link back to a parent would make the search endless.
    const QStringList names = QDir(Folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        List->append(joinPath(Folder, name));
    }
    return true;
}

bool FindFiles(const QString& Folder, QStringList* List, const QString& Masks, int Depth)
{
    if (List == nullptr || !QFileInfo(Folder).isDir()) {
        return false;
    }
    // Depth 1 searches Folder alone and 2 adds its direct subfolders; 0 or a negative depth never
    // reaches 1 going down, so the whole tree is searched. Subfolders' files come before the
    // folder's own, and List is only appended to.
    if (Depth != 1) {
        QStringList subFolders;
        ListSubFolders(Folder, &subFolders);
        for (const QString& sub : subFolders) {
            FindFiles(sub, List, Masks, Depth - 1);
        }
    }
    // Hidden and system files are included, so the masks alone decide what is listed.
    const QStringList names = QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (MatchesMaskList(name, Masks)) {
            List->append(joinPath(Folder, name));
        }
    }
    return true;
}

int32_t FileSizeOf(const QString& Path)
{
    struct stat st
    {};

    // stat follows links, so a link reports its target's size, and a missing file or a dangling
    // link gives -1.
    if (Path.isEmpty() || ::stat(QFile::encodeName(Path).constData(), &st) != 0) {
        return -1;
    }
    // A folder counts as size 0; sizes above INT32_MAX are clamped to it.
    if (S_ISDIR(st.st_mode)) {
        return 0;
    }
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

QDateTime ParseStamp(const QString& Text, const QDateTime& Default)
{
    // Text must start with 14 digits: a four-digit year, then month, day, hour, minute and second
    // in two digits each; anything after them is ignored.
    if (Text.size() < 14) {
        return Default;
    }
    int parts[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    qsizetype pos = 0;
    for (int i = 0; i < 6; ++i) {
        int value = 0;
        for (int k = 0; k < widths[i]; ++k, ++pos) {
            const QChar c = Text[pos];
            // A non-digit among the 14 returns Default without raising anything.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return Default;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        parts[i] = value;
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    // Digits that name no real date or time, such as month 13 or hour 24, raise Error instead of
    // giving Default.
    if (!date.isValid() || !time.isValid()) {
        throw Error(QStringLiteral("'%1' is not a valid date and time").arg(Text.left(14)));
    }
    return QDateTime(date, time, Qt::LocalTime);
}

QString UrlFileName(const QString& Url)
{
    // Without '/' the whole string is returned; a trailing '/' gives an empty name.
    return Url.mid(Url.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileMd5(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, file.errorString()));
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A read failure part-way raises FileError instead of returning a digest of part of the file.
    if (!hash.addData(&file)) {
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(Path, file.errorString()));
    }
    return md5Hex(hash.result());
}

QString StringMd5(const QString& Text)
{
    return md5Hex(QCryptographicHash::hash(ToNarrow(Text), QCryptographicHash::Md5));
}

// Programs here carry no version resource; the one program whose version is asked for is our own, and its
// version is the build's. Any other file has none.
QString GetFileVersionText(const QString& Path)
{
    QString name = QFileInfo(Path).fileName();
    // ".exe" is stripped in any case, but what remains must equal QAX_PROGRAM_NAME exactly.
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    if (name.isEmpty() || name != QStringLiteral(QAX_PROGRAM_NAME)) {
        return {};
    }
    return QStringLiteral(QAX_PROGRAM_VERSION);
}

bool ShellOpen(const QString& Path, std::function<void()> OnLateFailure)
{
    return platform::shellOpen(Path.toStdString(), std::move(OnLateFailure));
}

QString ReplaceLastNameChar(const QString& FileName, QChar Ch)
{
    QString folder;
    QString name;
    QString base;
    QString extension;
    splitPath(FileName, folder, name);
    splitExtension(name, base, extension);
    // A name with no base, such as ".xml" or a path ending in '/', comes back unchanged. Example:
    // "out/report.xml" with '_' gives "out/repor_.xml".
    if (base.isEmpty()) {
        return FileName;
    }
    base[base.size() - 1] = Ch;
    return folder + base + extension;
}

void SplitNumberedName(const QString& Name, QString& Base, QString& Extension)
{
    splitExtension(Name, Base, Extension);
    // Group 1 is what comes before the parentheses: "report(2)" gives "report". "(3)" alone gives
    // an empty group and keeps its base.
    const QString numbered = RegExGroup(Base, QStringLiteral("(.*)\\([0-9]*\\)"), 1);
    if (!numbered.isEmpty()) {
        Base = numbered;
    }
}

QString UniqueFileName(const QString& FileName)
{
    QString folder;
    QString name;
    QString base;
    QString extension;
    splitPath(FileName, folder, name);
    SplitNumberedName(name, base, extension);
    QString result = FileName;
    // Numbering restarts from the unnumbered base: with "r.pdf" and "r(1).pdf" present, "r.pdf"
    // becomes "r(2).pdf". A dangling link counts as taken, because exists() is false for it but
    // isSymLink() is true.
    for (int n = 1; QFileInfo::exists(result) || QFileInfo(result).isSymLink(); ++n) {
        result = QStringLiteral("%1%2(%3)%4").arg(folder, base).arg(n).arg(extension);
    }
    return result;
}

QString ComputerName()
{
    return QString::fromStdString(platform::computerName());
}

QString UserName()
{
    const QString name = QString::fromStdString(platform::userName());
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString PresentationPath()
{
    return GetDataDir() + QStringLiteral("presentation.exe");
}

bool ShowPresentation(bool* Opened)
{
    const QString path = PresentationPath();
    // False only when the file is absent; whether the shell began opening it goes to *Opened.
    if (!QFileInfo::exists(path)) {
        return false;
    }
    const bool opened = ShellOpen(path);
    if (Opened != nullptr) {
        *Opened = opened;
    }
    return true;
}

bool SystemProxy(QString& Host, int32_t& Port)
{
    std::string host;
    // Port goes in as the starting value for platform::systemProxy; on false neither Host nor Port
    // is changed.
    int port = Port;
    if (!platform::systemProxy(host, port)) {
        return false;
    }
    Host = QString::fromStdString(host);
    Port = port;
    return true;
}

QDateTime FileDateTime(const QString& Path)
{
    const QFileInfo info(Path);
    if (Path.isEmpty() || !info.exists()) {
        return {};
    }
    // File times are kept in two-second steps, as the backup's records always had them.
    QDateTime modified = info.lastModified().toLocalTime();
    const QTime t = modified.time();
    // Odd seconds drop to the even second below and milliseconds are dropped: 13:45:07.800 becomes
    // 13:45:06.
    modified.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return modified;
}

QString TempFileStamp()
{
    // Two calls within one millisecond give the same stamp; NewTempFile numbers its names to get
    // past that.
    return GetTempDir() + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_hhmmss_zzz"));
}

QString NewTempFile(const QString& Suffix)
{
    const QString stamp = TempFileStamp();
    // O_EXCL makes each attempt create a new file or fail, so an existing file is never reused:
    // first the stamp itself, then stamp_2 up to stamp_1000. Any error other than EEXIST ends the
    // search at once.
    for (int n = 1; n <= 1000; ++n) {
        const QString path = n == 1 ? stamp + Suffix : stamp + QLatin1Char('_') + QString::number(n) + Suffix;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              kPrivateFileMode);
        // The file is created empty and closed; only its path is returned.
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throw FileError(QStringLiteral("Cannot create a temporary file \"%1\". %2")
                        .arg(stamp + Suffix, QString::fromLocal8Bit(std::strerror(errno))));
}

bool CopyIntoTempFile(const QString& From, const QString& To)
{
    const int in = openRegularFile(QFile::encodeName(From).constData());
    // To is not created, having no O_CREAT: it must already exist, as a file from NewTempFile
    // does, and it is truncated. If From cannot be opened, To is not touched and the result is
    // false.
    const int out =
        in < 0 ? -1 : ::open(QFile::encodeName(To).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    bool ok = out >= 0;
    char chunk[65536];
    while (ok) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than asked, so the rest of the chunk is written again; EINTR
        // repeats the same call, and a write of zero bytes counts as failure.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    // A failing close of To also makes the copy fail.
    if (out >= 0 && ::close(out) != 0) {
        ok = false;
    }
    if (in >= 0) {
        ::close(in);
    }
    return ok;
}

bool DeleteFileEx(const QString& Path)
{
    const QByteArray path = QFile::encodeName(Path);

    struct stat st
    {};

    // lstat keeps links out, since chmod would change a link's target. A file lacking the owner's
    // write bit gets it, its other mode bits kept.
    if (::lstat(path.constData(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        ::chmod(path.constData(), (st.st_mode & 07777) | S_IWUSR);
    }
    // unlink removes a file or a link (a link to a folder included) and refuses real folders.
    return ::unlink(path.constData()) == 0;
}

double DateTimeToDouble(const QDateTime& Value)
{
    // 0.0 stands for invalid in both directions, so midnight of day 0 reads back as invalid.
    if (!Value.isValid()) {
        return 0.0;
    }
    const QDateTime local = Value.toLocalTime();
    const qint64 days = zeroDate().daysTo(local.date());
    const double fraction = static_cast<double>(local.time().msecsSinceStartOfDay()) / MsPerDay;
    // Before day 0 the fraction is subtracted, so the integer part stays the day and the
    // fraction's size the time: 06:00 on the day before day 0 is -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

QDateTime DoubleToDateTime(double Value)
{
    // Values beyond 3.0e6 days either way, like infinities and NaN, give an invalid time.
    if (Value == 0.0 || !std::isfinite(Value) || std::fabs(Value) > 3.0e6) {
        return {};
    }
    double whole = 0.0;
    // The fraction's sign is dropped to match DateTimeToDouble: -1.25 gives day -1 at 06:00.
    const double fraction = std::fabs(std::modf(Value, &whole));
    qint64 days = static_cast<qint64>(whole);
    qint64 ms = std::llround(fraction * MsPerDay);
    // Rounding can reach a whole day, as 1.9999999999 gives 86400000 ms; that day is carried one
    // further from 0.
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        days += Value < 0 ? -1 : 1;
    }
    return QDateTime(zeroDate().addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::LocalTime);
}

} // namespace qax
