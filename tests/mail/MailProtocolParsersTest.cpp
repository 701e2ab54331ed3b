// Reading server replies: SMTP reply lines and EHLO keywords, POP3 status lines, STAT and message lines.
#include "client/core/mail/Pop3Client.h"
#include "client/core/mail/SmtpClient.h"

#include <gtest/gtest.h>

#include <limits>

namespace qax {
namespace {

// A valid reply line is three digits, the first at least 1, then a space, a hyphen or nothing. A
// hyphen sets "more". On failure the code is 0, "more" is false and the text is empty.
TEST(SmtpParsers, ReplyLines)
{
    const struct
    {
        const char* line;
        bool valid;
        int code;
        bool more;
        const char* text;
    } cases[] = {
        {"250 OK", true, 250, false, "OK"},
        {"250-PIPELINING", true, 250, true, "PIPELINING"},
        {"220", true, 220, false, ""},
        {"354 ", true, 354, false, ""},
        {"535 5.7.8 Authentication credentials invalid", true, 535, false, "5.7.8 Authentication credentials invalid"},
        {"25", false, 0, false, ""},
        {"", false, 0, false, ""},
        {"abc def", false, 0, false, ""},
        {"250OK", false, 0, false, ""},
        {"099 low", false, 0, false, ""},
        {"2x0 bad", false, 0, false, ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Start values unlike any expected result, so the test sees that every output is written,
        // failures included.
        int code = -1;
        bool more = true;
        QByteArray text;
        EXPECT_EQ(SmtpClient::ParseReplyLine(c.line, code, more, text), c.valid);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(more, c.more);
        EXPECT_EQ(text, QByteArray(c.text));
    }
}

TEST(SmtpParsers, EhloKeywords)
{
    // The first line names the server and is skipped. Keywords match case-insensitively;
    // mechanisms from "AUTH a b" and "AUTH=a b" are upper-cased, without repeats, in order of
    // first appearance.
    SmtpReply reply;
    reply.Code = 250;
    reply.Lines = {"mail.example.test Hello AUTH STARTTLS",
                   "SIZE 1000",
                   "starttls",
                   "AUTH login  Plain",
                   "AUTH=CRAM-MD5 PLAIN",
                   "8BITMIME"};
    const SmtpExtensions extensions = SmtpClient::ParseEhlo(reply);
    EXPECT_TRUE(extensions.StartTls);
    EXPECT_TRUE(extensions.Auth);
    EXPECT_EQ(extensions.AuthMechanisms, (QByteArrayList{"LOGIN", "PLAIN", "CRAM-MD5"}));

    // The greeting line names the server and announces nothing.
    SmtpReply bare;
    bare.Code = 250;
    bare.Lines = {"STARTTLS AUTH PLAIN"};
    const SmtpExtensions none = SmtpClient::ParseEhlo(bare);
    EXPECT_FALSE(none.StartTls);
    EXPECT_FALSE(none.Auth);
}

// A dot is added to each line that starts with one, and bare LF becomes CR LF. A missing final
// line end is added, then ".\r\n". Empty input gives only ".\r\n".
TEST(SmtpParsers, DotStuffing)
{
    const struct
    {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"a\r\n.b\r\n", "a\r\n..b\r\n.\r\n"},
        {".\r\n", "..\r\n.\r\n"},
        {"no end", "no end\r\n.\r\n"},
        {"bare\nlf\n.x", "bare\r\nlf\r\n..x\r\n.\r\n"},
        {"", ".\r\n"},
        {"a.b\r\n..c\r\n", "a.b\r\n...c\r\n.\r\n"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(SmtpClient::DotStuff(c.in), c.out);
    }
}

// "+OK" and "-ERR" must match exactly in case and be followed by nothing or a space; the text is
// what follows the space.
TEST(Pop3Parsers, StatusLines)
{
    const struct
    {
        const char* line;
        bool valid;
        bool ok;
        const char* text;
    } cases[] = {
        {"+OK", true, true, ""},
        {"+OK Dovecot ready.", true, true, "Dovecot ready."},
        {"-ERR [AUTH] Authentication failed.", true, false, "[AUTH] Authentication failed."},
        {"-ERR", true, false, ""},
        {"+OKAY", false, false, ""},
        {"OK", false, false, ""},
        {"", false, false, ""},
        {"+ok lower", false, false, ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // "ok" starts opposite to the expected value, so the test sees it written.
        bool ok = !c.ok;
        QByteArray text;
        EXPECT_EQ(Pop3Client::ParseStatus(c.line, ok, text), c.valid);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(text, QByteArray(c.text));
    }
}

// Spaces before and between the numbers are allowed and trailing words ignored. A missing size, a
// sign, a non-digit or a count too large for int fail.
TEST(Pop3Parsers, StatAnswers)
{
    const struct
    {
        const char* text;
        bool valid;
        int count;
        qint64 size;
    } cases[] = {
        {"2 320", true, 2, 320},
        {"0 0", true, 0, 0},
        {"  3   4096 extra", true, 3, 4096},
        {"7", false, 0, 0},
        {"-1 10", false, 0, 0},
        {"x 10", false, 0, 0},
        {"99999999999 1", false, 0, 0},
        {"", false, 0, 0},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int count = -1;
        qint64 size = -1;
        EXPECT_EQ(Pop3Client::ParseStat(c.text, count, size), c.valid);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(size, c.size);
    }
}

// Stricter than STAT: one space only, a number of at least 1 without sign, and exactly one
// printable ASCII id. A trailing space is allowed.
TEST(Pop3Parsers, UidlLines)
{
    const struct
    {
        const char* line;
        bool valid;
        int number;
        const char* id;
    } cases[] = {
        {"1 whqtswO00WBw418f9t5JxYwZ", true, 1, "whqtswO00WBw418f9t5JxYwZ"},
        {"12 00000001.5fa2b3c4 ", true, 12, "00000001.5fa2b3c4"},
        {"3 !~", true, 3, "!~"},
        {"0 abc", false, 0, ""},
        {"-1 abc", false, 0, ""},
        {"+2 abc", false, 0, ""},
        {"x abc", false, 0, ""},
        {"2", false, 0, ""},
        {"2 a b", false, 0, ""},
        {"2  abc", false, 0, ""},
        {"99999999999 abc", false, 0, ""},
        {"4 \x80\x81", false, 0, ""},
        {"", false, 0, ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int number = -1;
        // A stale id checks that failure clears the output.
        QByteArray id = "stale";
        EXPECT_EQ(Pop3Client::ParseUidlLine(c.line, number, id), c.valid);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(id, QByteArray(c.id));
    }
    // Ids of 70 characters at most.
    int number = 0;
    QByteArray id;
    // A 70-character id is the longest accepted; 71 fails.
    EXPECT_TRUE(Pop3Client::ParseUidlLine("5 " + QByteArray(70, 'a'), number, id));
    EXPECT_FALSE(Pop3Client::ParseUidlLine("5 " + QByteArray(71, 'a'), number, id));
}

// The size is 64-bit, so 9000000000 fits while a 20-digit size fails. Numbers take no sign, the
// number must be at least 1, and only one space is allowed between the fields.
TEST(Pop3Parsers, ListLines)
{
    const struct
    {
        const char* line;
        bool valid;
        int number;
        qint64 size;
    } cases[] = {
        {"1 120", true, 1, 120},
        {"7 0", true, 7, 0},
        {"2 5000 more words", true, 2, 5000},
        {"3 9000000000 ", true, 3, 9000000000LL},
        {"0 120", false, 0, 0},
        {"+1 120", false, 0, 0},
        {"1 -5", false, 0, 0},
        {"1 +5", false, 0, 0},
        {"1 12x", false, 0, 0},
        {"1  120", false, 0, 0},
        {"1", false, 0, 0},
        {"1 99999999999999999999", false, 0, 0},
        {"", false, 0, 0},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int number = -1;
        qint64 size = -1;
        EXPECT_EQ(Pop3Client::ParseListLine(c.line, number, size), c.valid);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(size, c.size);
    }
}

// A message may run past its announced size by half of it and the slack; nothing announced, or more than a
// message may hold, leaves the cap on every message.
TEST(Pop3Parsers, AnswerLimits)
{
    // For 1000 announced bytes the limit is 1000 + 500 + kSizeSlack. A size that would pass
    // kMaxMessage is capped, even the largest qint64.
    EXPECT_EQ(Pop3Client::AnswerLimit(1000), 1500 + Pop3Client::kSizeSlack);
    EXPECT_EQ(Pop3Client::AnswerLimit(0), Pop3Client::kMaxMessage);
    EXPECT_EQ(Pop3Client::AnswerLimit(-1), Pop3Client::kMaxMessage);
    EXPECT_EQ(Pop3Client::AnswerLimit(Pop3Client::kMaxMessage - 1), Pop3Client::kMaxMessage);
    EXPECT_EQ(Pop3Client::AnswerLimit(std::numeric_limits<qint64>::max()), Pop3Client::kMaxMessage);
}

// The fields a server writes into a letter once it was read, by name alone, whatever their case and value; the
// sender's fields, and names that only begin or end like them, are the letter's own.
TEST(Pop3Parsers, ServerMarks)
{
    // Names match case-insensitively, with optional blanks before the colon; a leading blank, a
    // longer or shorter name, or a name found only inside a value does not count.
    const struct
    {
        const char* line;
        bool mark;
    } cases[] = {
        {"Status: RO", true},
        {"status:O", true},
        {"Status : R", true},
        {"Status\t: R", true},
        {"X-Status: AF", true},
        {"X-Status: ", true},
        {"X-Keywords: $Label1 NonJunk", true},
        {"X-UID: 7", true},
        {"X-IMAP: 1250000000 0000000002", true},
        {"X-IMAPbase: 1250000000 0000000002 $Label1", true},
        {"x-imapbase: 1 2", true},
        {"Content-Length: 1520", true},
        {"X-UIDL: 4a2b8c1d0e", true},
        {"Subject: Status: RO", false},
        {"Received: from mx (X-UID: 7)", false},
        {"X-Statuses: R", false},
        {"Statu: R", false},
        {"X-Status-Report: R", false},
        {"Content-Type: text/plain", false},
        {"Message-ID: <1@authority.test>", false},
        {"Status RO", false},
        {": RO", false},
        {" Status: RO", false},
        {"", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Pop3Client::IsServerMark(c.line), c.mark);
    }
}

TEST(Pop3Parsers, MessageLines)
{
    QByteArray content;
    // A lone dot ends the message and gives false; otherwise one leading dot is removed, and
    // content is overwritten on each call.
    EXPECT_FALSE(Pop3Client::UnstuffLine(".", content));
    EXPECT_TRUE(Pop3Client::UnstuffLine("..", content));
    EXPECT_EQ(content, QByteArray("."));
    EXPECT_TRUE(Pop3Client::UnstuffLine("..leading dot", content));
    EXPECT_EQ(content, QByteArray(".leading dot"));
    EXPECT_TRUE(Pop3Client::UnstuffLine("", content));
    EXPECT_EQ(content, QByteArray());
    EXPECT_TRUE(Pop3Client::UnstuffLine("plain", content));
    EXPECT_EQ(content, QByteArray("plain"));
}

} // namespace
} // namespace qax
