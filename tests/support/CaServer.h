#pragma once

// The certification authority's HTTP server for one test, on a loopback port of its own inside the test process:
// files scripted per path (everything else is 404), and a count of the requests that reached it.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qaxtest {

class CaServer
{
public:
    CaServer();
    ~CaServer();
    CaServer(const CaServer&) = delete;
    CaServer& operator=(const CaServer&) = delete;

    int port() const { return port_; }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void put(const std::string& path, const std::vector<uint8_t>& body);
    // Forgets every file and the answer to posts.
    void clear();
    // What a post to "/" is answered with (the body in, the answer out); none: 500.
    void answerPosts(std::function<std::string(const std::string&)> answer);

    int posts() const { return posts_.load(); }

    int requests() const { return requests_.load(); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<int> posts_{0};
    std::function<std::string(const std::string&)> answer_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

} // namespace qaxtest
