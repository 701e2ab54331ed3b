#include "CrlFileName.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>

namespace tarvel {

namespace {

constexpr size_t kNameLimit = 255;

bool plainName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > kNameLimit) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

std::string hashedName(const std::string& address)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(address), QCryptographicHash::Sha256).toHex();
    return "crl-" + digest.left(16).toStdString() + ".crl";
}

bool endsWithCrl(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".crl") == 0;
}

} // namespace

std::string crlFileName(const std::string& address)
{
    std::string name;
    if (address.find(".crl") != std::string::npos) {
        const size_t slash = address.rfind('/');
        name = slash == std::string::npos ? address : address.substr(slash + 1);
        if (!plainName(name)) {
            return hashedName(address);
        }
    } else {
        const size_t first = address.find('/');
        const size_t second = first == std::string::npos ? std::string::npos : address.find('/', first + 1);
        if (second == std::string::npos) {
            return hashedName(address);
        }
        const std::string rest = address.substr(second + 1);
        const size_t dot = rest.find('.');
        if (dot == std::string::npos) {
            return hashedName(address);
        }
        name = rest.substr(0, dot) + ".crl";
    }
    if (!endsWithCrl(name)) {
        name += ".crl";
    }
    return plainName(name) && name != ".crl" ? name : hashedName(address);
}

std::string crlFilePath(const std::string& folder, const std::string& address)
{
    return folder + "/" + crlFileName(address);
}

} // namespace tarvel
