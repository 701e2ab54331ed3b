// The certificate store's searches: the selection rule with and without a time, the key filter, owner codes,
// gateway certificates and exact issuer texts, as one table over one folder.
#include "StoreTestSupport.h"
#include "provider/core/stores/FSCertificates.h"

#include <functional>
#include <map>

using namespace store_test;

namespace {

// Pairs a label with the plan it was built from, so a handle found in the store can be named in
// failure messages and in the expected column of the search table.
struct Made
{
    std::string label;
    CertPlan plan;
};

// Builds a plan with only name, validity window and key usage set. The serial and key seed are
// filled in later by add, so two plans with the same name still give different certificates.
CertPlan plan(const std::u16string& cn, Time from, Time to, int usage = 0x01)
{
    CertPlan c;
    c.commonName = cn;
    c.notBefore = from;
    c.notAfter = to;
    c.keyUsage = usage;
    return c;
}

class CertificateSearch : public StoreTest
{
protected:
    // The clock is fixed at 2025-06-01, and this instant is "now" for every search that passes no
    // time. Each add writes one file before the store is opened, so the open reads all fourteen
    // certificates at once.
    void SetUp() override
    {
        setClock({2025, 6, 1, 0, 0, 0, 0});
        add("alpha-2012", plan(u"Alpha", {2012, 1, 1}, {2013, 12, 31}));
        add("alpha-2013", plan(u"Alpha", {2013, 6, 1}, {2014, 12, 31}, 0x10));
        add("expired", plan(u"Expired", {2010, 1, 1}, {2011, 1, 1}));
        add("future-2030", plan(u"Future", {2030, 1, 1}, {2040, 1, 1}));
        add("future-2031", plan(u"Future", {2031, 1, 1}, {2040, 1, 1}));
        add("late-start", plan(u"Late", {2020, 1, 1}, {2040, 1, 1}));
        add("late-future", plan(u"Late", {2029, 1, 1}, {2040, 1, 1}));
        add("equal-a", plan(u"Equal", {2020, 1, 1}, {2030, 1, 1}));
        add("equal-b", plan(u"Equal", {2020, 1, 1}, {2031, 1, 1}));
        // Both Mixed certificates share a subject but differ in key type and usage: the first has
        // key type 2 and usage 0x01, the second has usage 0x10. The Ex searches need that split to
        // pick one of them.
        CertPlan rsa = plan(u"Mixed", {2024, 1, 1}, {2034, 1, 1}, 0x01);
        rsa.keyType = 2;
        add("mixed-rsa", rsa);
        add("mixed-dstu-agree", plan(u"Mixed", {2023, 1, 1}, {2034, 1, 1}, 0x10));
        // The gateway and the plain copy share the code 22222222. The plain copy starts a year
        // later and lacks kGatewayUsage, so a plain code search and a gateway-only search give
        // different answers.
        CertPlan gateway = plan(u"Gateway", {2020, 1, 1}, {2034, 1, 1});
        gateway.edrpou = "22222222";
        gateway.extKeyUsages = {"1.3.6.1.5.5.7.3.4", kGatewayUsage};
        add("gateway", gateway);
        CertPlan plain = gateway;
        plain.commonName = u"Plain";
        plain.notBefore = {2021, 1, 1};
        plain.extKeyUsages = {"1.3.6.1.5.5.7.3.4"};
        add("same-code-no-gateway", plain);
        // A certification authority with both codes set, so the code searches can show that such
        // certificates are skipped even when the code matches.
        CertPlan ca = plan(u"Authority", {2022, 1, 1}, {2034, 1, 1}, 0x60);
        ca.ca = true;
        ca.edrpou = "33333333";
        ca.drfo = "3333333333";
        add("ca-with-code", ca);
        CertPlan person = plan(u"Person", {2022, 1, 1}, {2034, 1, 1});
        person.email = "person@example.test";
        person.drfo = "1234567890";
        person.nbu = "NBU-7";
        person.spfm = "SPFM-9";
        add("person", person);
        // The last argument 1 asks the store to set aside undecodable files. Every handle is then
        // looked up by rebuilding the same certificate, which relies on makeCertificate giving
        // identical bytes for an identical plan.
        ASSERT_EQ(store.ops->Open(&store, folder.string().c_str(), 0, 1), 0);
        for (const Made& m : made) {
            const Bytes der = makeCertificate(m.plan);
            const Bytes serial = serial20(m.plan.serial);
            StoreHandle h = nullptr;
            ASSERT_EQ(store.ops->FindByIssuerAndSerial(&store, issuerOf(der).c_str(), serial.data(), &h), 0);
            // Maps each store handle back to its label. The assertions on the lookups ensure every
            // written file became a node that can be found.
            labels[h] = m.label;
        }
    }

    void TearDown() override { store.ops->Close(&store); }

