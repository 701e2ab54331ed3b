// Screens over the real crypto manager and the provider beside the test, with a certificate store made by the
// test-PKI builder: the authority's certificate and revocation list and every subject's certificates.
#pragma once

#include "client/core/Core.h"
#include "client/core/data/DataVerify.h"
#include "tests/provider/SettingsWriter.h"
#include "tests/screens/ScreenDriver.h"
#include "tests/support/TestPkiBuilder.h"

#include <QDir>

namespace qax::screens {

inline QByteArray ToQBytes(const test_pki::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

class ProviderScreenTest : public ScreenTest
{
protected:
    // Called from a SetUp: the store holds what Pki made, and the machine's settings name it.
    void UseProviderWithStore(const test_pki::Pki& Pki)
    {
        Core::Creators().NewCryptoManager = {};
        VerifyData();
        const QString store = root + QStringLiteral("certificates/");
        QDir().mkpath(store);
        WriteFile(store + QStringLiteral("ca.cer"), ToQBytes(Pki.caCertificate));
        WriteFile(store + QStringLiteral("ca.crl"), ToQBytes(Pki.crl));
        for (const test_pki::Subject& subject : Pki.subjects) {
            const QString id = QString::fromStdString(subject.plan.id);
            WriteFile(store + id + QStringLiteral(".cer"), ToQBytes(subject.certificate));
            if (!subject.agreementCertificate.empty()) {
                WriteFile(store + id + QStringLiteral("-agreement.cer"), ToQBytes(subject.agreementCertificate));
            }
        }
        ASSERT_TRUE(qaxtest::writeMachineSettings(store.toStdString()));
    }

    void TearDown() override
    {
        Core::ReleaseSingletons();
        ScreenTest::TearDown();
    }
};

} // namespace qax::screens
