#include "HttpFixtures.h"

#include "tests/support/LoopbackPort.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace qaxtest {

HttpServer::HttpServer()
{
    server_.Get("/crl", [this](const httplib::Request&, httplib::Response& res) {
        ++requests_;
        res.set_content("CRL-BYTES", "application/pkix-crl");
    });
    server_.Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
        ++requests_;
        res.status = 404;
    });
    server_.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
        ++requests_;
        res.set_redirect("/crl");
    });
    // Answers with the content type of the request and the body, so a test sees what was posted.
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
        ++requests_;
        res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "application/octet-stream");
    };
    server_.Post("/", echo);
    server_.Post("/tsp", echo);
    // One request per connection, so that stopping never waits for a proxy's idle connection.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpServer::~HttpServer()
{
    server_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

Squid::Squid(const std::string& user, const std::string& password)
{
    char pattern[] = "/tmp/qax-squid-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return;
    }
    dir_ = pattern;
    // squid drops to its own user: the folder and the password file must be open to it.
    ::chmod(pattern, 0777);
    const std::string passwd = (dir_ / "passwd").string();
    const std::string command = "htpasswd -bcm '" + passwd + "' '" + user + "' '" + password + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return;
    }
    ::chmod(passwd.c_str(), 0644);
    // squid cannot take a listening socket from us: it opens its own, and is ours once its process holds it.
    const std::string conf = (dir_ / "squid.conf").string();
    const auto start = [this, &conf, &passwd](int port) {
        std::ofstream(conf) << "http_port 127.0.0.1:" << port << "\n"
                            << "pid_filename " << (dir_ / "squid.pid").string() << "\n"
                            << "cache_log " << (dir_ / "cache.log").string() << "\n"
                            << "access_log none\ncache deny all\n"
                            << "coredump_dir " << dir_.string() << "\n"
                            << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << passwd << "\n"
                            << "auth_param basic realm qax\n"
                            << "acl authed proxy_auth REQUIRED\n"
                            << "http_access allow authed\nhttp_access deny all\n"
                            << "shutdown_lifetime 0 seconds\n"
                            << "visible_hostname localhost\n";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/usr/sbin/squid", "squid", "-N", "-f", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    port_ = StartListening(start, pid_);
}

Squid::~Squid()
{
    EndServer(pid_);
    std::error_code ignored;
    if (!dir_.empty()) {
        std::filesystem::remove_all(dir_, ignored);
    }
}

} // namespace qaxtest
