/*
 * Runs a synchronous SMTP session as a state machine over a MailConnection. Each public call sets
 * a state and sends the first command, then run() reads replies and hands each to onReply(), which
 * checks it against the state, sends the next command and moves on. This continues until the
 * wanted resting state is reached. Open() leads from the greeting to Ready, Mail() from MAIL FROM
 * back to Ready, and Quit() to Closed. Failures leave a code and message through failWith(), and
 * credential buffers are wiped right after sending.
 */
#include "client/core/mail/SmtpClient.h"

#include "client/core/mail/MailErrors.h"
#include "client/core/mail/SecureBytes.h"

namespace qax {

namespace {

// A reply longer than this many lines is not a reply a mail server sends.
constexpr int kMaxReplyLines = 1000;
// Shown by OnDisplay in place of any command that carries credentials, so the display never holds
// them.
const QString kMasked = QStringLiteral("*********");

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes are decoded as UTF-8 only for display; invalid sequences become replacement characters.
QString shownText(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// The SASL PLAIN message (RFC 4616): no authorisation identity, the user, the password. The caller wipes it.
QByteArray plainCredentials(const SmtpClient::Settings& settings)
{
    // The layout is NUL, user, NUL, password. The user is converted from a QString to UTF-8, while
    // the password is appended as its stored bytes.
    QByteArray credentials;
    credentials.append('\0');
    credentials.append(settings.Username.toUtf8());
    credentials.append('\0');
    credentials.append(settings.Password);
    return credentials;
}

} // namespace

SmtpClient::SmtpClient(MailConnection::EventHook hook)
    : m_connection(std::move(hook))
{}

SmtpClient::~SmtpClient()
{
    // Only the settings' password copy is wiped; WipeBytes merely clears it if the buffer is still
    // shared.
    WipeBytes(m_settings.Password);
}

bool SmtpClient::ParseReplyLine(const QByteArray& line, int& code, bool& more, QByteArray& text)
{
    // The outputs are reset first, so a rejected line leaves them zeroed and empty.
    code = 0;
    more = false;
    text.clear();
    if (line.size() < 3 || !isDigit(line.at(0)) || !isDigit(line.at(1)) || !isDigit(line.at(2))) {
        return false;
    }
    const int value = (line.at(0) - '0') * 100 + (line.at(1) - '0') * 10 + (line.at(2) - '0');
    // Codes 000 to 099 are rejected, so "099 x" fails to parse.
    if (value < 100) {
        return false;
    }
    // A '-' marks a continuation line. For example, "250-SIZE 1000" gives code 250, more true and
    // text "SIZE 1000", while a bare "250" gives empty text.
    if (line.size() > 3) {
        if (line.at(3) == '-') {
            more = true;
        } else if (line.at(3) != ' ') {
            return false;
        }
        text = line.mid(4);
    }
    code = value;
    return true;
}

SmtpExtensions SmtpClient::ParseEhlo(const SmtpReply& reply)
{
    SmtpExtensions extensions;
    // The first line carries the server's greeting text, so keywords are read from the second line
    // on. Each line is collapsed to single spaces, split into words and compared in upper case.
    for (qsizetype i = 1; i < reply.Lines.size(); ++i) {
        const QByteArrayList words = reply.Lines.at(i).simplified().split(' ');
        if (words.isEmpty() || words.first().isEmpty()) {
            continue;
        }
        const QByteArray keyword = words.first().toUpper();
        if (keyword == "STARTTLS") {
            extensions.StartTls = true;
            continue;
        }
        QByteArrayList mechanisms;
        if (keyword == "AUTH") {
            mechanisms = words.mid(1);
        } else if (keyword.startsWith("AUTH=")) {
            // The pre-standard form some servers still announce.
            mechanisms = words.mid(1);
            // For "AUTH=LOGIN PLAIN", the part after the equals sign leads the list, giving LOGIN
            // then PLAIN.
            mechanisms.prepend(keyword.mid(5));
        } else {
            continue;
        }
        extensions.Auth = true;
        for (const QByteArray& mechanism : mechanisms) {
            const QByteArray name = mechanism.toUpper();
            // Mechanisms repeated across several AUTH lines are kept once, in the order first
            // seen.
            if (!name.isEmpty() && !extensions.AuthMechanisms.contains(name)) {
                extensions.AuthMechanisms.append(name);
            }
        }
    }
    return extensions;
}

QByteArray SmtpClient::DotStuff(const QByteArray& letter)
{
    QByteArray out;
    // The reserve allows about one extra byte per 64 of letter for stuffed dots and added CRs.
    out.reserve(letter.size() + letter.size() / 64 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < letter.size(); ++i) {
        const char c = letter.at(i);
        // Doubles a dot at each line start. For example, "a\n.b" becomes "a\r\n..b\r\n.\r\n" once
        // the line end and terminator are added.
        if (lineStart && c == '.') {
            out.append('.');
        }
        // A bare LF gets a CR before it; checking i == 0 first covers an LF at the very start
        // without looking before the buffer.
        if (c == '\n' && (i == 0 || letter.at(i - 1) != '\r')) {
            out.append('\r');
        }
        out.append(c);
        lineStart = c == '\n';
    }
    // An empty letter gets no line end, so only the terminator ".\r\n" is sent.
    if (!out.isEmpty() && !out.endsWith("\r\n")) {
        out.append("\r\n");
    }
    out.append(".\r\n");
    return out;
}

void SmtpClient::setState(State next)
{
    m_state = next;
}

bool SmtpClient::failWith(uint16_t code, const QString& message)
{
    m_errorCode = code;
    m_errorMessage = message;
    return false;
}

bool SmtpClient::replyFailed(const SmtpReply& reply)
{
    // The message is the code followed by every reply line joined with spaces, for example "550 No
    // such user here". The code also becomes the error code.
    QString message = QString::number(reply.Code);
    if (!reply.Lines.isEmpty()) {
        message += QLatin1Char(' ') + shownText(reply.Lines.join(' '));
    }
    return failWith(static_cast<uint16_t>(reply.Code), message);
}

bool SmtpClient::send(const QByteArray& command, const QString& shown)
{
    if (OnDisplay) {
        // When given, shown replaces the command text in the display, which keeps credentials out
        // of it.
        OnDisplay(QStringLiteral("> ") + (shown.isNull() ? shownText(command) : shown));
    }
    if (!m_connection.WriteLine(command)) {
        return failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
    }
    return true;
}

bool SmtpClient::readReply(SmtpReply& reply)
{
    reply = SmtpReply();
    // The kMaxReply byte budget is shared by all lines of one reply, so each ReadLine gets only
    // what the earlier lines left.
    qsizetype left = kMaxReply;
    for (int count = 0; count < kMaxReplyLines; ++count) {
        QByteArray line;
        if (!m_connection.ReadLine(line, left)) {
            // A protocol error from ReadLine is reported as the reply exceeding its budget; any
            // other failure keeps the connection's message.
            return failWith(m_connection.ErrorCode(),
                            m_connection.ErrorCode() == mailerr::kProtocol
                                ? QStringLiteral("The server's reply is longer than %1 bytes.").arg(kMaxReply)
                                : m_connection.ErrorMessage());
        }
        left -= line.size();
        if (OnDisplay) {
            OnDisplay(QStringLiteral("< ") + shownText(line));
        }
        int code = 0;
        bool more = false;
        QByteArray text;
        if (!ParseReplyLine(line, code, more, text)) {
            return failWith(mailerr::kProtocol,
                            QStringLiteral("Malformed server reply: %1").arg(shownText(line.left(200))));
        }
        // The reply keeps the code of its last line and the text of every line.
        reply.Code = code;
        reply.Lines.append(text);
        if (!more) {
            return true;
        }
    }
    return failWith(mailerr::kProtocol, QStringLiteral("The server's reply has too many lines."));
}

bool SmtpClient::run(State rest)
{
    // Reaching Closed while another state is wanted ends the loop with false. Quit passes Closed
    // as rest, so there it ends the loop normally.
    while (m_state != rest) {
        if (m_state == State::Closed) {
            return false;
        }
        SmtpReply reply;
        if (!readReply(reply)) {
            return false;
        }
        if (!onReply(reply)) {
            return false;
        }
    }
    return true;
}

bool SmtpClient::startAuth()
{
    // Without authentication the session is Ready at once. Otherwise PLAIN is preferred to LOGIN,
    // and with neither the error says whether AUTH was announced at all.
    if (!m_settings.Authenticate) {
        setState(State::Ready);
        return true;
    }
    const QByteArrayList& offered = m_extensions.AuthMechanisms;
    if (offered.contains("PLAIN")) {
        QByteArray credentials = plainCredentials(m_settings);
        // The credentials go as an initial response on the AUTH line, and both the plain and the
        // encoded copies are wiped. The state moves on whether or not the send succeeded; the
        // result reports that.
        QByteArray command = "AUTH PLAIN " + credentials.toBase64();
        WipeBytes(credentials);
        const bool sent = send(command, QStringLiteral("AUTH PLAIN ") + kMasked);
        WipeBytes(command);
        setState(State::AuthPlain);
        return sent;
    }
    if (offered.contains("LOGIN")) {
        setState(State::AuthLoginUser);
        return send("AUTH LOGIN");
    }
    return failWith(mailerr::kProtocol,
                    m_extensions.Auth ? QStringLiteral(
                        "The server offers no authentication method this client supports (PLAIN, LOGIN).")
                                      : QStringLiteral("The server offers no authentication."));
}

// Each case judges the reply for the current state, sends the next command and sets the state the
// next reply is judged in. A reply in Ready or Closed, where nothing is outstanding, reaches the
// protocol error at the end.
bool SmtpClient::onReply(const SmtpReply& reply)
{
    switch (m_state) {
    case State::Greeting:
        if (reply.Code != 220) {
            return replyFailed(reply);
        }
        setState(State::Ehlo);
        return send("EHLO " + m_settings.SignOn.toUtf8());

    case State::Ehlo:
        if (reply.Code == 250) {
            m_extensions = ParseEhlo(reply);
            if (m_settings.Tls == TlsMode::Explicit) {
                setState(State::StartTls);
                return send("STARTTLS");
            }
            return startAuth();
        }
        // A 500 to 504 answer to EHLO makes the session fall back to HELO, which announces no
        // extensions.
        if (reply.Code >= 500 && reply.Code <= 504) {
            setState(State::Helo);
            return send("HELO " + m_settings.SignOn.toUtf8());
        }
        return replyFailed(reply);

    case State::Helo:
        if (reply.Code != 250) {
            return replyFailed(reply);
        }
        // HELO lists no extensions, so none are assumed. If authentication is required, startAuth
        // then fails as "offers no authentication".
        m_extensions = SmtpExtensions();
        if (m_settings.Tls == TlsMode::Explicit) {
            setState(State::StartTls);
            return send("STARTTLS");
        }
        return startAuth();

    case State::StartTls:
        if (reply.Code != 220) {
            return replyFailed(reply);
        }
        // TLS starts on the connection right after the server's 220 and before anything more is
        // sent.
        if (!m_connection.StartTls()) {
            return failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
        }
        // What the server said before TLS counts for nothing now (RFC 3207, 4.2).
        m_extensions = SmtpExtensions();
        setState(State::EhloAfterTls);
        return send("EHLO " + m_settings.SignOn.toUtf8());

    case State::EhloAfterTls:
        if (reply.Code != 250) {
            return replyFailed(reply);
        }
        m_extensions = ParseEhlo(reply);
        return startAuth();

    case State::AuthPlain:
        if (reply.Code == 235) {
            setState(State::Ready);
            return true;
        }
        // A 334 asks for the credentials as a separate response to an empty challenge.
        if (reply.Code == 334) {
            QByteArray credentials = plainCredentials(m_settings);
            QByteArray answer = credentials.toBase64();
            WipeBytes(credentials);
            setState(State::AuthPlainResponse);
            const bool sent = send(answer, kMasked);
            WipeBytes(answer);
            return sent;
        }
        return replyFailed(reply);

    case State::AuthPlainResponse:
    case State::AuthLoginDone:
        if (reply.Code != 235) {
            return replyFailed(reply);
        }
        setState(State::Ready);
        return true;

    case State::AuthLoginUser:
        if (reply.Code != 334) {
            return replyFailed(reply);
        }
        setState(State::AuthLoginPassword);
        // The user is encoded from UTF-8, and the password in the next step is encoded from its
        // stored bytes.
        return send(m_settings.Username.toUtf8().toBase64(), kMasked);

    case State::AuthLoginPassword: {
        if (reply.Code != 334) {
            return replyFailed(reply);
        }
        QByteArray answer = m_settings.Password.toBase64();
        setState(State::AuthLoginDone);
        const bool sent = send(answer, kMasked);
        WipeBytes(answer);
        return sent;
    }

    // A refusal in the MAIL, RCPT or DATA step puts the state back to Ready, so Mail() can be
    // called again on the same session.
    case State::MailFrom:
        if (reply.Code != 250) {
            setState(State::Ready);
            return replyFailed(reply);
        }
        setState(State::RcptTo);
        return send("RCPT TO:<" + m_to + ">");

    case State::RcptTo:
        if (reply.Code != 250 && reply.Code != 251) {
            setState(State::Ready);
            return replyFailed(reply);
        }
        setState(State::Data);
        return send("DATA");

    case State::Data: {
        if (reply.Code != 354) {
            setState(State::Ready);
            return replyFailed(reply);
        }
        setState(State::DataBody);
        // After 354 the whole letter is written at once, dot-stuffed and terminated. The server's
        // verdict on it arrives as the next reply, judged in DataBody.
        if (!m_connection.WriteAll(DotStuff(m_letter))) {
            return failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
        }
        return true;
    }

    case State::DataBody:
        // The state returns to Ready before the check, so a rejected letter still leaves the
        // session ready for another.
        setState(State::Ready);
        if (reply.Code != 250) {
            return replyFailed(reply);
        }
        return true;

    case State::Quit:
        // Any reply to QUIT closes the connection, whatever its code.
        m_connection.Close();
        setState(State::Closed);
        return true;

    case State::Ready:
    case State::Closed:
        break;
    }
    return failWith(mailerr::kProtocol, QStringLiteral("Unexpected server reply %1.").arg(reply.Code));
}

bool SmtpClient::Open()
{
    m_errorCode = 0;
    m_errorMessage.clear();
    m_extensions = SmtpExtensions();
    setState(State::Closed);
    // Timeout, rate window and CA file are applied before connecting, and TLS starts at connect
    // only in Implicit mode. run() then carries the greeting through to Ready.
    m_connection.SetTimeout(m_settings.TimeoutSeconds);
    m_connection.SetRateWindow(m_settings.RateWindow);
    m_connection.SetCaFile(m_settings.CaFile);
    if (!m_connection.Connect(m_settings.Host, m_settings.Port, m_settings.Tls == TlsMode::Implicit)) {
        return failWith(m_connection.ErrorCode(), m_connection.ErrorMessage());
    }
    setState(State::Greeting);
    return run(State::Ready);
}

bool SmtpClient::Mail(const QByteArray& from, const QByteArray& to, const QByteArray& letter)
{
    m_errorCode = 0;
    m_errorMessage.clear();
    // Refuses unless an earlier Open() left the session Ready and still connected.
    if (m_state != State::Ready || !m_connection.IsConnected()) {
        return failWith(mailerr::kProtocol, QStringLiteral("The session is not open."));
    }
    m_from = from;
    m_to = to;
    m_letter = letter;
    setState(State::MailFrom);
    const bool done = send("MAIL FROM:<" + m_from + ">") && run(State::Ready);
    // The letter is held only for the DATA step and is cleared whatever the outcome; the addresses
    // stay.
    m_letter.clear();
    return done;
}

bool SmtpClient::Quit()
{
    // With no connection nothing is sent; the connection is just closed, and this counts as
    // success.
    if (!m_connection.IsConnected()) {
        m_connection.Close();
        setState(State::Closed);
        return true;
    }
    setState(State::Quit);
    if (!send("QUIT") || !run(State::Closed)) {
        // A failed send or read also closes the connection, but reports false.
        m_connection.Close();
        setState(State::Closed);
        return false;
    }
    return true;
}

void SmtpClient::Abort()
{
    // Only the connection is aborted; the state is left as it was.
    m_connection.Abort();
}

} // namespace qax
