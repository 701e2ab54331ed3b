// The factory: process-wide objects, their order of release, per-request objects, the generic list.
#include "client/core/Core.h"

#include "client/core/Error.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// The test looks at which creators this program links, the way Core itself does.
namespace qax::factory {
// Each weak declaration has a null address when nothing in the program defines that creator, so
// the test can tell linked implementations from absent ones without a link error.
__attribute__((weak)) IMailSendPtr NewMailSend();
__attribute__((weak)) IMailReceivePtr NewMailReceive();
__attribute__((weak)) IZipArchivePtr NewZipArchive();
__attribute__((weak)) IBackupPtr NewBackup();
__attribute__((weak)) INamedValuesPtr NewNamedValues();
__attribute__((weak)) IMailServerAssistantPtr NewMailServerAssistant();
__attribute__((weak)) ICryptoManagerPtr NewCryptoManager();
__attribute__((weak)) IUpdaterPtr NewUpdater();
} // namespace qax::factory

using namespace qax;

namespace {

// The log is a function-local static, so it exists before any Tracked destructor runs and is
// shared by every fake; SetUp empties it before each test.
std::vector<std::string>& released()
{
    static std::vector<std::string> log;
    return log;
}

// Appends its name to released() when destroyed, so tests can read the order in which the fakes
// were actually freed.
struct Tracked
{
    explicit Tracked(std::string name)
        : m_name(std::move(name))
    {}

    // Runs only when the last shared_ptr to the fake goes, so an entry means the object was freed,
    // not just that Core dropped its own reference.
    ~Tracked() { released().push_back(m_name); }

    std::string m_name;
};

// Every lookup fails and no warning is given; only the "assistant" entry it leaves on destruction
// matters here.
class FakeAssistant final : public IMailServerAssistant, Tracked
{
public:
    FakeAssistant()
        : Tracked("assistant")
    {}

    bool IsKnown(const QString&) override { return false; }

    QString GetWarning(const QString&) override { return {}; }

    bool GetPOP(const QString&, TMailServer&) override { return false; }

    bool GetSMTP(const QString&, TMailServer&) override { return false; }
};

// GetParam hands back the caller's default, so anything reading parameters through this fake sees
// defaults only.
class FakeConfiguration final : public IConfiguration, Tracked
{
public:
    FakeConfiguration()
        : Tracked("configuration")
    {}

    QString GetParam(const QString&, const QString& Default) override { return Default; }

    QString GetSetting(const QString&) override { return {}; }

    void SetSetting(const QString&, const QString&) override {}
};

// An inert updater whose one observable effect is the "updater" entry it logs on destruction.
class FakeUpdater final : public IUpdater, Tracked
{
public:
    FakeUpdater()
        : Tracked("updater")
    {}

    bool IsUpdateDownloaded() override { return false; }

    void InstallUpdate() override {}

    bool CheckForUpdate() override { return false; }

    void ReadUpdateInfo(TUpdateInfo&) override {}

    void DownloadUpdate() override {}

    void Terminate() override {}

    bool IsBusy() override { return false; }

    void SetOnDownload(const TProgressEvent&) override {}
};

// Every operation is a no-op or a failure; the fixture's creator counts how often one is made and
// can throw instead of making it.
class FakeCrypto final : public ICryptoManager, Tracked
{
public:
    FakeCrypto()
        : Tracked("crypto")
    {}

    QString GetLastError() override { return {}; }

    int32_t GetLastErrorCode() override { return 0; }

    QString GetErrorDescription(int32_t) override { return {}; }

    bool ReadPrivateKey(const QString&) override { return false; }

    bool ReadPrivateKey(TCertOwnerInfo&, const QString&) override { return false; }

    bool ReadPrivateKey(const TKeyMedia&, TCertOwnerInfo&) override { return false; }

    bool GetPrivateKeyMedia(TKeyMedia&, const QString&) override { return false; }

    void Encrypt(const QString&, const IStreamPtr&, IStreamPtr&) override {}

    void Encrypt(const IStreamPtr&, const IStreamPtr&, IStreamPtr&) override {}

    void Decrypt(const IStreamPtr&, const IStreamPtr&, IStreamPtr&) override {}

    void Decrypt(const IStreamPtr&, TProtectDataInfo&, const IStreamPtr&, IStreamPtr&) override {}

    void Sign(const IStreamPtr&, IStreamPtr&) override {}

    void Verify(const IStreamPtr&, IStreamPtr&, IStreamPtr&) override {}

    void Verify(const IStreamPtr&, TProtectDataInfo&, IStreamPtr&, IStreamPtr&) override {}

    void Verify(const IStreamPtr&, IStreamPtr&) override {}

    void Verify(const IStreamPtr&, TProtectDataInfo&, IStreamPtr&) override {}

