// Decoding received letters and building outgoing ones.
#include "client/core/Core.h"
#include "client/core/mail/MailComposer.h"
#include "client/core/mail/MailMessageImpl.h"
#include "client/core/mail/MimeSupport.h"
#include "tests/core/StreamBytes.h"
#include "tests/mail/FixedZone.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace qax {
namespace {

// Reads a file from the source tree's tests/mail/data folder; a file that cannot be opened fails
// an expectation naming it.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(QAX_SOURCE_DIR "/tests/mail/data/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The bytes are taken by value so the buffer points at a copy that lives for the whole call.
IMailMessagePtr parse(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // A stream left at its end is read from its start all the same.
    buffer.seek(buffer.size());
    return Core::NewMailMessage(buffer);
}

// Saves the attachment into a fresh stream and reads back its bytes.
QByteArray attachmentBytes(const IMailAttachmentPtr& attachment)
{
    IStreamPtr stream = Core::NewStream();
    attachment->SaveToIStream(stream);
    return test::bytesOf(stream);
}

// 768 bytes holding every byte value three times; binary content that must survive encoding and
// decoding unchanged.
QByteArray bytes0to255Thrice()
{
    QByteArray bytes;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 256; ++i) {
            bytes.append(static_cast<char>(i));
        }
    }
    return bytes;
}

using MailMessageTest = test::FixedZoneTest;

