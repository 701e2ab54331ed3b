#pragma once

// The certification authority's HTTP server for one test, on a free loopback port inside the test process:
// files scripted per path (everything else is 404), and a count of the requests that reached it.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace status_test {

class CaServer
{
public:
    CaServer();
    ~CaServer();
    CaServer(const CaServer&) = delete;
    CaServer& operator=(const CaServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void put(const std::string& path, const std::vector<uint8_t>& body);
    // Forgets every file.
    void clear();

    int requests() const { return requests_.load(); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

} // namespace status_test
