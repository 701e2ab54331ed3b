// Watching a store folder: a changed file alone is read again, a removed one drops out, and closing or stopping
// a store while its watcher rereads leaves it closed, empty and without a thread. The tests wait for what the
// watcher does; they do not time it.
#include "StoreTestSupport.h"
#include "provider/core/stores/FSCRLs.h"
#include "provider/core/stores/FSCertificates.h"

#include <chrono>
#include <thread>

using namespace store_test;

namespace {

// Polls until done() holds; false after a generous limit, so a broken watcher fails instead of hanging.
template <typename Done> bool waitFor(Done&& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

Bytes certificate(uint8_t serial)
{
    CertPlan plan;
    plan.serial = {0x30, serial};
    plan.keySeed = serial;
    return makeCertificate(plan);
}

class FolderWatch : public StoreTest
{
protected:
    bool holds(FSCertificatesObject* store, uint8_t serial)
    {
        const Bytes s20 = serial20({0x30, serial});
        StoreHandle h = nullptr;
        return store->ops->FindByIssuerAndSerial(store, issuer.c_str(), s20.data(), &h) == 0;
    }

    std::string issuer = issuerOf(certificate(1));
};

} // namespace

TEST_F(FolderWatch, OnlyTheChangedFileIsReadAgainAndARemovedOneDropsOut)
{
    for (uint8_t i = 1; i <= 5; ++i) {
        writeFile(folder / ("c" + std::to_string(i) + ".cer"), certificate(i));
    }
    CountingFacade counting(s);
    nostrel::FSCertificates store(&counting);
    ASSERT_EQ(store.ops->Open(&store, folder.string().c_str(), 1, 1), 0);
    EXPECT_TRUE(store.watcherRunning());
    EXPECT_EQ(counting.certificateDecodes.load(), 5);

    writeFile(folder / "c3.cer", certificate(33));
    ASSERT_TRUE(waitFor([&] { return holds(&store, 33); }));
    EXPECT_FALSE(holds(&store, 3));
    EXPECT_EQ(counting.certificateDecodes.load(), 6);
    int32_t n = 0;
    store.ops->Count(&store, &n, 0, 0, 0);
    EXPECT_EQ(n, 5);

    fs::remove(folder / "c4.cer");
    ASSERT_TRUE(waitFor([&] { return !holds(&store, 4); }));
    EXPECT_EQ(counting.certificateDecodes.load(), 6);
    store.ops->Count(&store, &n, 0, 0, 0);
    EXPECT_EQ(n, 4);

    store.ops->StopWatching(&store);
    EXPECT_FALSE(store.watcherRunning());
    EXPECT_EQ(store.ops->IsOpen(&store), 1);
    store.ops->Close(&store);
}

TEST_F(FolderWatch, CrlStoreRereadsAChangedCrl)
{
    CrlPlan plan;
    plan.number = {0x01};
    writeFile(folder / "ca.crl", makeCrl(plan));
    CountingFacade counting(s);
    nostrel::FSCRLs store(&counting);
    ASSERT_EQ(store.ops->Open(&store, folder.string().c_str(), 1, 1), 0);
    plan.number = {0x02};
    writeFile(folder / "ca.crl", makeCrl(plan));
    const Bytes number = serial20({0x02});
    ASSERT_TRUE(waitFor([&] {
        StoreHandle h = nullptr;
        return store.ops->FindByIssuerAndNumber(&store, issuer.c_str(), number.data(), &h) == 0;
    }));
    int32_t n = 0;
    store.ops->Count(&store, &n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(counting.crlDecodes.load(), 2);
    store.ops->Close(&store);
    EXPECT_FALSE(store.watcherRunning());
}

TEST_F(FolderWatch, ClosingAndStoppingWhileRereadsRunLeavesTheStoreClosed)
{
    for (uint8_t i = 1; i <= 20; ++i) {
        writeFile(folder / ("c" + std::to_string(i) + ".cer"), certificate(i));
    }
    std::atomic<bool> done{false};
    // Keeps the folder changing, so that rereads start all the time.
    std::thread churn([&] {
        uint8_t i = 0;
        while (!done.load()) {
            writeFile(folder / "churn.cer", certificate(static_cast<uint8_t>(100 + (i++ % 50))));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    nostrel::FSCertificates certificates(s);
    nostrel::FSCRLs crls(s);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ASSERT_LE(certificates.ops->Open(&certificates, folder.string().c_str(), 1, 0), 1);
        ASSERT_EQ(crls.ops->Open(&crls, folder.string().c_str(), 1, 0), 0);
        // Let a reread begin, then end the stores from this thread while it may run.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 520 : 80));
        if (round % 3 == 0) {
            certificates.ops->StopWatching(&certificates);
            crls.ops->StopWatching(&crls);
        }
        certificates.ops->Close(&certificates);
        crls.ops->Close(&crls);
        EXPECT_EQ(certificates.ops->IsOpen(&certificates), 0);
        EXPECT_FALSE(certificates.watcherRunning());
        EXPECT_FALSE(crls.watcherRunning());
        int32_t n = 0;
        EXPECT_EQ(certificates.ops->Count(&certificates, &n, 0, 0, 0), FSTORE_NOT_OPEN);
        EXPECT_EQ(crls.ops->Count(&crls, &n), FSTORE_NOT_OPEN);
    }
    done = true;
    churn.join();
    // Nothing comes back after the last close.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(certificates.ops->IsOpen(&certificates), 0);
    EXPECT_EQ(crls.ops->IsOpen(&crls), 0);
}

TEST_F(FolderWatch, AnUndecodableFileIsSetAsideAndWatchingGoesOn)
{
    writeFile(folder / "c1.cer", certificate(1));
    nostrel::FSCertificates store(s);
    ASSERT_EQ(store.ops->Open(&store, folder.string().c_str(), 1, 1), 0);
    // Opening another folder while open and watching watches the new one.
    const fs::path second = folder / "second";
    fs::create_directories(second);
    ASSERT_EQ(store.ops->Open(&store, second.string().c_str(), 1, 1), 0);
    EXPECT_TRUE(store.watcherRunning());
    ASSERT_EQ(store.ops->Open(&store, folder.string().c_str(), 1, 1), 0);
    EXPECT_TRUE(store.watcherRunning());

    // The reread that meets the bad file sets it aside; the files that follow are still read as they come.
    writeFile(folder / "junk.cer", Bytes{0x30, 0x01, 0x00});
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder / ".undecodable" / "junk.cer"); }));
    for (uint8_t serial = 2; serial <= 4; ++serial) {
        writeFile(folder / ("c" + std::to_string(serial) + ".cer"), certificate(serial));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(waitFor([&] { return holds(&store, 2) && holds(&store, 3) && holds(&store, 4); }));
    EXPECT_TRUE(store.watcherRunning());
    store.ops->Close(&store);
    EXPECT_FALSE(store.watcherRunning());
}

TEST_F(FolderWatch, TheCrlStoreGoesOnWatchingAfterAnUndecodableFile)
{
    nostrel::FSCRLs store(s);
    ASSERT_EQ(store.ops->Open(&store, folder.string().c_str(), 1, 1), 0);
    writeFile(folder / "junk.crl", Bytes{0x30, 0x01, 0x00});
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder / ".undecodable" / "junk.crl"); }));
    CrlPlan plan;
    plan.number = {0x07};
    writeFile(folder / "ca.crl", makeCrl(plan));
    EXPECT_TRUE(waitFor([&] {
        int32_t n = 0;
        return store.ops->Count(&store, &n) == 0 && n == 1;
    }));
    EXPECT_TRUE(store.watcherRunning());
    store.ops->Close(&store);
}