TEST_F(MailMessageTest, DecodesHeadersBodiesAndEncodedNames)
{
    const IMailMessagePtr message = parse(fixture("encoded-names.eml"));
    EXPECT_EQ(message->GetMailFrom(), QStringLiteral("ДПІ <dpi@example.test>"));
    EXPECT_EQ(message->GetMailTo(), QStringLiteral("\"Org\" <org@example.test>"));
    EXPECT_EQ(message->GetSubject(), QStringLiteral("Квитанція 17"));
    // The date is compared as local time; the header is already at +3, matching the fixture's
    // zone, so it stays 10:15:30.
    EXPECT_EQ(message->GetSendDate(), QDateTime(QDate(2013, 9, 27), QTime(10, 15, 30), Qt::LocalTime));
    // The named text part is an attachment and, being a text part, a body too, until the later one replaces it.
    EXPECT_EQ(message->GetBodyText(), QStringLiteral("Квитанція"));
    EXPECT_EQ(message->GetBodyHTML(), QStringLiteral("<p>Квитанція</p>"));

    const auto attachments = message->GetAttachments();
    ASSERT_EQ(attachments->Count(), 5);
    // Names lose any folder they carry; a name that is no file name makes no attachment.
    const QStringList expected = {QStringLiteral("звіт №2.txt"),
                                  QStringLiteral("квитанція.xml"),
                                  QStringLiteral("empty.bin"),
                                  QStringLiteral("evil.txt"),
                                  QStringLiteral("evil2.txt")};
    for (int i = 0; i < attachments->Count(); ++i) {
        EXPECT_EQ(attachments->GetItem(i)->GetFileName(), expected.at(i));
    }

    // 768 is three rounds of 256 byte values.
    EXPECT_EQ(attachments->GetItem(1)->GetSize(), 768);
    EXPECT_EQ(attachmentBytes(attachments->GetItem(1)), bytes0to255Thrice());
    // The attachment keeps its raw bytes; the test itself decodes them as windows-1251.
    const QString text = mime::DecodeCharset(attachmentBytes(attachments->GetItem(0)), "windows-1251");
    EXPECT_TRUE(text.startsWith(QStringLiteral("Текст у CP1251"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("рядок два")));
    EXPECT_EQ(attachments->GetItem(2)->GetSize(), 0);
    // Trimmed, because the saved content may keep a line end from the letter.
    EXPECT_EQ(attachmentBytes(attachments->GetItem(3)).trimmed(), QByteArray("evil"));
}

TEST_F(MailMessageTest, SavingAttachments)
{
    const IMailMessagePtr message = parse(fixture("encoded-names.eml"));
    const auto attachments = message->GetAttachments();

    IStreamPtr target = Core::NewStream();
    // The target is filled with 8 bytes and left at position 3 to show what saving does to
    // existing content.
    target->Write("previous", 8);
    target->SetPosition(3);
    // An empty attachment leaves the target as it was: size 8, position 3.
    attachments->GetItem(2)->SaveToIStream(target);
    EXPECT_EQ(target->GetSize(), 8);
    EXPECT_EQ(target->GetPosition(), 3);

    // A 768-byte attachment leaves size and position at 768, not 3 + 768 = 771. Saving therefore
    // replaces the stream's content from its start.
    attachments->GetItem(1)->SaveToIStream(target);
    EXPECT_EQ(target->GetSize(), 768);
    EXPECT_EQ(target->GetPosition(), 768);
}

TEST_F(MailMessageTest, SafeFileNames)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"report.xml", "report.xml"},
        {"C:\\Temp\\report.xml", "report.xml"},
        {"/etc/passwd", "passwd"},
        {"a/b\\c/..", ""},
        {".", ""},
        {"..", ""},
        {"dir/", ""},
        {"", ""},
        {"na\tme.txt", "name.txt"},
        {"...", "..."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Only the part after the last slash or backslash is kept. ".", "..", an empty name and a
        // trailing separator give an empty name, a tab is dropped, and "..." stays a name.
        EXPECT_EQ(TMailMessage::SafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST_F(MailMessageTest, AbsentOrBrokenHeadersGiveEmptyFields)
{
    // "yesterday" is no date, so the send date is invalid, and the body loses its surrounding
    // spaces.
    const IMailMessagePtr message = parse("Subject: only a subject\r\nDate: yesterday\r\n\r\n   body   \r\n");
    EXPECT_EQ(message->GetSubject(), QStringLiteral("only a subject"));
    EXPECT_TRUE(message->GetMailFrom().isEmpty());
    EXPECT_FALSE(message->GetSendDate().isValid());
    EXPECT_EQ(message->GetBodyText(), QStringLiteral("body"));
    EXPECT_EQ(message->GetAttachments()->Count(), 0);

    // Even empty input yields a message object, with empty fields and no attachments.
    const IMailMessagePtr nothing = parse(QByteArray());
    EXPECT_TRUE(nothing->GetSubject().isEmpty());
    EXPECT_EQ(nothing->GetAttachments()->Count(), 0);
}

TEST_F(MailMessageTest, DecodesAtMostMaxPartsParts)
{
    QByteArray letter = "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n";
    // Five parts more than MaxParts, each an attachment named f0.bin, f1.bin and so on by its
    // index.
    for (int i = 0; i < TMailMessage::MaxParts + 5; ++i) {
        letter +=
            "--x\r\nContent-Disposition: attachment; filename=\"f" + QByteArray::number(i) + ".bin\"\r\n\r\nz\r\n";
    }
    letter += "--x--\r\n";
    const IMailMessagePtr message = parse(letter);
    const auto attachments = message->GetAttachments();
    ASSERT_EQ(attachments->Count(), TMailMessage::MaxParts);
    // Item MaxParts - 1 is named by its index, so the literal f998.bin holds only while MaxParts
    // is 999.
    EXPECT_EQ(attachments->GetItem(TMailMessage::MaxParts - 1)->GetFileName(), QStringLiteral("f998.bin"));
    // The caller learns that parts are missing, so it can keep the letter.
    EXPECT_EQ(message->GetSkippedParts(), 5);
    EXPECT_EQ(parse("Subject: plain\r\n\r\nbody\r\n")->GetSkippedParts(), 0);

    // A part nested deeper than is walked is missing as well.
    QByteArray nested;
    // Seventy multipart levels, each opening a part with its own boundary; the attachment at the
    // bottom lies deeper than the parser walks, so it is counted as one skipped part.
    for (int i = 0; i < 70; ++i) {
        nested += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
                  + QByteArray::number(i) + "\r\n";
    }
    nested += "Content-Disposition: attachment; filename=\"deep.bin\"\r\n\r\nz\r\n";
    const IMailMessagePtr deep = parse(nested);
    EXPECT_EQ(deep->GetAttachments()->Count(), 0);
    EXPECT_EQ(deep->GetSkippedParts(), 1);
}

TEST_F(MailMessageTest, ComposedLetterReadsBack)
{
    TLetter letter;
    letter.From = QStringLiteral("org@example.test");
    letter.To = QStringLiteral("dpi@example.test");
    letter.Subject = QStringLiteral("Звіт за вересень");
    // The body's second line begins with a dot, to check that dot handling and CR LF line ends
    // round-trip exactly.
    letter.Body = QStringLiteral("Рядок один\r\n.рядок з крапкою");
    letter.Mailer = QStringLiteral("Qax Client");
    letter.Attachments.append({QStringLiteral("звіт.xml"), bytes0to255Thrice()});
    letter.Attachments.append({QStringLiteral("empty.bin"), QByteArray()});
    const QByteArray bytes = ComposeLetter(letter);

    // Nothing but CR LF line ends and seven-bit text goes on the wire.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Each byte must be below 0x80, and each LF must follow a CR.
        ASSERT_LT(static_cast<unsigned char>(bytes.at(i)), 0x80) << "at " << i;
        if (bytes.at(i) == '\n') {
            ASSERT_TRUE(i > 0 && bytes.at(i - 1) == '\r') << "bare LF at " << i;
        }
    }
    EXPECT_TRUE(bytes.contains("X-Mailer: Qax Client\r\n"));
    // The Cyrillic subject must not appear raw, so it was encoded for the wire.
    EXPECT_FALSE(bytes.contains("Звіт"));

    const IMailMessagePtr message = parse(bytes);
    EXPECT_EQ(message->GetSubject(), letter.Subject);
    EXPECT_TRUE(message->GetMailFrom().contains(QStringLiteral("<org@example.test>")));
    EXPECT_TRUE(message->GetMailTo().contains(QStringLiteral("dpi@example.test")));
    // Exact equality shows the line with a leading dot comes back unchanged.
    EXPECT_EQ(message->GetBodyText(), letter.Body);
    const auto attachments = message->GetAttachments();
    ASSERT_EQ(attachments->Count(), 2);
    EXPECT_EQ(attachments->GetItem(0)->GetFileName(), QStringLiteral("звіт.xml"));
    EXPECT_EQ(attachmentBytes(attachments->GetItem(0)), bytes0to255Thrice());
    EXPECT_EQ(attachments->GetItem(1)->GetFileName(), QStringLiteral("empty.bin"));
    EXPECT_EQ(attachments->GetItem(1)->GetSize(), 0);
}

TEST_F(MailMessageTest, HeaderValueChecks)
{
    // Non-ASCII text and tabs pass as header values, but any CR or LF fails; addresses also fail
    // on a line end or a tab.
    EXPECT_TRUE(IsSafeHeaderValue(QStringLiteral("Звіт: 1\t2")));
    EXPECT_FALSE(IsSafeHeaderValue(QStringLiteral("a\r\nBcc: x@y")));
    EXPECT_FALSE(IsSafeHeaderValue(QStringLiteral("a\nb")));
    EXPECT_TRUE(IsSafeAddress(QStringLiteral("a.b@example.test")));
    EXPECT_FALSE(IsSafeAddress(QStringLiteral("a@b>\r\nRCPT TO:<c@d")));
    EXPECT_FALSE(IsSafeAddress(QStringLiteral("a\tb@c")));
}

} // namespace
} // namespace qax
