// The LDAP client against a real slapd on loopback: the suite writes its configuration and directory
// (certificates of the national PKI under userCertificate and cACertificate), starts it on a free port and
// stops it by process id.
#include "ext/Dornick.h"

#include "outside/fennix/Library.h"
#include "provider/core/media/LibraryLoaders.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string base64(const std::vector<uint8_t>& data)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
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

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool portOpen(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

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

// A certificate of the fixtures with what the client is asked for: serial text and issuer text.
struct Certificate
{
    std::vector<uint8_t> der;
    std::string serial;
    std::string issuer;
};

Certificate describe(const fs::path& file)
{
    Certificate c{readFile(file), {}, {}};
    FnxInterface* fnx = fennix::Library::instance().interface();
    FnxCertificate* cert = nullptr;
    fnx->ops->CreateObject(fnx, FNX_CLASS_CERTIFICATE, FNX_IID_CERTIFICATE, reinterpret_cast<void**>(&cert));
    const DataBlob blob{static_cast<int32_t>(c.der.size()), c.der.data()};
    EXPECT_EQ(cert->ops->Decode(cert, &blob), FNX_OK);
    uint8_t serial[20];
    cert->ops->GetSerial(cert, serial);
    char hex[3];
    bool leading = true;
    for (uint8_t b : serial) {
        if (leading && b == 0) {
            continue;
        }
        leading = false;
        std::snprintf(hex, sizeof hex, "%02X", b);
        c.serial += hex;
    }
    std::vector<uint16_t> wide(4096);
    int32_t units = 4096;
    cert->ops->GetIssuer(cert, wide.data(), &units);
    wide.resize(static_cast<std::size_t>(units));
    wide.push_back(0);
    std::vector<char> text(8193);
    int32_t size = static_cast<int32_t>(text.size());
    fnx->ops->WideToText(fnx, wide.data(), text.data(), &size);
    c.issuer.assign(text.data(), static_cast<std::size_t>(size));
    cert->ops->Release(cert);
    return c;
}

class DornickTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/qax-slapd-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const fs::path pki = fs::path(QAX_SHARED_DIR) / "fixtures" / "national-pki";
        user_ = describe(pki / "tax-authority-gateway-2016.cer");
        ca_ = describe(pki / "test-ca-self-signed.cer");
        fs::create_directories(dir_ / "db");
        const fs::path conf = dir_ / "slapd.conf";
        {
            std::ofstream out(conf);
            out << "include /etc/ldap/schema/core.schema\n"
                   "include /etc/ldap/schema/cosine.schema\n"
                   "include /etc/ldap/schema/inetorgperson.schema\n"
                   "pidfile "
                << (dir_ / "slapd.pid").string()
                << "\n"
                   "modulepath /usr/lib/ldap\n"
                   "moduleload back_mdb\n"
                   "database mdb\n"
                   "maxsize 10485760\n"
                   "suffix \"dc=example,dc=test\"\n"
                   "rootdn \"cn=admin,dc=example,dc=test\"\n"
                   "rootpw "
                << kAdminPassword << "\ndirectory " << (dir_ / "db").string() << "\n";
        }
        const fs::path ldif = dir_ / "data.ldif";
        {
            std::ofstream out(ldif);
            out << "dn: dc=example,dc=test\nobjectClass: dcObject\nobjectClass: organization\ndc: example\n"
                   "o: Example\n\n"
                   "dn: cn=gateway,dc=example,dc=test\nobjectClass: inetOrgPerson\ncn: gateway\nsn: gateway\n"
                   "userCertificate;binary:: "
                << base64(user_.der)
                << "\n\n"
                   "dn: ou=ca,dc=example,dc=test\nobjectClass: organizationalUnit\nobjectClass: pkiCA\nou: ca\n"
                   "cACertificate;binary:: "
                << base64(ca_.der) << "\n";
        }
        ASSERT_EQ(run({"/usr/sbin/slapadd", "-q", "-f", conf.string(), "-l", ldif.string()}), 0);
        port_ = freePort();
        ASSERT_GT(port_, 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string url = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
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
        for (int i = 0; i < 100 && !portOpen(port_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(portOpen(port_)) << "slapd did not start";
    }

    static void TearDownTestSuite()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void SetUp() override
    {
        ASSERT_EQ(nostrel::LoadDornick(), 1);
        void* out = nullptr;
        ASSERT_NE(nostrel::GetDornickInterface(&out), 0);
        ldap_ = static_cast<DornickObject*>(out);
        ldap_->ops->SetFormats(ldap_, fennix::Library::instance().interface());
    }

    void TearDown() override
    {
        ldap_->ops->Release(ldap_);
        nostrel::ReleaseDornick();
    }

    static constexpr const char* kAdminPassword = "admin-secret";
    static inline fs::path dir_;
    static inline int port_ = 0;
    static inline pid_t pid_ = -1;
    static inline Certificate user_;
    static inline Certificate ca_;
    DornickObject* ldap_ = nullptr;
};

TEST_F(DornickTest, ConnectResults)
{
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "", ""), DORNICK_OK);
    ldap_->ops->Disconnect(ldap_);
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "cn=admin,dc=example,dc=test", kAdminPassword),
              DORNICK_OK);
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "cn=admin,dc=example,dc=test", "wrong"), DORNICK_FAILURE);
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", freePort(), "", ""), DORNICK_NO_CONNECTION);
    EXPECT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1/evil?", port_, "", ""), DORNICK_NO_CONNECTION);
}

TEST_F(DornickTest, FindsUserAndAuthorityCertificates)
{
    ASSERT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "", ""), DORNICK_OK);
    for (const Certificate* c : {&user_, &ca_}) {
        DataBlob block{0, nullptr};
        ASSERT_EQ(ldap_->ops->FindCertificate(ldap_, c->serial.c_str(), c->issuer.c_str(), &block), DORNICK_OK);
        ASSERT_EQ(static_cast<std::size_t>(block.length), c->der.size());
        EXPECT_EQ(std::memcmp(block.data, c->der.data(), c->der.size()), 0);
        ldap_->ops->FreeBlock(ldap_, &block);
        EXPECT_EQ(block.data, nullptr);
        EXPECT_EQ(block.length, 0);
    }
    ldap_->ops->Disconnect(ldap_);
}

TEST_F(DornickTest, NotFound)
{
    ASSERT_EQ(ldap_->ops->Connect(ldap_, "127.0.0.1", port_, "", ""), DORNICK_OK);

    const struct
    {
        std::string serial;
        std::string issuer;
    } cases[] = {
        {"0BADC0DE", user_.issuer},                      // unknown serial
        {user_.serial, ca_.issuer + "x"},                // right serial, other issuer
        {user_.serial, "*)(|(objectClass=*))(cn=*\\00"}, // filter characters change nothing
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.issuer);
        DataBlob block{0, nullptr};
        EXPECT_EQ(ldap_->ops->FindCertificate(ldap_, c.serial.c_str(), c.issuer.c_str(), &block), DORNICK_NOT_FOUND);
        EXPECT_EQ(block.data, nullptr);
    }
    ldap_->ops->Disconnect(ldap_);
    DataBlob block{0, nullptr};
    EXPECT_EQ(ldap_->ops->FindCertificate(ldap_, user_.serial.c_str(), user_.issuer.c_str(), &block),
              DORNICK_FAILURE); // not connected
}

} // namespace