    void ShowCertificates() override {}

    void ShowCRLs() override {}

    void ShowSettings() override {}

    void SelectGatewayCert(QString&, QString&) override {}

    bool GetGatewayCertInfo(const QString&, TCertOwnerInfo&) override { return false; }

    void FindGatewayCert(const QString&, IStreamPtr&) override {}

    bool ExportSettings(const QString&) override { return false; }

    bool ImportSettings(const QString&) override { return false; }
};

// Installs fake creators for the four process-wide objects, each Tracked, so tests can watch when
// they are created and when they are freed.
class CoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Releasing before clearing the log keeps destructions left over from an earlier test out
        // of this test's record.
        Core::ReleaseSingletons();
        released().clear();
        Core::Creators().NewMailServerAssistant = [] { return std::make_shared<FakeAssistant>(); };
        Core::Creators().NewConfiguration = [] { return std::make_shared<FakeConfiguration>(); };
        Core::Creators().NewUpdater = [] { return std::make_shared<FakeUpdater>(); };
        // Each call is counted even when it throws, and it throws while m_cryptoFailures is above
        // zero; with m_cryptoFailures = 2 the first two calls throw and the third returns a
        // FakeCrypto, leaving m_cryptoCreations at 3.
        Core::Creators().NewCryptoManager = [this] {
            ++m_cryptoCreations;
            if (m_cryptoFailures > 0) {
                --m_cryptoFailures;
                throw Error(QStringLiteral("Can not load crypto library."));
            }
            return std::make_shared<FakeCrypto>();
        };
    }

    void TearDown() override
    {
        // After the release, a default-constructed CoreCreators replaces the fakes so later tests
        // do not inherit them.
        Core::ReleaseSingletons();
        Core::Creators() = CoreCreators{};
    }

    int m_cryptoCreations = 0;
    int m_cryptoFailures = 0;
};

// One shared instance per getter, one creation per holder, and a release order that does not
// follow the order of requests.
TEST_F(CoreTest, SingletonsAreSharedAndReleasedInOrder)
{
    // Requested in another order than they are released.
    IUpdaterPtr updater = Core::Updater();
    EXPECT_EQ(Core::Configuration().get(), Core::Configuration().get());
    EXPECT_EQ(Core::CryptoManager().get(), Core::CryptoManager().get());
    EXPECT_EQ(Core::MailServerAssistant().get(), Core::MailServerAssistant().get());
    EXPECT_EQ(Core::Updater().get(), updater.get());
    EXPECT_EQ(m_cryptoCreations, 1);

    // The test's own reference has to go first; otherwise the updater would outlive
    // ReleaseSingletons and its entry would not be in the log yet.
    updater.reset();
    Core::ReleaseSingletons();
    // The updater was requested first yet is freed last; the other three are freed as assistant,
    // crypto, configuration.
    EXPECT_EQ(released(), (std::vector<std::string>{"assistant", "crypto", "configuration", "updater"}));

    // Released holders start afresh.
    Core::CryptoManager();
    EXPECT_EQ(m_cryptoCreations, 2);
}

TEST_F(CoreTest, FailedCreationKeepsNothingAndIsRetried)
{
    // Neither failing call keeps an object, so the third call runs the creator again and succeeds,
    // and the fourth reuses that object.
    m_cryptoFailures = 2;
    EXPECT_THROW(Core::CryptoManager(), Error);
    EXPECT_THROW(Core::CryptoManager(), Error);
    ICryptoManagerPtr crypto = Core::CryptoManager();
    EXPECT_EQ(Core::CryptoManager().get(), crypto.get());
    EXPECT_EQ(m_cryptoCreations, 3);
}

// The assistant and updater are never requested here, so the log gets no entries for them.
TEST_F(CoreTest, ReleaseSkipsWhatWasNeverRequestedAndSparesOtherReferences)
{
    Core::Configuration();
    ICryptoManagerPtr held = Core::CryptoManager();
    Core::ReleaseSingletons();
    // Crypto is missing because held still refers to it: Core dropped its reference without the
    // object being freed.
    EXPECT_EQ(released(), std::vector<std::string>{"configuration"});
    EXPECT_EQ(m_cryptoCreations, 1);
    held.reset();
    // The fake is freed only once the last outside reference is reset.
    EXPECT_EQ(released(), (std::vector<std::string>{"configuration", "crypto"}));
}

