// Server replies: SMTP reply lines and EHLO keywords, POP3 status lines, STAT answers and message lines.
#include "client/core/mail/Pop3Client.h"
#include "client/core/mail/SmtpClient.h"

#include <cstddef>
#include <cstdint>

// Splits the input on '\n' and feeds every line to the SMTP reply, POP3 status, STAT and
// unstuffing parsers, then runs EHLO parsing on the gathered reply and dot-stuffing on the whole
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qax::SmtpReply reply;
    for (const QByteArray& line : input.split('\n')) {
        // Strips one trailing '\r', so CRLF and bare LF lines reach the parsers alike; "AB\r"
        // becomes "AB".
        const QByteArray trimmed = line.endsWith('\r') ? line.left(line.size() - 1) : line;
        int code = 0;
        bool more = false;
        QByteArray text;
        if (qax::SmtpClient::ParseReplyLine(trimmed, code, more, text)) {
            // Only lines that parse add their text and overwrite the code, so ParseEhlo sees every
            // accepted line under the last code.
            reply.Code = code;
            reply.Lines.append(text);
        }
        bool ok = false;
        if (qax::Pop3Client::ParseStatus(trimmed, ok, text)) {
            int count = 0;
            qint64 total = 0;
            // ParseStat gets the status text only after ParseStatus accepts the line.
            qax::Pop3Client::ParseStat(text, count, total);
        }
        QByteArray content;
        qax::Pop3Client::UnstuffLine(trimmed, content);
    }
    qax::SmtpClient::ParseEhlo(reply);
    qax::SmtpClient::DotStuff(input);
    return 0;
}
