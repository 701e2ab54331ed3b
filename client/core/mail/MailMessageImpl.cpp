/*
 * Reads one raw letter with GMime into the fields a TMailMessage returns: sender, recipients,
 * subject, send date, plain and HTML body, attachments and a count of skipped parts. Parse decodes
 * the headers first, then hands the top MIME part to a Walker. The Walker descends multiparts
 * depth-first and lets each leaf set a body, become a TMailAttachment, or both. Everything is read
 * once at construction, and the getters only return stored values. Nesting past kMaxDepth and
 * leaves past TMailMessage::MaxParts are counted as skipped instead of kept.
 */
#include "client/core/mail/MailMessageImpl.h"

#include "client/core/Core.h"
#include "client/core/TextTools.h"
#include "client/core/mail/GMimeInclude.h"
#include "client/core/mail/MailDateParser.h"
#include "client/core/mail/MimeSupport.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>

namespace qax {

namespace {

// Letters nest multiparts only a few levels deep; anything deeper is hostile and is not walked.
constexpr int kMaxDepth = 64;

// Returns the header's raw value as it stood in the letter, undecoded and possibly folded; the
// result is empty when the header is absent.
QByteArray rawHeader(GMimeObject* object, const char* name)
{
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    if (headers == nullptr) {
        return QByteArray();
    }
    GMimeHeader* header = g_mime_header_list_get_header(headers, name);
    if (header == nullptr) {
        return QByteArray();
    }
    const char* value = g_mime_header_get_raw_value(header);
    return value != nullptr ? QByteArray(value) : QByteArray();
}

QByteArray streamBytes(GMimeStreamMem* stream)
{
    GByteArray* array = g_mime_stream_mem_get_byte_array(stream);
    if (array == nullptr || array->len == 0) {
        return QByteArray();
    }
    // The bytes are copied, so the result outlives the stream.
    return QByteArray(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
}

// Content of a leaf part with its transfer encoding undone.
QByteArray partContent(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) {
        return QByteArray();
    }
    mime::GRef<GMimeStream> out(g_mime_stream_mem_new());
    // A write error gives empty content, which leaf handles like an empty part.
    if (g_mime_data_wrapper_write_to_stream(content, out.get()) < 0) {
        return QByteArray();
    }
    return streamBytes(GMIME_STREAM_MEM(out.get()));
}

QByteArray objectBytes(GMimeObject* object)
{
    mime::GRef<GMimeStream> out(g_mime_stream_mem_new());
    // Writes the whole object, its own headers included; leaf uses this for leaves that are not
    // GMimeParts, such as an embedded message.
    if (g_mime_object_write_to_stream(object, nullptr, out.get()) < 0) {
        return QByteArray();
    }
    return streamBytes(GMIME_STREAM_MEM(out.get()));
}

QString objectFileName(GMimeObject* object)
{
    const char* name = nullptr;
    // For a GMimePart the library's filename lookup is used. Other objects try the disposition's
    // filename first, then the content type's name.
    if (GMIME_IS_PART(object)) {
        name = g_mime_part_get_filename(GMIME_PART(object));
    } else {
        name = g_mime_object_get_content_disposition_parameter(object, "filename");
        if (name == nullptr) {
            name = g_mime_object_get_content_type_parameter(object, "name");
        }
    }
    if (name == nullptr) {
        return QString();
    }
    // Parameter values may still carry encoded words when the sender put them there against the rules.
    return mime::DecodeHeaderText(QByteArray(name));
}

// Both counters count leaves: parts counts every leaf seen, and skipped counts leaves past
// TMailMessage::MaxParts plus each subtree cut off beyond kMaxDepth.
struct Walker
{
    int parts = 0;
    int skipped = 0;
    QString bodyText;
    QString bodyHtml;
    std::shared_ptr<IMailAttachmentList> attachments;

    void leaf(GMimeObject* object)
    {
        // Every leaf is counted even after the limit, so with MaxParts at N a letter of N+3 leaves
        // ends with 3 skipped.
        ++parts;
        if (parts > TMailMessage::MaxParts) {
            ++skipped;
            return;
        }
        GMimeContentType* type = g_mime_object_get_content_type(object);
        QString mimeType;
        if (type != nullptr) {
            char* text = g_mime_content_type_get_mime_type(type);
            if (text != nullptr) {
                mimeType = QString::fromUtf8(text);
                g_free(text);
            }
        }
        const QByteArray content = GMIME_IS_PART(object) ? partContent(GMIME_PART(object)) : objectBytes(object);
        const QString fileName = TMailMessage::SafeFileName(objectFileName(object));
        // Blank parts (nothing in them and nothing to name) carry no information.
        if (content.isEmpty() && fileName.isEmpty()) {
            return;
        }
        const QByteArray charset = QByteArray(g_mime_object_get_content_type_parameter(object, "charset"));
        // Each later text/plain or text/html leaf replaces the body found before it, so of two
        // alternatives the last one in the letter wins. A named text part is kept as an attachment
        // as well.
        if (mimeType.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0) {
            bodyText = TrimText(mime::DecodeCharset(content, charset));
        } else if (mimeType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0) {
            bodyHtml = mime::DecodeCharset(content, charset);
        }
        // An empty name, whether none was given or SafeFileName reduced it to nothing, keeps the
        // part out of the attachment list.
        if (!fileName.isEmpty()) {
            attachments->Add(std::make_shared<TMailAttachment>(fileName, content));
        }
    }

