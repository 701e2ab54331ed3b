/*
 * Serves scripted files and post answers over HTTP on a loopback port chosen at bind time, with
 * listening on a thread of its own. A GET to any path answers from files_, or 404; a POST to "/"
 * hands the body to the callback set by answerPosts, or 500 when none is set. files_ and answer_
 * are guarded by mutex_ because handlers run on server threads while the test calls put, clear and
 * answerPosts.
 */
#include "CaServer.h"

#include <chrono>

namespace qaxtest {

CaServer::CaServer()
{
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        // Counted before the lookup, so requests answered 404 count too.
        ++requests_;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto file = files_.find(req.path);
        if (file == files_.end()) {
            res.status = 404;
            return;
        }
        res.set_content(file->second, "application/pkix-crl");
    });
    server_.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
        ++posts_;
        std::function<std::string(const std::string&)> answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The callback is copied under the lock and called outside it, so a slow answer does
            // not block put or clear, and a replacement during a call cannot destroy the one
            // running.
            answer = answer_;
        }
        if (!answer) {
            res.status = 500;
            return;
        }
        res.set_content(answer(req.body), "application/ocsp-response");
    });
    // One request per connection, so each request arrives on a new connection.
    server_.set_keep_alive_max_count(1);
    // Binding before listening makes port() known before the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waiting here means a request sent right after construction finds the server listening.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CaServer::~CaServer()
{
    // stop ends listen_after_bind, so the join below can return.
    server_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CaServer::put(const std::string& path, const std::vector<uint8_t>& body)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::string(body.begin(), body.end());
}

void CaServer::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_.clear();
    answer_ = nullptr;
}

void CaServer::answerPosts(std::function<std::string(const std::string&)> answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
}

} // namespace qaxtest