TEST_F(CoreTest, UnlinkedImplementationsRaiseANamedError)
{
    // Removes the fixture's fakes, so whether each call below can succeed depends on whether its
    // factory function is linked.
    Core::Creators() = CoreCreators{};

    struct Case
    {
        const char* name;
        bool linked;
        std::function<void()> create;
    };

    // linked comes from the weak symbol's address, so the same table works in builds with and
    // without each implementation.
    const Case cases[] = {
        {"IMailSend", &factory::NewMailSend != nullptr, [] { Core::NewMailSend(); }},
        {"IMailReceive", &factory::NewMailReceive != nullptr, [] { Core::NewMailReceive(); }},
        {"IZipArchive", &factory::NewZipArchive != nullptr, [] { Core::NewZipArchive(); }},
        {"IBackup", &factory::NewBackup != nullptr, [] { Core::NewBackup(); }},
        {"INamedValues", &factory::NewNamedValues != nullptr, [] { Core::NewNamedValues(); }},
        {"IMailServerAssistant", &factory::NewMailServerAssistant != nullptr, [] { Core::MailServerAssistant(); }},
        {"ICryptoManager", &factory::NewCryptoManager != nullptr, [] { Core::CryptoManager(); }},
        {"IUpdater", &factory::NewUpdater != nullptr, [] { Core::Updater(); }},
    };
    for (const Case& c : cases) {
        if (c.linked) {
            continue; // the real one is part of this program now
        }
        // Labels any failure with the name of the interface being checked.
        SCOPED_TRACE(c.name);
        try {
            c.create();
            ADD_FAILURE() << "no exception";
        } catch (const NotLinkedError& e) {
            // The message must name the missing interface, e.g. "ICryptoManager" when
            // NewCryptoManager is not linked.
            EXPECT_TRUE(e.message().contains(QLatin1String(c.name)));
        }
    }
}

// Streams are per request: two calls give two objects, and writing to one leaves the other empty.
TEST_F(CoreTest, PerRequestObjectsAreNewEachTime)
{
    IStreamPtr a = Core::NewStream();
    IStreamPtr b = Core::NewStream();
    a->Write("x", 1);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(b->GetSize(), 0);

    int made = 0;
    // Returning nullptr is enough here; two calls give made == 2, showing the creator runs on
    // every request with nothing cached.
    Core::Creators().NewNamedValues = [&made]() -> INamedValuesPtr {
        ++made;
        return nullptr;
    };
    Core::NewNamedValues();
    Core::NewNamedValues();
    EXPECT_EQ(made, 2);
}

// The generic list, shown with streams as items: adds, inserts, lookups, the calls that throw,
// enumeration and ownership.
TEST(InterfacedList, OperationsAndTheirErrors)
{
    using Item = IStreamPtr;
    auto list = Core::NewList<Item>();
    Item a = Core::NewStream();
    Item b = Core::NewStream();
    Item c = Core::NewStream();
    EXPECT_EQ(list->Add(a), 0);
    EXPECT_EQ(list->Add(b), 1);
    list->Insert(2, c); // Count appends
    list->Insert(0, c);
    // The contents are now c, a, b, c.
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(list->IndexOf(c), 0); // first equal item, by reference
    EXPECT_EQ(list->IndexOf(Core::NewStream()), -1);
    EXPECT_EQ(list->GetItem(1), a);
    // Reads out of range return nullptr instead of throwing, unlike Delete, Insert and SetItem
    // below.
    EXPECT_EQ(list->GetItem(4), nullptr);
    EXPECT_EQ(list->GetItem(-1), nullptr);

    EXPECT_THROW(list->Delete(4), std::out_of_range);
    EXPECT_THROW(list->Delete(-1), std::out_of_range);
    EXPECT_THROW(list->Insert(5, a), std::out_of_range);
    EXPECT_THROW(list->SetItem(4, a), std::out_of_range);
    // A missing item gives Error with this exact message, not std::out_of_range.
    try {
        list->Remove(Core::NewStream());
        ADD_FAILURE() << "no exception";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Can not delete. Item not found in list."));
    }

    list->Remove(c); // the first c only
    EXPECT_EQ(list->Count(), 3);
    // Removing the first c leaves a, b, c, so the remaining c is at index 2.
    EXPECT_EQ(list->IndexOf(c), 2);
    // SetItem gives b, b, c and the delete leaves b, c, which the enumerator must yield in that
    // order.
    list->SetItem(0, b);
    list->Delete(1);

    std::vector<Item> seen;
    auto e = list->GetEnumerator();
    while (e->MoveNext()) {
        seen.push_back(e->GetCurrent());
    }
    EXPECT_EQ(seen, (std::vector<Item>{b, c}));

    // watch tracks b without keeping it alive, so its expiry after Clear shows the list gave up
    // its reference.
    std::weak_ptr<IStream> watch = b;
    // The test's own reference, the copies in seen and the enumerator's are all dropped, so only
    // the list still holds b.
    b.reset();
    seen.clear();
    e.reset(); // the enumerator walks a snapshot of its own
    list->Clear();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(watch.expired()); // the list held the last reference
}

} // namespace
