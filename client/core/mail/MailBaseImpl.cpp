/*
 * Implements the state that SMTP and POP3 share: a transcript of session lines with credentials
 * masked, trimmed by a running character count so that old lines can be dropped without
 * re-measuring the rest, the last error code and text, an event hook that is pumped while waiting,
 * and the choice of CA file. A CA file given through SetCaFile takes precedence over the
 * configuration setting. OperationScope ties FInProgress and a release callback to a C++ scope, so
 * both are undone on every way out of an operation, exceptions included.
 */
#include "client/core/mail/MailBaseImpl.h"

#include "client/core/Core.h"
#include "client/core/TextTools.h"
#include "client/core/mail/MailErrors.h"
#include "client/core/mail/MailTools.h"
#include "client/core/mail/SecureBytes.h"

#include <QCoreApplication>

namespace qax {

// The default hook runs the Qt event loop only when an application object exists, so code without
// one can still use the class.
TMailBase::TMailBase()
    : FEventHook([] {
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents();
        }
    })
{}

TMailBase::~TMailBase()
{
    // The password is passed to WipeText as the object goes.
    WipeText(FPassword);
}

void TMailBase::SetEventHook(EventHook Hook)
{
    FEventHook = std::move(Hook);
}

void TMailBase::SetCaFile(const QString& Path)
{
    FCaFile = Path;
    // The flag records that a path was given, so even an empty path given here overrides the
    // setting in CaFile.
    FCaFileSet = true;
}

void TMailBase::AddSessionLine(const QString& Line)
{
    // This match is case-sensitive, unlike the AUTH match below; the whole line is replaced and
    // nothing of the password remains.
    if (Line.contains(QLatin1String("> PASS"))) {
        keepSessionLine(QStringLiteral("> PASS *********"));
        return;
    }
    // AUTH carries the credentials (PLAIN) or opens a challenge whose answers do; keep only the method.
    const qsizetype auth = Line.indexOf(QLatin1String("> AUTH "), 0, Qt::CaseInsensitive);
    if (auth >= 0) {
        // auth + 7 is just past "> AUTH ", so this finds the blank after the method name. For
        // example, "> AUTH PLAIN abc" is kept as "> AUTH PLAIN *********", while "> AUTH LOGIN" or
        // "> AUTH LOGIN " has nothing after the method and is kept whole.
        const qsizetype methodEnd = Line.indexOf(QLatin1Char(' '), auth + 7);
        if (methodEnd >= 0 && methodEnd + 1 < Line.size()) {
            keepSessionLine(Line.left(methodEnd) + QStringLiteral(" *********"));
            return;
        }
    }
    keepSessionLine(Line);
}

void TMailBase::keepSessionLine(QString Line)
{
    if (Line.size() > kMaxSessionLine) {
        qsizetype cut = kMaxSessionLine;
        // If the cut would leave the first half of a surrogate pair, the line is cut one character
        // earlier. For example, a 1500-character line becomes 1024 (or 1023) characters followed
        // by " [...]".
        if (Line.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        Line.truncate(cut);
        Line += QStringLiteral(" [...]");
    }
    // The + 2 counts the CR LF that SessionLog puts after each line, so FSessionChars equals the
    // log's length without the "[...]" marker.
    FSessionChars += Line.size() + 2;
    FSession.append(std::move(Line));
    // The newest line is never dropped, because its length is bounded by the cut above. Dropping
    // any line sets FSessionCut, so the log shows that its start is missing.
    while (FSessionChars > kMaxSession && FSession.size() > 1) {
        FSessionChars -= FSession.constFirst().size() + 2;
        FSession.removeFirst();
        FSessionCut = true;
    }
}

void TMailBase::ResetSession()
{
    FSession.clear();
    FSessionChars = 0;
    FSessionCut = false;
    FErrorCode = 0;
    FErrorMessage.clear();
}

QString TMailBase::SocketErrorText(uint16_t Code)
{
    // Each listed code has its own text; every other code gets a generic text with the number and
    // SocketErrorDesc's description.
    switch (Code) {
    case 10004:
    case 11004:
        return QStringLiteral("Проблема з DNS-сервером або відсутнє з'єднання з Internet.");
    case 10101:
        return QStringLiteral("Сервер обірвав з'єднання.");
    case 11001:
        return QStringLiteral("Сервер не знайдено. Перевірте написання імені / IP адреси.");
    default:
        return QStringLiteral("Помилка сокету (%1): %2").arg(Code).arg(SocketErrorDesc(Code));
    }
}

QString TMailBase::GetSocketErrorText()
{
    if (FTerminatedByUser) {
        return QString();
    }
    return SocketErrorText(FErrorCode);
}

void TMailBase::TerminateSession()
{
    // Only records the abort in the transcript and the flag; GetSocketErrorText then stays empty.
    keepSessionLine(QStringLiteral("Terminated by user."));
    FTerminatedByUser = true;
}

QString TMailBase::SessionLog() const
{
    QString log;
    if (FSessionCut) {
        log += QStringLiteral("[...]\r\n");
    }
    for (const QString& line : FSession) {
        log += line;
        log += QStringLiteral("\r\n");
    }
    return log;
}

void TMailBase::PumpEvents()
{
    if (FEventHook) {
        FEventHook();
    }
}

MailTlsMode TMailBase::TlsMode() const
{
    switch (FSecure) {
    case SECURE_STARTTLS:
        return MailTlsMode::Explicit;
    case SECURE_SSLTLS:
        return MailTlsMode::Implicit;
    default:
        return MailTlsMode::None;
    }
}

void TMailBase::RequireServer(const QString& Host, const QString& Port)
{
    if (Host.isEmpty()) {
        FErrorCode = mailerr::kHostMissing;
        FErrorMessage = QStringLiteral("Host not specified.");
    }
    // Both checks run, so when host and port are both missing, the port's error is the one that
    // stays.
    if (Port.isEmpty()) {
        FErrorCode = mailerr::kPortMissing;
        FErrorMessage = QStringLiteral("Port not specified.");
    }
}

TMailBase::OperationScope::OperationScope(bool& inProgress, std::function<void()> release)
    : m_inProgress(inProgress)
    , m_release(std::move(release))
{
    // The flag is raised for the scope's lifetime.
    m_inProgress = true;
}

TMailBase::OperationScope::~OperationScope()
{
    m_inProgress = false;
    // m_release must not be empty: calling an empty std::function throws, and here that would
    // happen in a destructor.
    m_release();
}

QString TMailBase::CaFile() const
{
    if (FCaFileSet) {
        return FCaFile;
    }
    try {
        // The setting is trimmed, so a value of blanks alone counts as no CA file.
        return TrimText(Core::Configuration()->GetSetting(QString::fromLatin1(kCaFileSetting)));
    } catch (...) {
        // Without a readable configuration the system's CA store alone decides.
        return QString();
    }
}

} // namespace qax
