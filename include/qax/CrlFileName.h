#pragma once

// The file name under which a CRL downloaded from an address is stored in a CRL store's folder. The provider and
// the dialog library both store downloads, so they share this one rule and one CRL gets one file name:
// - an address with ".crl" gives the text after its last "/", without a query or fragment;
// - otherwise the host part (after "//", before any "/", ":", "?" or "#", without a user part) up to its first
//   "." with ".crl" appended;
// - a name that is not a plain file name (empty, "." or "..", a separator, a control character, over 255
//   bytes), or an address without "." in its host, gives "crl-" + 16 hex digits of a hash of the address +
//   ".crl".
// The name always ends in ".crl", the only files a CRL store reads.

#include <cstdint>
#include <string>

namespace qax {

namespace crl_name_detail {

inline bool plainName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

// 64-bit FNV-1a of the address, as 16 hex digits: stable on every machine and in both libraries.
inline std::string hashedName(const std::string& address)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : address) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i) {
        hex[static_cast<size_t>(i)] = digits[h & 0xF];
        h >>= 4;
    }
    return "crl-" + hex + ".crl";
}

inline bool endsWithCrl(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".crl") == 0;
}

} // namespace crl_name_detail

inline std::string crlFileName(const std::string& address)
{
    using namespace crl_name_detail;
    std::string name;
    if (address.find(".crl") != std::string::npos) {
        const size_t slash = address.rfind('/');
        name = slash == std::string::npos ? address : address.substr(slash + 1);
        const size_t query = name.find_first_of("?#");
        if (query != std::string::npos) {
            name.resize(query);
        }
        if (!plainName(name)) {
            return hashedName(address);
        }
    } else {
        const size_t start = address.find("//");
        std::string host = start == std::string::npos ? address : address.substr(start + 2);
        host = host.substr(0, host.find_first_of("/:?#"));
        const size_t at = host.rfind('@');
        if (at != std::string::npos) {
            host.erase(0, at + 1);
        }
        const size_t dot = host.find('.');
        if (dot == std::string::npos) {
            return hashedName(address);
        }
        name = host.substr(0, dot);
    }
    if (!endsWithCrl(name)) {
        name += ".crl";
    }
    return plainName(name) && name != ".crl" ? name : hashedName(address);
}

} // namespace qax
