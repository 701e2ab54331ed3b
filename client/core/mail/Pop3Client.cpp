#include "client/core/mail/Pop3Client.h"

#include "client/core/TextTools.h"
#include "client/core/mail/MailErrors.h"
#include "client/core/mail/SecureBytes.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <string_view>

namespace qax {

namespace {

QString shownText(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// Commands carry the login in the narrow code page.
QString shownCommand(const QByteArray& bytes)
{
    return FromNarrow(bytes);
}

bool startsWithNoCase(const QByteArray& line, const char* prefix)
{
    const qsizetype length = static_cast<qsizetype>(qstrlen(prefix));
    return line.size() >= length && qstrnicmp(line.constData(), prefix, length) == 0;
}

// A message number of a listing: 1 or more.
bool messageNumber(const QByteArray& word, int& number)
{
    bool ok = false;
    const int parsed = IsDecimal(word) ? word.toInt(&ok) : 0;
    if (!ok || parsed < 1) {
        return false;
    }
    number = parsed;
    return true;
}

// Holds an answer to the answers' floor, from its command, the wait for the status line included, to its end; its
// waiting and bytes add up with those of the session's earlier answers. The listings and every command a letter
// costs (TOP, RETR, DELE) are so held, as a peer could otherwise draw a session out by a read time-out a letter;
// the few others of a session (the login, STAT, QUIT), which an honest server may take its time over, are held
// to the session's floor alone.
class AnswerFloor
{
public:
    explicit AnswerFloor(MailConnection& connection)
        : m_connection(connection)
    {
        m_connection.BeginAnswer();
    }

    AnswerFloor(const AnswerFloor&) = delete;
    AnswerFloor& operator=(const AnswerFloor&) = delete;

    ~AnswerFloor() { m_connection.EndAnswer(); }

private:
    MailConnection& m_connection;
};

// One line of a header block into its digest. The line ends are not the letter's own (the server may keep bare
// LF or CR LF, and sends CR LF either way), nor are blanks at a line's end, which some stores and transports
// drop: neither is hashed, so TOP and RETR of one letter give one digest however the server keeps it.
void hashHeaderLine(QCryptographicHash& hash, const QByteArray& line)
{
    qsizetype end = line.size();
    while (end > 0 && (line.at(end - 1) == ' ' || line.at(end - 1) == '\t' || line.at(end - 1) == '\r')) {
        --end;
    }
    hash.addData(QByteArrayView(line).first(end));
    hash.addData(QByteArrayView("\n"));
}

// The fields that servers keeping mail in mbox files, and the mail readers sharing those files, write into a letter
// once a client has seen it: its flags (Status: read and old; X-Status: answered, flagged, deleted), its IMAP
// keywords and id (X-Keywords, X-UID; on the first letter X-IMAP or X-IMAPbase, holding the mailbox's next id,
// which grows with every letter that arrives), the body's length kept beside them (Content-Length), and the POP3
// id that some servers keep in the letter itself (X-UIDL). None of them comes from the sender, and none tells a
// letter from another that the trace and Message-ID lines do not tell already.
constexpr std::string_view kServerMarks[] = {
    "Status", "X-Status", "X-Keywords", "X-UID", "X-IMAP", "X-IMAPbase", "Content-Length", "X-UIDL"};

} // namespace

Pop3Client::Pop3Client(MailConnection::EventHook hook)
    : m_connection(std::move(hook))
{}

Pop3Client::~Pop3Client()
{
    WipeBytes(m_settings.Password);
}

bool Pop3Client::ParseStatus(const QByteArray& line, bool& ok, QByteArray& text)
{
    ok = false;
    text.clear();
    if (line.startsWith("+OK")) {
        ok = true;
        text = line.mid(3);
    } else if (line.startsWith("-ERR")) {
        text = line.mid(4);
    } else {
        return false;
    }
    // The status word stands alone or is followed by a blank.
    if (!text.isEmpty() && text.at(0) != ' ') {
        ok = false;
        text.clear();
        return false;
    }
    text = text.mid(1);
    return true;
}

bool Pop3Client::ParseStat(const QByteArray& text, int& count, qint64& size)
{
    count = 0;
    size = 0;
    const QByteArrayList words = text.simplified().split(' ');
    if (words.size() < 2) {
        return false;
    }
    bool countOk = false;
    bool sizeOk = false;
    const int parsedCount = words.at(0).toInt(&countOk);
    const qint64 parsedSize = words.at(1).toLongLong(&sizeOk);
    if (!countOk || !sizeOk || parsedCount < 0 || parsedSize < 0 || words.at(0).startsWith('+')) {
        return false;
    }
    count = parsedCount;
    size = parsedSize;
    return true;
}

bool Pop3Client::IsUniqueId(const QByteArray& id)
{
    if (id.isEmpty() || id.size() > 70) {
        return false;
    }
    for (const char c : id) {
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

bool Pop3Client::ParseUidlLine(const QByteArray& line, int& number, QByteArray& id)
{
    number = 0;
    id.clear();
    const QByteArrayList words = line.trimmed().split(' ');
    int parsed = 0;
    if (words.size() != 2 || !IsUniqueId(words.at(1)) || !messageNumber(words.at(0), parsed)) {
        return false;
    }
    number = parsed;
    id = words.at(1);
    return true;
}

// scan listing = msg-number SP octets [SP anything]   (RFC 1939, section 5)
bool Pop3Client::ParseListLine(const QByteArray& line, int& number, qint64& size)
{
    number = 0;
    size = 0;
    const QByteArrayList words = line.trimmed().split(' ');
    int parsedNumber = 0;
    if (words.size() < 2 || !messageNumber(words.at(0), parsedNumber) || !IsDecimal(words.at(1))) {
        return false;
    }
    bool ok = false;
    const qint64 parsedSize = words.at(1).toLongLong(&ok);
    if (!ok) {
        return false;
    }
    number = parsedNumber;
    size = parsedSize;
    return true;
}

// field = field-name ":" ...; a name may be followed by blanks before the colon (RFC 5322, section 4.5.3)
bool Pop3Client::IsServerMark(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        return false;
    }
    qsizetype end = colon;
    while (end > 0 && (line.at(end - 1) == ' ' || line.at(end - 1) == '\t')) {
        --end;
    }
    const QByteArrayView name = QByteArrayView(line).first(end);
    return std::any_of(std::begin(kServerMarks), std::end(kServerMarks), [name](std::string_view mark) {
        return name.compare(QByteArrayView(mark.data(), static_cast<qsizetype>(mark.size())), Qt::CaseInsensitive) == 0;
    });
}

qint64 Pop3Client::AnswerLimit(qint64 announced)
{
    if (announced <= 0 || announced >= kMaxMessage) {
        return kMaxMessage;
    }
    return std::min<qint64>(kMaxMessage, announced + announced / 2 + kSizeSlack);
}

bool Pop3Client::UnstuffLine(const QByteArray& line, QByteArray& content)
{
    if (line == ".") {
        content.clear();
        return false;
    }
    content = line.startsWith('.') ? line.mid(1) : line;
    return true;
}

void Pop3Client::setState(State next)
{
    m_state = next;
}

bool Pop3Client::failWith(uint16_t code, const QString& message)
{
    m_errorCode = code;
    m_errorMessage = message;
    return false;
}

// The rest of a multi-line answer left unread would be taken for the replies to come: the session cannot go on.
bool Pop3Client::abandonAnswer()
{
    m_connection.Abort();
    setState(State::Closed);
    return false;
}

bool Pop3Client::command(State next, const QByteArray& text, const QString& shown)
{
    m_pastBound = false;
    if (OnDisplay) {
        OnDisplay(QStringLiteral("> ") + (shown.isNull() ? shownCommand(text) : shown));
    }
    if (!m_connection.WriteLine(text)) {
        return failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
    }
    setState(next);
    return readStatus();
}

bool Pop3Client::readStatus()
{
    QByteArray line;
    if (!m_connection.ReadLine(line, kMaxStatusLine)) {
        return failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
    }
    if (OnDisplay) {
        OnDisplay(QStringLiteral("< ") + shownText(line));
    }
    bool ok = false;
    QByteArray text;
    if (!ParseStatus(line, ok, text)) {
        return failWith(mailerr::kProtocol,
                        QStringLiteral("Malformed server reply: %1").arg(shownText(line.left(200))));
    }
    if (!ok) {
        const State failed = m_state;
        // A refused command leaves the session where it was; a refused login or greeting ends it.
        setState(failed == State::Greeting || failed == State::Stls || failed == State::User || failed == State::Pass
                     ? State::Closed
                     : State::Ready);
        return failWith(mailerr::kPop3Err, shownText(line));
    }
    m_statText = text;
    return onStatus(ok, line);
}

bool Pop3Client::onStatus(bool ok, const QByteArray& line)
{
    Q_UNUSED(ok);
    Q_UNUSED(line);
    switch (m_state) {
    case State::Greeting:
        if (m_settings.Tls == TlsMode::Explicit) {
            return command(State::Stls, "STLS");
        }
        return command(State::User, "USER " + m_settings.Username);

    case State::Stls:
        if (!m_connection.StartTls()) {
            setState(State::Closed);
            return failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
        }
        return command(State::User, "USER " + m_settings.Username);

    case State::User: {
        QByteArray pass = "PASS " + m_settings.Password;
        const bool done = command(State::Pass, pass, QStringLiteral("PASS *********"));
        WipeBytes(pass);
        return done;
    }

    case State::Pass:
    case State::Stat:
    case State::Dele:
        setState(State::Ready);
        return true;

    case State::List:
        return readSizeListing();

    case State::Uidl:
        return readUidlListing();

    case State::Top:
    case State::Retr:
        return readMessage();

    case State::Quit:
        m_connection.Close();
        setState(State::Closed);
        return true;

    case State::Ready:
    case State::Closed:
        break;
    }
    return failWith(mailerr::kProtocol, QStringLiteral("Unexpected server reply."));
}

// One line of a multi-line answer, dot-unstuffed, counted into `total`; `more` is false at the terminating
// ".". An answer past maxTotal bytes, or with a line past maxLine, ends the session rather than filling the
// memory, as does any failure half-way through.
bool Pop3Client::readAnswerLine(
    qsizetype maxLine, qsizetype maxTotal, const QString& what, qsizetype& total, QByteArray& content, bool& more)
{
    QByteArray line;
    if (!m_connection.ReadLine(line, maxLine)) {
        m_pastBound = m_connection.LineTooLong();
        failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
        return abandonAnswer();
    }
    more = UnstuffLine(line, content);
    total += content.size() + 2;
    if (total > maxTotal) {
        m_pastBound = true;
        failWith(mailerr::kProtocol, QStringLiteral("The %1 is larger than %2 bytes.").arg(what).arg(maxTotal));
        return abandonAnswer();
    }
    return true;
}

// The lines of a TOP or RETR answer up to the terminating ".", with the From header picked up on the way. The
// message is measured with bare line ends, the least any server counts when it announces a size, so a server
// that keeps sending past what it announced is cut however slowly it sends.
bool Pop3Client::readMessage()
{
    m_headerFrom.clear();
    m_headerDigest.clear();
    m_fullHeaderDigest.clear();
    m_markedSize = 0;
    QCryptographicHash header(QCryptographicHash::Sha256);
    QCryptographicHash fullHeader(QCryptographicHash::Sha256);
    if (OnMessageBegin) {
        OnMessageBegin();
    }
    bool inHeader = true;
    bool inFrom = false;
    bool inMark = false;
    bool haveFrom = false;
    qsizetype total = 0;
    qint64 measured = 0;
    const qint64 limit = AnswerLimit(m_announced);
    for (;;) {
        QByteArray content;
        bool more = false;
        if (!readAnswerLine(kMaxMessageLine, kMaxMessage, QStringLiteral("message"), total, content, more)) {
            return false;
        }
        if (!more) {
            break;
        }
        measured += content.size() + 1;
        if (measured > limit) {
            m_pastBound = true;
            failWith(mailerr::kProtocol,
                     QStringLiteral("The message runs past the %1 bytes the server announced.").arg(m_announced));
            return abandonAnswer();
        }
        if (inHeader) {
            if (content.isEmpty()) {
                inHeader = false;
                inFrom = false;
                m_headerDigest = header.result();
                m_fullHeaderDigest = fullHeader.result();
                if (OnHeaderEnd) {
                    OnHeaderEnd();
                }
            } else if (content.at(0) == ' ' || content.at(0) == '\t') {
                if (inFrom) {
                    m_headerFrom.append(content);
                }
            } else {
                inMark = IsServerMark(content);
                inFrom = !haveFrom && startsWithNoCase(content, "From:");
                if (inFrom) {
                    m_headerFrom = content.mid(5).trimmed();
                    haveFrom = true;
                }
            }
            if (inHeader) {
                hashHeaderLine(fullHeader, content);
                if (inMark) {
                    m_markedSize += content.size() + 2;
                } else {
                    hashHeaderLine(header, content);
                }
            }
        }
        if (OnMessageLine) {
            OnMessageLine(content);
        }
    }
    // A message of header lines alone (TOP of a server that leaves out the blank line) ends its header block.
    if (inHeader) {
        m_headerDigest = header.result();
        m_fullHeaderDigest = fullHeader.result();
    }
    setState(State::Ready);
    if (OnMessageEnd) {
        OnMessageEnd();
    }
    return true;
}

// The lines of a LIST or UIDL answer up to the terminating ".", each handed to `take`, within the listing's
// bounds in bytes and in lines.
bool Pop3Client::readListing(const QString& what, const std::function<void(const QByteArray&)>& take)
{
    qsizetype total = 0;
    qsizetype lines = 0;
    for (;;) {
        QByteArray content;
        bool more = false;
        if (!readAnswerLine(kMaxStatusLine, kMaxListing, what, total, content, more)) {
            return false;
        }
        if (!more) {
            break;
        }
        if (++lines > kMaxListingEntries) {
            failWith(mailerr::kProtocol,
                     QStringLiteral("The %1 has more than %2 lines.").arg(what).arg(kMaxListingEntries));
            return abandonAnswer();
        }
        take(content);
    }
    setState(State::Ready);
    return true;
}

// A line that is not "<number> <size>" gives no size; a number met twice is dropped, since it no longer tells
// one size.
bool Pop3Client::readSizeListing()
{
    m_sizes.clear();
    QSet<int> seenNumbers;
    return readListing(QStringLiteral("LIST listing"), [this, &seenNumbers](const QByteArray& content) {
        int number = 0;
        qint64 size = 0;
        if (!ParseListLine(content, number, size)) {
            return;
        }
        if (seenNumbers.contains(number)) {
            m_sizes.remove(number);
        } else {
            m_sizes.insert(number, size);
        }
        seenNumbers.insert(number);
    });
}

// A line that is not "<number> <id>" names no letter; an id or a number met twice is dropped, since it no
// longer tells one letter.
bool Pop3Client::readUidlListing()
{
    m_uids.clear();
    QHash<QByteArray, int> seenIds;
    QSet<int> seenNumbers;
    return readListing(QStringLiteral("UIDL listing"), [this, &seenIds, &seenNumbers](const QByteArray& content) {
        int number = 0;
        QByteArray id;
        if (!ParseUidlLine(content, number, id)) {
            return;
        }
        const auto earlier = seenIds.constFind(id);
        if (earlier != seenIds.constEnd() || seenNumbers.contains(number)) {
            m_uids.remove(number);
            if (earlier != seenIds.constEnd()) {
                m_uids.remove(earlier.value());
            }
        } else {
            m_uids.insert(number, id);
        }
        seenIds.insert(id, number);
        seenNumbers.insert(number);
    });
}

bool Pop3Client::Open()
{
    m_errorCode = 0;
    m_errorMessage.clear();
    setState(State::Closed);
    m_connection.SetTimeout(m_settings.TimeoutSeconds);
    m_connection.SetRateWindow(m_settings.RateWindow);
    m_connection.SetAnswerFloor(kMinAnswerRate);
    m_connection.SetCaFile(m_settings.CaFile);
    if (!m_connection.Connect(m_settings.Host, m_settings.Port, m_settings.Tls == TlsMode::Implicit)) {
        return failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
    }
    setState(State::Greeting);
    return readStatus();
}

bool Pop3Client::Stat(int& count, qint64& size)
{
    count = 0;
    size = 0;
    m_errorCode = 0;
    m_errorMessage.clear();
    if (!command(State::Stat, "STAT")) {
        return false;
    }
    if (!ParseStat(m_statText, count, size)) {
        return failWith(mailerr::kProtocol,
                        QStringLiteral("Malformed STAT answer: %1").arg(shownText(m_statText.left(200))));
    }
    return true;
}

// A refused listing leaves the session as it was; a reply that is not a status line leaves it where no later
// reply can be trusted.
template <class T>
bool Pop3Client::takeListing(State state, const QByteArray& verb, QMap<int, T>& read, QMap<int, T>& out)
{
    out.clear();
    m_errorCode = 0;
    m_errorMessage.clear();
    const AnswerFloor floor(m_connection);
    if (!command(state, verb)) {
        return m_errorCode == mailerr::kPop3Err ? false : abandonAnswer();
    }
    out = std::move(read);
    read.clear();
    return true;
}

bool Pop3Client::List(QMap<int, qint64>& sizes)
{
    return takeListing(State::List, "LIST", m_sizes, sizes);
}

bool Pop3Client::Uidl(QMap<int, QByteArray>& ids)
{
    return takeListing(State::Uidl, "UIDL", m_uids, ids);
}

bool Pop3Client::Top(int number, int lines, qint64 announced)
{
    m_errorCode = 0;
    m_errorMessage.clear();
    m_announced = announced;
    const AnswerFloor floor(m_connection);
    return command(State::Top, "TOP " + QByteArray::number(number) + ' ' + QByteArray::number(lines));
}

bool Pop3Client::Retr(int number, qint64 announced)
{
    m_errorCode = 0;
    m_errorMessage.clear();
    m_announced = announced;
    const AnswerFloor floor(m_connection);
    return command(State::Retr, "RETR " + QByteArray::number(number));
}

bool Pop3Client::Dele(int number)
{
    m_errorCode = 0;
    m_errorMessage.clear();
    const AnswerFloor floor(m_connection);
    return command(State::Dele, "DELE " + QByteArray::number(number));
}

bool Pop3Client::Quit()
{
    if (!m_connection.IsConnected()) {
        m_connection.Close();
        setState(State::Closed);
        return true;
    }
    const bool done = command(State::Quit, "QUIT");
    m_connection.Close();
    setState(State::Closed);
    return done;
}

void Pop3Client::Abort()
{
    m_connection.Abort();
}

} // namespace qax
