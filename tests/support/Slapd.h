#pragma once

// slapd on a loopback port of its own with its own configuration and directory in a temporary folder: entries
// carrying certificates under userCertificate;binary or cACertificate;binary, an administrator who may bind
// with a password, started by the constructor and stopped by process id.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qaxtest {

class Slapd
{
public:
    struct Entry
    {
        std::string name;         // the entry's common name or unit name
        std::vector<uint8_t> der; // the attribute value
        bool authority = false;   // cACertificate;binary of a pkiCA unit, else userCertificate;binary
    };

    static constexpr const char* kAdmin = "cn=admin,dc=example,dc=test";
    static constexpr const char* kPassword = "admin-secret";

    explicit Slapd(const std::vector<Entry>& entries);
    ~Slapd();
    Slapd(const Slapd&) = delete;
    Slapd& operator=(const Slapd&) = delete;

    bool running() const { return pid_ > 0 && port_ > 0; }

    int port() const { return port_; }

private:
    std::filesystem::path dir_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace qaxtest
