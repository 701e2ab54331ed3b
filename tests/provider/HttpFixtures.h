#pragma once

// Servers on loopback for the connection tests: an HTTP server inside the test process (cpp-httplib) and
// Debian's squid with basic authentication, each on a loopback port of its own, started and stopped by the
// fixture.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace qaxtest {

class HttpServer
{
public:
    HttpServer();
    ~HttpServer();

    int port() const { return port_; }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    int requests() const { return requests_.load(); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> requests_{0};
};

// squid on 127.0.0.1 asking for basic authentication of one user.
class Squid
{
public:
    Squid(const std::string& user, const std::string& password);
    ~Squid();

    bool running() const { return pid_ > 0 && port_ > 0; }

    int port() const { return port_; }

private:
    std::filesystem::path dir_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace qaxtest
