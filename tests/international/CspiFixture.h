/*
 * Shared helpers for the adapter tests: hex conversion for the known-answer vectors, and a fixture
 * whose SetUp initialises the adapter and then seeds it with null inputs, aborting the test if
 * either step fails. The accessors reach the operation tables through the adapter's object and
 * through its parameter object. curve() fetches a standard ECDSA set by index and records a
 * non-fatal failure if the index is refused.
 */
#pragma once

// An initialised and seeded international adapter over the libraries in the test program's folder.

#include "provider/core/algorithms/Cspi.h"
#include "provider/core/algorithms/CspiParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cspitest {

inline std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    // Reads two digits per step, so an odd final digit is dropped: "0a1" gives the single byte
    // 0x0a.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string toHex(const uint8_t* data, std::size_t length)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

class CspiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ops().Initialize(self()), CSPI_OK);
        ASSERT_EQ(ops().SeedRandom(self(), nullptr, nullptr, nullptr), CSPI_OK);
    }

    CSPIObject* self() { return adapter.object(); }

    const CSPIOperations& ops() { return *adapter.object()->ops; }

    CSPIParametersObject* parameters() { return adapter.parameters().object(); }

    const CSPIParametersOperations& pops() { return *parameters()->ops; }

    CSPIECDSAParameters curve(uint32_t index)
    {
        CSPIECDSAParameters params{};
        EXPECT_EQ(pops().GetECDSAStandard(parameters(), index, &params, nullptr), 1);
        return params;
    }

    nostrel::CSPI adapter;
};

} // namespace cspitest
