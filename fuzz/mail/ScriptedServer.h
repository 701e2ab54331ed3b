// A loopback server that plays one fuzz input to the client as everything the server says, then closes its
// side. The protocol clients under test connect to it as to any mail server, so their whole line assembly
// and state machine run over a real socket; what the client sends is read and dropped.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace mail_fuzz {

class ScriptedServer
{
public:
    ScriptedServer(const uint8_t* data, size_t size)
    {
        m_thread = std::thread([data, size] { play(data, size); });
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    ~ScriptedServer() { m_thread.join(); }

    static std::string Port() { return std::to_string(ntohs(address().sin_port)); }

private:
    static int listener()
    {
        static const int fd = [] {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
                __builtin_trap();
            }
            return s;
        }();
        return fd;
    }

    static sockaddr_in address()
    {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(listener(), reinterpret_cast<sockaddr*>(&a), &length);
        return a;
    }

    static void play(const uint8_t* data, size_t size)
    {
        const int peer = ::accept(listener(), nullptr, nullptr);
        if (peer < 0) {
            return;
        }
        const timeval patience{10, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        while (size > 0) {
            const ssize_t n = ::send(peer, data, size, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        ::shutdown(peer, SHUT_WR);
        char sink[4096];
        while (::recv(peer, sink, sizeof sink, 0) > 0) {}
        ::close(peer);
    }

    std::thread m_thread;
};

} // namespace mail_fuzz