    // Serial {0x20, n} and key seed n use the 1-based position, so the fourteen certificates never
    // collide. For example, the second add, alpha-2013, gets serial {0x20, 0x02} and key seed 2.
    void add(const std::string& label, CertPlan c)
    {
        c.serial = {0x20, static_cast<uint8_t>(made.size() + 1)};
        c.keySeed = static_cast<uint8_t>(made.size() + 1);
        char prefix[8];
        // The zero-padded index ("00-", "01-", …) makes the file names sort in the order of the
        // add calls.
        std::snprintf(prefix, sizeof prefix, "%02zu-", made.size());
        writeFile(folder / (prefix + label + ".cer"), makeCertificate(c));
        made.push_back({label, c});
    }

    // Linear lookup by label. An unknown label throws std::runtime_error carrying that label,
    // which fails the test instead of silently using a default plan.
    const CertPlan& specOf(const std::string& label) const
    {
        for (const Made& m : made) {
            if (m.label == label) {
                return m.plan;
            }
        }
        throw std::runtime_error(label);
    }

    std::vector<Made> made;
    // Filled only in SetUp. Indexing it with a handle it does not hold inserts an empty label, so
    // a wrong handle shows up as a mismatch against the expected label.
    std::map<StoreHandle, std::string> labels;
    // The store under test is built over the facade s from StoreTest. TearDown closes it even when
    // the test body has already closed it.
    nostrel::FSCertificates store{s};
};

} // namespace

