#pragma once

// A facade over the model linked into the test, with the OpenSSL-backed international adapter.

#include "TestAdapters.h"
#include "TestCertificates.h"
#include "outside/fennix/Library.h"
#include "provider/formats/SFennix.h"

#include <gtest/gtest.h>

#include <string>

namespace formats_test {

class FacadeTest : public ::testing::Test
{
protected:
    FacadeTest() { model->ops->SetCSPI(model, opensslCspi()); }

    ~FacadeTest() override { model->ops->SetCSPI(model, nullptr); }

    // A decoded certificate released at the end of the test.
    FnxCertificate* decode(const Bytes& der)
    {
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCertificate* cert = nullptr;
        EXPECT_EQ(s->ops->DecodeCertificate(s, &in, &cert), 1);
        if (cert) {
            held.push_back(cert);
        }
        return cert;
    }

    void TearDown() override
    {
        for (FnxCertificate* c : held) {
            c->ops->Release(c);
        }
    }

    FnxInterface* model = fennix::Library::instance().interface();
    nostrel::SFennix facade{nullptr, opensslCspi(), model};
    SFennixObject* s = &facade;
    std::vector<FnxCertificate*> held;
};

// Code page 1251 text from UTF-8, for comparing the facade's narrow outputs.
std::string cp1251(const std::string& utf8);

} // namespace formats_test
