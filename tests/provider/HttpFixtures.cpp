#include "HttpFixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace qaxtest {

namespace {

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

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
    const int port = freePort();
    const std::string conf = (dir_ / "squid.conf").string();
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
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execl("/usr/sbin/squid", "squid", "-N", "-f", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(port)) {
            port_ = port;
            return;
        }
        ::usleep(50000);
    }
}

Squid::~Squid()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) {
        std::filesystem::remove_all(dir_, ignored);
    }
}

} // namespace qaxtest