TEST_F(CertificateSearch, SelectionRuleAndFilters)
{
    FSCertificatesObject* st = &store;
    // Subjects and the issuer are read from rebuilt certificates rather than typed in, so the
    // search texts match the stored ones byte for byte.
    const std::string alpha = subjectOf(makeCertificate(specOf("alpha-2012")));
    const std::string future = subjectOf(makeCertificate(specOf("future-2030")));
    const std::string late = subjectOf(makeCertificate(specOf("late-start")));
    const std::string equal = subjectOf(makeCertificate(specOf("equal-a")));
    const std::string expired = subjectOf(makeCertificate(specOf("expired")));
    const std::string mixed = subjectOf(makeCertificate(specOf("mixed-rsa")));
    const std::string issuer = issuerOf(makeCertificate(specOf("alpha-2012")));
    // An upper-cased copy of the issuer, used to show that the issuer-and-serial lookup compares
    // the text exactly.
    std::string issuerUpper = issuer;
    for (char& c : issuerUpper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // alpha-2013 was added second, so its key seed is 2. Searching by this identifier alone should
    // single it out.
    const Bytes alphaKey = keyId(specOf("alpha-2013").keySeed);
    const Bytes alphaSerial = serial20(specOf("alpha-2012").serial);
    // At 2013-09-01 only the two Alpha certificates are within their validity. Every other
    // certificate either ended in 2011 or starts in 2020 or later, which is why the search with
    // neither subject nor key also gives alpha-2013.
    const SYSTEMTIME mid2013 = systemTime({2013, 9, 1});
    const SYSTEMTIME in2012 = systemTime({2012, 6, 1});
    const SYSTEMTIME in2015 = systemTime({2015, 6, 1});
    const SYSTEMTIME in2025 = systemTime({2025, 1, 1});

    using Search = std::function<int32_t(StoreHandle*)>;

    // One row of the table: a label for SCOPED_TRACE, a search that fills the handle it is given,
    // and the expected label.
    struct Case
    {
        const char* what;
        Search search;
        const char* expected; // nullptr: not found (5)
    };

    const Case cases[] = {
        {"subject at a time after the second started",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, alpha.c_str(), nullptr, h, &mid2013); },
         "alpha-2013"},
        {"subject at a time only the first covers",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, alpha.c_str(), nullptr, h, &in2012); },
         "alpha-2012"},
        {"subject at a time neither covers",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, alpha.c_str(), nullptr, h, &in2015); },
         nullptr},
        {"key identifier alone",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, nullptr, alphaKey.data(), h, &mid2013); },
         "alpha-2013"},
        {"without a time an expired certificate is found",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, expired.c_str(), nullptr, h, nullptr); },
         "expired"},
        {"without a time the first match stands even when it starts later than now",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, future.c_str(), nullptr, h, nullptr); },
         "future-2030"},
        {"without a time a later match that starts after now never replaces",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, late.c_str(), nullptr, h, nullptr); },
         "late-start"},
        {"without a time a newer started match replaces",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, alpha.c_str(), nullptr, h, nullptr); },
         "alpha-2013"},
        {"equal notBefore: the later node wins",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, equal.c_str(), nullptr, h, &in2025); },
         "equal-b"},
        {"neither subject nor key: the newest of all at the time",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyId(st, nullptr, nullptr, h, &mid2013); },
         "alpha-2013"},
        {"key type 2 never gives a DSTU 4145 certificate",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyIdEx(st, mixed.c_str(), nullptr, 2, 0, h, &in2025); },
         "mixed-rsa"},
        {"key type 1",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyIdEx(st, mixed.c_str(), nullptr, 1, 0, h, &in2025); },
         "mixed-dstu-agree"},
        {"usage mask 16 only with the key-agreement bit",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyIdEx(st, mixed.c_str(), nullptr, 0, 16, h, &in2025); },
         "mixed-dstu-agree"},
        {"usage mask 97 shares a bit with a signing key",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyIdEx(st, mixed.c_str(), nullptr, 0, 97, h, &in2025); },
         "mixed-rsa"},
        {"key type 2 and usage 16: none",
         [&](StoreHandle* h) { return st->ops->FindBySubjectOrKeyIdEx(st, mixed.c_str(), nullptr, 2, 16, h, &in2025); },
         nullptr},
        {"EDRPOU: the newest certificate of the code",
         [&](StoreHandle* h) { return st->ops->FindByEDRPOU(st, "22222222", 0, h, &in2025); },
         "same-code-no-gateway"},
        {"EDRPOU, gateway only: the one with the gateway usage",
         [&](StoreHandle* h) { return st->ops->FindByEDRPOU(st, "22222222", 1, h, &in2025); },
         "gateway"},
        {"EDRPOU, gateway only, extended with key type 2: none",
         [&](StoreHandle* h) { return st->ops->FindByEDRPOUEx(st, "22222222", 1, 2, 0, h, &in2025); },
         nullptr},
        {"EDRPOU of a certification authority: not a subscriber",
         [&](StoreHandle* h) { return st->ops->FindByEDRPOU(st, "33333333", 0, h, &in2025); },
         nullptr},
        {"DRFO", [&](StoreHandle* h) { return st->ops->FindByDRFO(st, "1234567890", 0, h, &in2025); }, "person"},
        {"DRFO of a certification authority",
         [&](StoreHandle* h) { return st->ops->FindByDRFOEx(st, "3333333333", 0, 0, 0, h, &in2025); },
         nullptr},
        {"e-mail",
         [&](StoreHandle* h) { return st->ops->FindByEMail(st, "person@example.test", h, nullptr); },
         "person"},
        {"e-mail with usage 16",
         [&](StoreHandle* h) { return st->ops->FindByEMailEx(st, "person@example.test", 0, 16, h, nullptr); },
         nullptr},
        {"NBU identifier", [&](StoreHandle* h) { return st->ops->FindByNBUId(st, "NBU-7", h, &in2025); }, "person"},
        {"SPFM code",
         [&](StoreHandle* h) { return st->ops->FindBySPFMCodeEx(st, "SPFM-9", 1, 1, h, &in2025); },
         "person"},
        {"issuer and common name",
         [&](StoreHandle* h) { return st->ops->FindBySubjectAndIssuer(st, issuer.c_str(), "Alpha", h, &in2012); },
         "alpha-2012"},
        {"issuer and common name, extended with usage 16",
         [&](StoreHandle* h) {
             // Usage 16 is 0x10, and only alpha-2013 has that bit; at mid-2013 it is also within
             // its validity.
             return st->ops->FindBySubjectAndIssuerEx(st, issuer.c_str(), "Alpha", 0, 16, h, &mid2013);
         },
         "alpha-2013"},
        {"issuer and serial",
         [&](StoreHandle* h) { return st->ops->FindByIssuerAndSerial(st, issuer.c_str(), alphaSerial.data(), h); },
         "alpha-2012"},
        {"issuer differing in case only",
         [&](StoreHandle* h) { return st->ops->FindByIssuerAndSerial(st, issuerUpper.c_str(), alphaSerial.data(), h); },
         nullptr},
        {"serial value: the last four serial bytes, read as a little-endian word",
         [&](StoreHandle* h) { return st->ops->FindBySerialValue(st, 0x02200000, h); },
         "alpha-2013"},
    };
    // Every row starts from the same sentinel handle, so a not-found search can be checked for
    // leaving the caller's handle untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreHandle h = reinterpret_cast<StoreHandle>(uintptr_t{0xBAD});
        const int32_t rc = c.search(&h);
        if (c.expected == nullptr) {
            // A miss must return FSTORE_NOT_FOUND and must not write the out-parameter.
            EXPECT_EQ(rc, FSTORE_NOT_FOUND);
            EXPECT_EQ(h, reinterpret_cast<StoreHandle>(uintptr_t{0xBAD}));
        } else {
            EXPECT_EQ(rc, 0);
            // For 97 = 0x61 the worked check is: 0x61 & 0x01 is nonzero but 0x61 & 0x10 is zero.
            // So only mixed-rsa qualifies, which matches the expected label of that row.
            EXPECT_EQ(labels[h], c.expected);
        }
    }
    // After Close, searches report FSTORE_NOT_OPEN instead of using the nodes read before.
    // TearDown then closes the store a second time.
    store.ops->Close(&store);
    StoreHandle h = nullptr;
    EXPECT_EQ(st->ops->FindByEMail(st, "person@example.test", &h, nullptr), FSTORE_NOT_OPEN);
    EXPECT_EQ(st->ops->FindByIssuerAndSerial(st, issuer.c_str(), alphaSerial.data(), &h), FSTORE_NOT_OPEN);
}
