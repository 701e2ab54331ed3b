// Loopback ports a test keeps for as long as it needs them, and servers proved to be the test's own.
//
// A port number passed on after its socket was closed can be given to anyone meanwhile: another test's server,
// or an outgoing connection as its local port. So a test holds the socket of every port it names, or hands it to
// the server it starts; a server that can only open its listener itself is kept once its own process holds that
// listener.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace qaxtest {

// A TCP socket on 127.0.0.1 at a port the system chose, held until the object goes. Listening, it is a
// server's socket, to serve from or to hand to a server process; refusing (bound, never listening), every
// connection to the port is refused. Either way the port is no one else's meanwhile.
class LoopbackPort
{
public:
    enum Kind
    {
        Listening,
        Refusing
    };

    explicit LoopbackPort(Kind kind)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || (kind == Listening && ::listen(m_fd, 64) != 0)
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            Close();
            return;
        }
        m_port = ntohs(address.sin_port);
    }

    LoopbackPort(LoopbackPort&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
        , m_port(other.m_port)
    {}

    LoopbackPort& operator=(LoopbackPort&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
            m_port = other.m_port;
        }
        return *this;
    }

    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    ~LoopbackPort() { Close(); }

    bool Valid() const { return m_fd >= 0; }

    // The port, which the object keeps naming after Close.
    int Port() const { return m_port; }

    int Fd() const { return m_fd; }

    void Close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Whether process Pid holds the socket listening on 127.0.0.1:Port: that listener's inode (from
// /proc/net/tcp) among the process's open files.
inline bool ListensOn(pid_t Pid, int Port)
{
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(Port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    std::string inode;
    while (inode.empty() && std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
        if (address == local && state == "0A") {
            inode = node;
        }
    }
    if (inode.empty()) {
        return false;
    }
    const std::string folder = "/proc/" + std::to_string(Pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) {
        return false;
    }
    const std::string wanted = "socket:[" + inode + "]";
    bool held = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[PATH_MAX];
        const std::string path = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == wanted) {
            held = true;
            break;
        }
    }
    ::closedir(fds);
    return held;
}

// Ends a server started by StartListening and waits for it.
inline void EndServer(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

// Starts a server that opens its listener itself, at the port it is told: Start(port) launches it and gives
// its process id (or -1). The port is one the system has just had free; the server is kept
// once its own process listens there. Should the port be taken meanwhile, the server fails to bind and ends
// (or never listens) and is started again at another. Gives the port and Pid, or 0 with Pid -1.
template <class StartFn> int StartListening(StartFn Start, pid_t& Pid)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = 0;
        {
            const LoopbackPort candidate(LoopbackPort::Refusing);
            port = candidate.Port();
        }
        Pid = port > 0 ? Start(port) : -1;
        if (Pid <= 0) {
            break;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until) {
            // A listener this process holds too would be one the server was born with, not its own.
            if (ListensOn(Pid, port) && !ListensOn(::getpid(), port)) {
                return port;
            }
            int status = 0;
            if (::waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EndServer(Pid);
    }
    Pid = -1;
    return 0;
}

} // namespace qaxtest
