// Builds an outgoing letter as MIME bytes with CR LF line ends, ready for DATA.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qax {

struct TLetterAttachment
{
    QString FileName; // the name the recipient sees (no folder)
    QByteArray Content;
};

struct TLetter
{
    QString From;    // address; also shown as the sender's name
    QString To;      // address
    QString Subject; // encoded as needed
    QString Body;    // lines joined by CR LF
    QString Mailer;  // X-Mailer
    QList<TLetterAttachment> Attachments;
};

// The letter as text/plain (UTF-8, base64), or multipart/mixed with the text first and then each
// attachment (application/octet-stream, base64) under its file name.
QByteArray ComposeLetter(const TLetter& Letter);

// Whether the text may stand in a header or an SMTP command: no CR, LF or NUL (addresses: no control
// characters at all).
bool IsSafeHeaderValue(const QString& Value);
bool IsSafeAddress(const QString& Value);

} // namespace qax
