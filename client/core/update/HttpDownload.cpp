/*
 * Runs one blocking GET through a libcurl multi handle on the caller's thread. HttpGet builds a
 * Transfer, and configure points libcurl's callbacks at it. The loop then alternates
 * curl_multi_perform, the abort check, a short poll and the wait hook until the transfer ends.
 * onBody enforces MaxBody and delivers pieces, onHeader keeps the last status line, and
 * onSslContext adds the extra CA file. Callback exceptions are parked in Transfer::Failure and
 * rethrown once the handle is removed.
 */
#include "client/core/update/HttpDownload.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <exception>
#include <memory>
#include <mutex>

namespace qax {

namespace {

// Longest single wait on the sockets before the wait hook runs again.
constexpr int kPollMs = 50;
// A transfer that moves less than one byte a second for this long is dropped as stalled.
constexpr long kStallSeconds = 60;
constexpr long kConnectSeconds = 30;
constexpr long kMaxRedirects = 10;

// Shared by HttpGet and the callbacks through libcurl's user pointers; it lives in HttpGet's frame
// for the whole transfer.
struct Transfer
{
    const HttpRequest* Request = nullptr;
    CURL* Easy = nullptr;
    HttpReply Reply;
    QByteArray CaFile;
    std::exception_ptr Failure;
};

struct EasyFree
{
    void operator()(CURL* Easy) const { curl_easy_cleanup(Easy); }
};

struct MultiFree
{
    void operator()(CURLM* Multi) const { curl_multi_cleanup(Multi); }
};

// call_once runs curl_global_init exactly once, even when transfers start on several threads.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char* Data, size_t Size, size_t Count, void* User)
{
    auto* t = static_cast<Transfer*>(User);
    const size_t length = Size * Count;
    try {
        const HttpRequest& r = *t->Request;
        curl_off_t total = -1;
        if (curl_easy_getinfo(t->Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) != CURLE_OK) {
            total = -1;
        }
        const auto piece = static_cast<int64_t>(length);
        // The check refuses a piece before anything of it is taken. With MaxBody 100, Received 90
        // and a 20-byte piece, 20 > 10 stops the transfer. The test subtracts rather than adds, so
        // Received + piece cannot overflow. An announced length above the bound stops at the first
        // piece.
        if (r.MaxBody >= 0 && (total > r.MaxBody || piece > r.MaxBody - t->Reply.Received)) {
            t->Reply.TooLarge = true;
            return 0; // ends the transfer with a write error
        }
        if (r.OnBody) {
            r.OnBody(Data, piece);
        } else {
            t->Reply.Body.append(Data, static_cast<qsizetype>(length));
        }
        t->Reply.Received += piece;
        if (r.OnData) {
            r.OnData(t->Reply.Received, static_cast<int64_t>(total));
        }
    } catch (...) {
        // Exceptions must not cross libcurl's C frames, so they are stored and the transfer ends.
        t->Failure = std::current_exception();
        return 0; // ends the transfer with a write error
    }
    return length;
}

// "HTTP/1.1 404 Not Found": every response (redirects and interim replies too) starts with one; the last
// one read belongs to the reply that is kept.
size_t onHeader(char* Data, size_t Size, size_t Count, void* User)
{
    auto* t = static_cast<Transfer*>(User);
    const size_t length = Size * Count;
    const QByteArray line = QByteArray(Data, static_cast<qsizetype>(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        // For "HTTP/1.1 404 Not Found", first is 8 and second is 12, giving status 404 and reason
        // "Not Found". A line without a reason leaves Reason empty.
        t->Reply.Status = line.mid(first + 1, second < 0 ? -1 : second - first - 1).toInt();
        t->Reply.Reason = second < 0 ? QString() : QString::fromUtf8(line.mid(second + 1));
    }
    return length;
}

// Adds the extra CA file to the system store that libcurl has already loaded into the context.
CURLcode onSslContext(CURL*, void* Context, void* User)
{
    auto* t = static_cast<Transfer*>(User);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(Context));
    // X509_STORE_load_file returns 1 on success. Any failure ends the transfer with libcurl's CA
    // file code instead of going on with the system store alone.
    if (store == nullptr || X509_STORE_load_file(store, t->CaFile.constData()) != 1) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

bool isHttps(const QString& Url)
{
    return Url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void configure(Transfer& t, char* ErrorBuffer)
{
    const HttpRequest& r = *t.Request;
    CURL* e = t.Easy;
    const QByteArray url = r.Url.toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, url.constData()); // libcurl copies strings it is given
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, ErrorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, isHttps(r.Url) ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // Zero or negative leaves libcurl's default of no overall timeout.
    if (r.Deadline.count() > 0) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.Deadline.count()));
    }
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    if (!r.CaFile.isEmpty()) {
        // Kept in the Transfer, because the callback reads it during the handshake, after
        // configure has returned.
        t.CaFile = r.CaFile.toLocal8Bit();
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
    }
    if (r.ProxyHost.isEmpty()) {
        // An empty string turns proxies off, including those named in the environment's proxy
        // variables.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else {
        const QByteArray host = r.ProxyHost.toUtf8();
        curl_easy_setopt(e, CURLOPT_PROXY, host.constData());
        curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(r.ProxyPort));
    }
}

} // namespace

HttpReply HttpGet(const HttpRequest& Request)
{
    initialiseOnce();
    Transfer t;
    t.Request = &Request;
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    // A failed handle creation is reported in the reply like a transport failure rather than
    // thrown.
    if (!easy || !multi) {
        t.Reply.ErrorCode = CURLE_FAILED_INIT;
        t.Reply.ErrorText = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        return t.Reply;
    }
    t.Easy = easy.get();
    // libcurl writes its detailed message here; zero-filled so an untouched buffer is recognised
    // afterwards.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    configure(t, errorBuffer);
    curl_multi_add_handle(multi.get(), easy.get());

    int running = 1;
    while (true) {
        curl_multi_perform(multi.get(), &running);
        // A stored callback exception ends the loop at once, without another poll or wait hook.
        if (running == 0 || t.Failure) {
            break;
        }
        if (Request.ShouldAbort && Request.ShouldAbort()) {
            t.Reply.Aborted = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
        if (Request.WaitHook) {
            Request.WaitHook();
        }
        if (Request.ShouldAbort && Request.ShouldAbort()) {
            t.Reply.Aborted = true;
            break;
        }
    }

    CURLcode result = CURLE_OK;
    int queued = 0;
    // Drains every queued message; the DONE one carries the easy handle's final code, and none is
    // read when the loop was left early.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi.get(), easy.get());
    if (t.Failure) {
        std::rethrow_exception(t.Failure);
    }
    // TooLarge surfaces from libcurl as a write error and an abort leaves running nonzero, so
    // neither is reported as a transport failure.
    if (!t.Reply.Aborted && !t.Reply.TooLarge && running == 0 && result != CURLE_OK) {
        t.Reply.ErrorCode = static_cast<int32_t>(result);
        t.Reply.ErrorText = QString::fromUtf8(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result));
    }
    return std::move(t.Reply);
}

} // namespace qax
