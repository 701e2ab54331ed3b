/*
 * Implements the helpers the store tests share. CountingFacade fills its own table with forwarders
 * to the wrapped facade, with the two decode slots replaced by counting wrappers. A clock value
 * held in an atomic is handed to the stores through setUtcNow, so a test fixes the time the stores
 * read. StoreTest gives each test its own scratch folder; on destruction it clears the clock hook
 * and removes the folder, so neither a set clock nor leftover files reach the next test. issuerOf
 * and subjectOf decode through the facade and release the certificate before returning the text.
 */
#include "StoreTestSupport.h"

#include "platform/SystemTime.h"

#include <cstring>
#include <random>

namespace store_test {

namespace {

// Only declared; the partial specialization below is the one matched, for member pointers to slots
// of SFennixOperations.
template <auto Member> struct Forward;

// Deduces the return and parameter types from the slot's function-pointer type, so one template
// yields a forwarder for every slot.
template <typename R, typename... A, R (*SFennixOperations::*Member)(SFennixObject*, A...)> struct Forward<Member>
{
    static R call(SFennixObject* self, A... args)
    {
        // The cast holds because call is only installed in a CountingFacade's table, so self is
        // always one.
        SFennixObject* real = static_cast<CountingFacade*>(self)->real;
        // Passes the real facade as self, not the wrapper, so the real implementation works on its
        // own object.
        return (real->ops->*Member)(real, args...);
    }
};

int32_t countCertificate(SFennixObject* self, const DataBlob* data, FnxCertificate** out)
{
    auto* c = static_cast<CountingFacade*>(self);
    // Counted before forwarding, so a failed decode counts as well; atomic because a store's
    // watcher thread decodes while the test reads the count.
    ++c->certificateDecodes;
    return c->real->ops->DecodeCertificate(c->real, data, out);
}

int32_t countCrl(SFennixObject* self, const DataBlob* data, FnxCRL** out)
{
    auto* c = static_cast<CountingFacade*>(self);
    ++c->crlDecodes;
    return c->real->ops->DecodeCRL(c->real, data, out);
}

// The ticks the stores read once setClock installs fixedNow; atomic because watcher threads may
// read it while a test advances it.
std::atomic<uint64_t> g_clock{0};

uint64_t fixedNow()
{
    return g_clock.load();
}

} // namespace

CountingFacade::CountingFacade(SFennixObject* facade)
    : SFennixObject{&table}
    , real(facade)
{
// The X-macro expands once per slot, so every slot gets a forwarder; the two decode slots must be
// overwritten after it, or the forwarders would replace the counting wrappers.
#define STORE_TEST_FORWARD(slot, name, result, params) table.name = &Forward<&SFennixOperations::name>::call;
    SFENNIX_OPERATIONS(STORE_TEST_FORWARD)
#undef STORE_TEST_FORWARD
    table.DecodeCertificate = countCertificate;
    table.DecodeCRL = countCrl;
}

SYSTEMTIME systemTime(const Time& t)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(t.year);
    st.wMonth = static_cast<uint16_t>(t.month);
    st.wDay = static_cast<uint16_t>(t.day);
    st.wHour = static_cast<uint16_t>(t.hour);
    st.wMinute = static_cast<uint16_t>(t.minute);
    st.wSecond = static_cast<uint16_t>(t.second);
    st.wMilliseconds = static_cast<uint16_t>(t.millisecond);
    return st;
}

void setClock(const Time& utc)
{
    // The value is stored before the hook is installed, so the first read through fixedNow already
    // sees the set time.
    g_clock.store(nostrel::stores::ticksOf(systemTime(utc)).value);
    nostrel::stores::setUtcNow(fixedNow);
}

void advanceClock(int64_t ticks)
{
    // A negative count wraps in the cast and still moves the clock back: advanceClock(-10) adds
    // 2^64 - 10, which is 10 less modulo 2^64.
    g_clock.fetch_add(static_cast<uint64_t>(ticks));
}

void restoreClock()
{
    // Clears the hook that setClock installed.
    nostrel::stores::setUtcNow(nullptr);
}

DataBlob blob(const Bytes& bytes)
{
    // The blob only borrows the bytes, so it must not outlive them.
    return DataBlob{static_cast<int32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    // Truncating means a rewrite replaces the whole content, which the watcher tests rely on when
    // they change a file in place.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads to end of stream; a file that cannot be opened gives empty bytes.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

StoreTest::StoreTest()
{
    std::random_device rd;
    // The process id plus a random number keeps folders of parallel test processes and successive
    // tests apart.
    folder = fs::temp_directory_path() / ("qax-stores-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(folder);
}

StoreTest::~StoreTest()
{
    restoreClock();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder, ec);
}

std::string StoreTest::issuerOf(const Bytes& certificate)
{
    const DataBlob in = blob(certificate);
    FnxCertificate* cert = nullptr;
    // A decode that succeeds returns 1 here, not 0.
    EXPECT_EQ(s->ops->DecodeCertificate(s, &in, &cert), 1);
    char text[SFNX_NAME_TEXT_SIZE] = {};
    if (cert) {
        EXPECT_EQ(s->ops->GetCertificateIssuerAndSerial(s, cert, text, nullptr, nullptr), 1);
        cert->ops->Release(cert);
    }
    // Empty when decoding failed, since the buffer starts zeroed.
    return text;
}

std::string StoreTest::subjectOf(const Bytes& certificate)
{
    const DataBlob in = blob(certificate);
    FnxCertificate* cert = nullptr;
    EXPECT_EQ(s->ops->DecodeCertificate(s, &in, &cert), 1);
    char text[SFNX_NAME_TEXT_SIZE] = {};
    if (cert) {
        EXPECT_EQ(s->ops->GetCertificateSubjectInfo(s,
                                                    cert,
                                                    text,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr),
                  1);
        cert->ops->Release(cert);
    }
    return text;
}

} // namespace store_test