    void walk(GMimeObject* object, int depth)
    {
        if (object == nullptr) {
            return;
        }
        // What lies deeper is not looked into; it counts as one part the caller did not get.
        if (depth > kMaxDepth) {
            ++skipped;
            return;
        }
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i) {
                walk(g_mime_multipart_get_part(multipart, i), depth + 1);
            }
            return;
        }
        leaf(object);
    }
};

} // namespace

TMailAttachment::TMailAttachment(QString FileName, QByteArray Content)
    : FFileName(std::move(FileName))
    , FStream(std::move(Content))
{}

QString TMailAttachment::GetFileName()
{
    return FFileName;
}

int64_t TMailAttachment::GetSize()
{
    return FStream.size();
}

void TMailAttachment::SaveToIStream(const IStreamPtr& Dest)
{
    if (!Dest || FStream.isEmpty()) {
        return;
    }
    // The buffer reads FStream in place, and an empty attachment writes nothing.
    QBuffer source(&FStream);
    source.open(QIODevice::ReadOnly);
    Dest->LoadFromStream(source, -1);
}

TMailMessage::TMailMessage(QIODevice& Stream)
    : FAttachments(Core::NewList<IMailAttachmentPtr>())
{
    QByteArray raw;
    // An already open device is read from its start. A device that cannot be opened leaves raw
    // empty, and Parse then finds no message.
    if (Stream.isOpen() || Stream.open(QIODevice::ReadOnly)) {
        Stream.seek(0);
        raw = Stream.readAll();
    }
    Parse(raw);
}

TMailMessage::TMailMessage(const QByteArray& Raw)
    : FAttachments(Core::NewList<IMailAttachmentPtr>())
{
    Parse(Raw);
}

QString TMailMessage::SafeFileName(const QString& Name)
{
    QString name = Name;
    // Only the text after the last '/' or '\\' is kept, so "..\\dir/report.pdf" becomes
    // "report.pdf".
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0) {
        name = name.mid(slash + 1);
    }
    // Control characters never belong in a file name (a NUL would cut it short on disk).
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    // A name of only "." or ".." becomes empty, which leaf treats as no attachment.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QString();
    }
    return name;
}

void TMailMessage::Parse(const QByteArray& Raw)
{
    mime::EnsureInitialised();
    mime::GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(Raw.constData(), static_cast<size_t>(Raw.size())));
    mime::GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    mime::GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    // When GMime builds no message, every field keeps its initial value.
    if (!message) {
        return;
    }
    GMimeObject* object = GMIME_OBJECT(message.get());
    FSubject = mime::DecodeHeaderText(rawHeader(object, "Subject"));
    FMailFrom = mime::DecodeHeaderText(rawHeader(object, "From"));
    FMailTo = mime::DecodeHeaderText(rawHeader(object, "To"));
    QByteArray date = rawHeader(object, "Date");
    // A folded Date value is joined into one line before parsing, e.g. "Fri, 27 Sep 2013\r\n
    // 10:15:30 +0300"; stray lone CR or LF are removed too.
    date.replace("\r\n", "").replace('\n', "").replace('\r', "");
    FSendDate = MailDateToLocal(QString::fromLatin1(date));

    Walker walker;
    // The walker adds to the message's own list, so each attachment lands in FAttachments as soon
    // as it is found.
    walker.attachments = FAttachments;
    walker.walk(g_mime_message_get_mime_part(message.get()), 0);
    FBodyText = walker.bodyText;
    FBodyHTML = walker.bodyHtml;
    FSkippedParts = walker.skipped;
}

QString TMailMessage::GetMailFrom()
{
    return FMailFrom;
}

QString TMailMessage::GetMailTo()
{
    return FMailTo;
}

QString TMailMessage::GetSubject()
{
    return FSubject;
}

QDateTime TMailMessage::GetSendDate()
{
    return FSendDate;
}

QString TMailMessage::GetBodyText()
{
    return FBodyText;
}

QString TMailMessage::GetBodyHTML()
{
    return FBodyHTML;
}

std::shared_ptr<IMailAttachmentList> TMailMessage::GetAttachments()
{
    return FAttachments;
}

int TMailMessage::GetSkippedParts()
{
    return FSkippedParts;
}

} // namespace qax

// The whole letter is read and parsed here, before the pointer is returned.
qax::IMailMessagePtr qax::factory::NewMailMessage(QIODevice& Stream)
{
    return std::make_shared<TMailMessage>(Stream);
}
