#pragma once

// What the store tests share: the facade over the model linked into the test, a facade that counts decodes,
// a scratch folder per test, a fixed clock, and small conversions.

#include "outside/fennix/Library.h"
#include "provider/core/stores/StoreSupport.h"
#include "provider/formats/SFennix.h"
#include "tests/support/TestPkiStores.h"

#include "nostrel/FSCRLs.h"
#include "nostrel/FSCertificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace store_test {

namespace fs = std::filesystem;

// A facade that forwards every operation to a real one and counts the decodes of certificates, bundles and CRLs.
struct CountingFacade : SFennixObject
{
    explicit CountingFacade(SFennixObject* real);
    SFennixObject* real;
    SFennixOperations table{};
    std::atomic<int> certificateDecodes{0};
    std::atomic<int> crlDecodes{0};
};

// The clock of the stores, fixed by a test.
void setClock(const Time& utc);
void advanceClock(int64_t ticks);
void restoreClock();

SYSTEMTIME systemTime(const Time& t);
DataBlob blob(const Bytes& bytes);
void writeFile(const fs::path& path, const Bytes& bytes);
Bytes readBytes(const fs::path& path);

class StoreTest : public ::testing::Test
{
protected:
    StoreTest();
    ~StoreTest() override;

    // Issuer text of an encoded certificate as the facade gives it.
    std::string issuerOf(const Bytes& certificate);
    std::string subjectOf(const Bytes& certificate);

    FnxInterface* model = fennix::Library::instance().interface();
    nostrel::SFennix facade{nullptr, nullptr, model};
    SFennixObject* s = &facade;
    fs::path folder;
};

} // namespace store_test
