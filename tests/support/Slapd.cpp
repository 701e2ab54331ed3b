/*
 * Builds a throwaway LDAP server (slapd) for tests. The constructor writes slapd.conf and an LDIF
 * of the given entries into a fresh temporary folder and loads them offline with slapadd. It then
 * starts slapd through StartListening until slapd holds its loopback port. The destructor stops
 * the process and deletes the folder.
 */
#include "Slapd.h"

#include "LoopbackPort.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace qaxtest {

namespace fs = std::filesystem;

namespace {

std::string base64(const std::vector<uint8_t>& data)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        // Standard base64 with '=' padding: each 3 bytes become 4 characters, and missing bytes
        // count as zero; the single byte 0x4D gives indexes 19 and 16, so "TQ==".
        const uint32_t n = static_cast<uint32_t>(data[i]) << 16
                           | (i + 1 < data.size() ? static_cast<uint32_t>(data[i + 1]) << 8 : 0)
                           | (i + 2 < data.size() ? data[i + 2] : 0);
        out += table[n >> 18 & 63];
        out += table[n >> 12 & 63];
        out += i + 1 < data.size() ? table[n >> 6 & 63] : '=';
        out += i + 2 < data.size() ? table[n & 63] : '=';
    }
    return out;
}

// Runs argv[0], which must be a full path since execv does no search, and waits for it; a child
// that cannot exec exits 127, and a signalled one gives -1.
int run(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Slapd::Slapd(const std::vector<Entry>& entries)
{
    char pattern[] = "/tmp/qax-slapd-XXXXXX";
    // On failure dir_ stays empty, so running() is false and the destructor removes nothing.
    if (::mkdtemp(pattern) == nullptr) {
        return;
    }
    dir_ = pattern;
    fs::create_directories(dir_ / "db");
    const fs::path conf = dir_ / "slapd.conf";
    {
        std::ofstream out(conf);
        out << "include /etc/ldap/schema/core.schema\n"
               "include /etc/ldap/schema/cosine.schema\n"
               "include /etc/ldap/schema/inetorgperson.schema\n"
               "pidfile "
            << (dir_ / "slapd.pid").string()
            << "\nmodulepath /usr/lib/ldap\nmoduleload back_mdb\ndatabase mdb\nmaxsize 10485760\n"
               "suffix \"dc=example,dc=test\"\nrootdn \""
            << kAdmin << "\"\nrootpw " << kPassword << "\ndirectory " << (dir_ / "db").string() << "\n";
    }
    const fs::path ldif = dir_ / "data.ldif";
    {
        std::ofstream out(ldif);
        out << "dn: dc=example,dc=test\nobjectClass: dcObject\nobjectClass: organization\ndc: example\n"
               "o: Example\n";
        // An authority becomes an organizational unit with a CA certificate; any other entry
        // becomes a person whose cn and sn are its name.
        for (const Entry& e : entries) {
            if (e.authority) {
                out << "\ndn: ou=" << e.name << ",dc=example,dc=test\nobjectClass: organizationalUnit\n"
                    << "objectClass: pkiCA\nou: " << e.name << "\ncACertificate;binary:: " << base64(e.der) << "\n";
            } else {
                out << "\ndn: cn=" << e.name << ",dc=example,dc=test\nobjectClass: inetOrgPerson\ncn: " << e.name
                    << "\nsn: " << e.name << "\nuserCertificate;binary:: " << base64(e.der) << "\n";
            }
        }
    }
    // slapadd fills the database before slapd starts; if it fails, port_ stays 0 and running() is
    // false.
    if (run({"/usr/sbin/slapadd", "-q", "-f", conf.string(), "-l", ldif.string()}) != 0) {
        return;
    }
    // slapd cannot take a listening socket from us: it opens its own, and is ours once its process holds it.
    const auto start = [&conf](int port) {
        const std::string url = "ldap://127.0.0.1:" + std::to_string(port) + "/";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/usr/sbin/slapd",
                    "slapd",
                    "-h",
                    url.c_str(),
                    "-f",
                    conf.c_str(),
                    "-d",
                    "0",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    // Retries on fresh ports; on failure port_ is 0 and pid_ is -1.
    port_ = StartListening(start, pid_);
}

Slapd::~Slapd()
{
    EndServer(pid_);
    // remove_all reports errors through this instead of throwing, so removal errors are ignored.
    std::error_code ignored;
    if (!dir_.empty()) {
        fs::remove_all(dir_, ignored);
    }
}

} // namespace qaxtest
