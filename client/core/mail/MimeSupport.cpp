/*
 * Sets up GMime once and turns raw header and body bytes into text. DecodeHeaderText unfolds and
 * trims a header, re-reads non-UTF-8 bytes through the narrow code page, then lets GMime decode
 * encoded words. DecodeCharset converts body bytes from a named charset through GLib, falling back
 * to UTF-8 or the narrow code page.
 */
#include "client/core/mail/MimeSupport.h"

#include "client/core/TextTools.h"
#include "client/core/mail/GMimeInclude.h"

#include "platform/Text.h"

#include <mutex>
#include <string_view>

namespace qax::mime {

void EnsureInitialised()
{
    // Concurrent first callers wait until g_mime_init has finished; later calls only check the
    // flag.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QString DecodeHeaderText(const QByteArray& raw)
{
    EnsureInitialised();
    // Line breaks are deleted with no blank put in their place, and the continuation line's
    // leading blank supplies the gap: "a\r\n b" becomes "a b".
    QByteArray unfolded = raw;
    unfolded.replace("\r\n", "");
    unfolded.replace('\n', "");
    unfolded.replace('\r', "");
    unfolded = unfolded.trimmed();
    // Empty or whitespace-only input returns a null QString without calling GMime.
    if (unfolded.isEmpty()) {
        return QString();
    }
    if (!platform::isValidUtf8(std::string_view(unfolded.constData(), static_cast<size_t>(unfolded.size())))) {
        // 8-bit headers are the narrow code page; encoded words stay ASCII through the conversion.
        unfolded = FromNarrow(unfolded).toUtf8();
    }
    char* decoded = g_mime_utils_header_decode_text(nullptr, unfolded.constData());
    if (decoded == nullptr) {
        // If GMime returns nothing, the unfolded text is given back undecoded.
        return QString::fromUtf8(unfolded);
    }
    QString result = FromUtf8OrNarrow(QByteArray(decoded));
    g_free(decoded);
    return result;
}

QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset)
{
    if (bytes.isEmpty()) {
        return QString();
    }
    if (!charset.isEmpty()) {
        // An alias is mapped to its iconv name when GMime knows it; otherwise the name is passed
        // through unchanged.
        const char* canonical = g_mime_charset_iconv_name(charset.constData());
        gsize written = 0;
        GError* error = nullptr;
        // Sequences that cannot be converted become "?" rather than failing, so a null result
        // mainly means the charset itself is unknown.
        gchar* converted = g_convert_with_fallback(bytes.constData(),
                                                   bytes.size(),
                                                   "UTF-8",
                                                   canonical != nullptr ? canonical : charset.constData(),
                                                   "?",
                                                   nullptr,
                                                   &written,
                                                   &error);
        if (converted != nullptr) {
            QString result = QString::fromUtf8(converted, static_cast<qsizetype>(written));
            g_free(converted);
            return result;
        }
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    // Reached with no charset or after a failed conversion.
    return FromUtf8OrNarrow(bytes);
}

} // namespace qax::mime
