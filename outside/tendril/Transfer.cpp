/*
 * Performs one HTTP exchange per call with a fresh libcurl easy handle, after a one-time global
 * libcurl setup. The body arrives through collect, which appends to the caller's vector up to the
 * size limit. The final status and the proxy CONNECT status then decide between Ok, Failed and
 * ProxyAuth. serverUrls turns a semicolon-separated address field into the list of URLs that a
 * caller tries in order.
 */
#include "Transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tendril {

namespace {

constexpr long kHttpOk = 200;
constexpr long kProxyAuthRequired = 407;
constexpr long kMaxRedirects = 5;

void globalInit()
{
    static std::once_flag once;
    // call_once keeps concurrent first transfers from initializing libcurl twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink
{
    std::vector<uint8_t>* answer;
    std::size_t limit;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Returning fewer bytes than offered makes libcurl end the transfer with an error, so an
    // answer over the limit fails rather than being cut short.
    if (sink->answer->size() + n > sink->limit) {
        return 0; // ends the transfer with a write error
    }
    sink->answer->insert(sink->answer->end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
    return n;
}

bool hasScheme(std::string_view text)
{
    // A "://" anywhere in the text counts as a scheme.
    return text.find("://") != std::string_view::npos;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string proxyUrl(const ProxyOptions& proxy)
{
    std::string url = hasScheme(proxy.address) ? proxy.address : "http://" + proxy.address;
    if (!proxy.port.empty()) {
        url += ":" + proxy.port;
    }
    return url;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

} // namespace

std::vector<std::string> serverUrls(std::string_view addressField, std::string_view port)
{
    std::vector<std::string> urls;
    while (true) {
        const std::size_t semicolon = addressField.find(';');
        const std::string_view entry = trim(addressField.substr(0, semicolon));
        if (!entry.empty()) {
            if (hasScheme(entry)) {
                urls.emplace_back(entry);
            } else {
                std::string url = "http://" + std::string(entry);
                const std::string_view p = trim(port);
                if (!p.empty()) {
                    url += ":" + std::string(p);
                }
                urls.push_back(url + "/");
            }
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        addressField.remove_prefix(semicolon + 1);
    }
    return urls;
}

Outcome transfer(const Request& request, const ProxyOptions& proxy, const Limits& limits, std::vector<uint8_t>& answer)
{
    globalInit();
    // The vector is cleared here and again on each failure, so Failed and ProxyAuth always leave
    // it empty.
    answer.clear();
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        return Outcome::Failed;
    }
    CURL* c = easy.get();
    Sink sink{&answer, limits.maxAnswerBytes};
    Headers headers(nullptr, curl_slist_free_all);

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals, which is needed when transfers run on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxAnswerBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    // Without a proxy of our own, none from the environment either.
    const std::string proxyText = proxy.use ? proxyUrl(proxy) : std::string();
    curl_easy_setopt(c, CURLOPT_PROXY, proxyText.c_str());
    if (proxy.use && proxy.authenticate) {
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy.user != nullptr ? proxy.user : "");
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy.password != nullptr ? proxy.password : "");
    }

    if (request.body != nullptr) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS data, so the body must live until curl_easy_perform
        // returns; the caller's vector does.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        std::string type = std::string("Content-Type: ") + (request.contentType ? request.contentType : "");
        headers.reset(curl_slist_append(headers.release(), type.c_str()));
        // An empty Expect header stops libcurl from sending Expect: 100-continue and waiting
        // before the body.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    long connectStatus = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    // A 407 to CONNECT comes from tunnelling https through the proxy. A 407 as the final status
    // with no CONNECT comes from a plain http request through it.
    if (proxy.use && (connectStatus == kProxyAuthRequired || (status == kProxyAuthRequired && connectStatus == 0))) {
        answer.clear();
        return Outcome::ProxyAuth;
    }
    if (rc != CURLE_OK || status != kHttpOk) {
        answer.clear();
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

} // namespace tendril
