/*
 * Reports who and where the process runs. The user name comes from the password database entry of
 * the effective user, with getlogin as the fallback. The host name comes from gethostname. The OS
 * line joins the os-release PRETTY_NAME with uname's system, release and machine.
 */
#include "platform/SystemInfo.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace platform {

std::string userName()
{
    // The entry's strings must fit in 16384 bytes; an entry needing more makes getpwuid_r fail,
    // and the getlogin fallback is taken.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr
        && result->pw_name != nullptr) {
        return result->pw_name;
    }
    if (const char* login = ::getlogin(); login != nullptr) {
        return login;
    }
    return {};
}

std::string computerName()
{
    char host[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so a truncated name is still
    // terminated.
    if (::gethostname(host, sizeof host - 1) != 0) {
        return {};
    }
    return host;
}

std::string operatingSystemName()
{
    std::string name;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // 12 is the length of the PRETTY_NAME= prefix. Quotes are removed only when both ends
            // carry the same one, so "Debian" becomes Debian.
            name = line.substr(12);
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
                name = name.substr(1, name.size() - 2);
            }
            break;
        }
    }
    utsname u{};
    if (::uname(&u) == 0) {
        if (!name.empty()) {
            name += ", ";
        }
        name += std::string(u.sysname) + " " + u.release + " " + u.machine;
    }
    return name;
}

} // namespace platform
