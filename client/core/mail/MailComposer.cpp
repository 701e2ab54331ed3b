/*
 * Builds a MIME message with GMime and serialises it. A message object receives From and To
 * mailboxes, the subject, the current date, a generated Message-ID and an X-Mailer header. Its
 * content is then either one text part, or a multipart/mixed with the text first and the
 * attachments after it. Finally it is written to a memory stream with DOS newlines and copied into
 * a QByteArray. mime::GRef holds each GMime reference so it is dropped on every exit, including
 * after a part has been added to its parent.
 */
#include "client/core/mail/MailComposer.h"

#include "client/core/mail/GMimeInclude.h"
#include "client/core/mail/MimeSupport.h"

#include "platform/SystemInfo.h"

#include <string>

namespace qax {

namespace {

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

GMimePart* newBodyPart(const QString& body)
{
    // The body is stored as UTF-8 and sent base64-encoded, so non-ASCII text and long lines
    // survive transports that restrict line length and characters.
    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    const QByteArray bytes = utf8(body);
    g_mime_text_part_set_text(text, bytes.constData());
    g_mime_text_part_set_charset(text, "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(text), GMIME_CONTENT_ENCODING_BASE64);
    return GMIME_PART(text);
}

GMimePart* newAttachmentPart(const TLetterAttachment& attachment)
{
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    mime::GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(attachment.Content.constData(),
                                                                     static_cast<size_t>(attachment.Content.size())));
    // The DEFAULT encoding on the wrapper marks the bytes as raw and not yet encoded; the part's
    // own encoding, set next, makes them base64 on output.
    mime::GRef<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
    // The file name is handed to GMime as UTF-8 bytes.
    g_mime_part_set_filename(part, utf8(attachment.FileName).constData());
    return part;
}

} // namespace

bool IsSafeHeaderValue(const QString& Value)
{
    for (const QChar c : Value) {
        // Only CR, LF and NUL are refused here, so a tab passes.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0) {
            return false;
        }
    }
    return true;
}

bool IsSafeAddress(const QString& Value)
{
    for (const QChar c : Value) {
        // Below 0x20 covers CR, LF, NUL and tab, and 0x7f is DEL. For example, "a\tb@x" fails here
        // but passes IsSafeHeaderValue.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

QByteArray ComposeLetter(const TLetter& Letter)
{
    // GMime must be set up before any of its objects is created.
    mime::EnsureInitialised();
    mime::GRef<GMimeMessage> message(g_mime_message_new(TRUE));
    // Letter.From is passed both as the display name and as the address.
    g_mime_message_add_mailbox(
        message.get(), GMIME_ADDRESS_TYPE_FROM, utf8(Letter.From).constData(), utf8(Letter.From).constData());
    // A null name leaves the recipient as a bare address.
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, utf8(Letter.To).constData());
    g_mime_message_set_subject(message.get(), utf8(Letter.Subject).constData(), "utf-8");

    // The date is the local time of composing; the GDateTime reference is released right after it
    // is set.
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);

    std::string host = platform::computerName();
    // An empty computer name would give a Message-ID with no domain part, so "localhost" takes its
    // place.
    if (host.empty()) {
        host = "localhost";
    }
    char* messageId = g_mime_utils_generate_message_id(host.c_str());
    g_mime_message_set_message_id(message.get(), messageId);
    g_free(messageId);
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "X-Mailer", utf8(Letter.Mailer).constData(), "utf-8");

    // With no attachments the text part is the whole message; otherwise it is added to the
    // multipart first, so it comes before any attachment.
    if (Letter.Attachments.isEmpty()) {
        mime::GRef<GMimePart> body(newBodyPart(Letter.Body));
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(body.get()));
    } else {
        mime::GRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        mime::GRef<GMimePart> body(newBodyPart(Letter.Body));
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(body.get()));
        for (const TLetterAttachment& attachment : Letter.Attachments) {
            mime::GRef<GMimePart> part(newAttachmentPart(attachment));
            g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    // Cloning null yields default options. The DOS newline format gives the CR LF line ends that
    // SMTP DATA needs.
    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    mime::GRef<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, out.get());
    g_mime_format_options_free(options);

    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // When the memory stream has no array, the result is an empty QByteArray rather than a
    // failure.
    if (array == nullptr) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
}

} // namespace qax
