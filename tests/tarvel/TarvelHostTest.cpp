// A host without Qt of its own: loads libTarvel.so by absolute path and drives it through the C tables, with the
// real formats facade in the context.
#include "outside/fennix/Library.h"
#include "provider/formats/SFennix.h"
#include "tests/formats/TestCertificates.h"

#include "tarvel/Tarvel.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// These functions are compiled from a C file, so comparing their results with sizeof and offsetof
// here shows the C and C++ compilers lay out the boundary types the same way.
extern "C" size_t tarvelContextSizeInC(void);
extern "C" size_t tarvelIssuerOffsetInC(void);
extern "C" size_t tarvelOperationsInC(void);

namespace {

// /proc/self/exe resolves to the running test binary, and the library is looked for in the same
// folder.
std::filesystem::path binFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The library, loaded once by its absolute path.
struct Library
{
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency makes the load fail
    // here and not at a later call. RTLD_LOCAL keeps the library's symbols out of the global
    // lookup. The three exports are looked up only after a successful load; otherwise they stay
    // null and SetUp reports dlerror.
    Library()
    {
        const std::string path = (binFolder() / "libTarvel.so").string();
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            getTarvel = reinterpret_cast<TarvelGetInterfaceFn>(dlsym(handle, "TarvelGetInterface"));
            getPEMGUI = reinterpret_cast<PEMGUIGetInterfaceFn>(dlsym(handle, "PEMGUIGetInterface"));
            getDGUI = reinterpret_cast<DGUIGetInterfaceFn>(dlsym(handle, "DGUIGetInterface"));
        }
    }

    // A function-local static, so the library is opened once, on first use, and stays loaded for
    // the whole process.
    static Library& instance()
    {
        static Library l;
        return l;
    }

    void* handle = nullptr;
    TarvelGetInterfaceFn getTarvel = nullptr;
    PEMGUIGetInterfaceFn getPEMGUI = nullptr;
    DGUIGetInterfaceFn getDGUI = nullptr;
};

// A facade that forwards the memory operations to the real one and counts the blocks still out.
struct CountingFacade
{
    // object must remain the first member. The forwarding functions cast the SFennixObject pointer
    // they receive back to the whole CountingFacade, which only works while object sits at offset
    // 0.
    SFennixObject object{};
    SFennixOperations ops{};
    SFennixObject* real = nullptr;
    int live = 0;
    int frees = 0;

    explicit CountingFacade(SFennixObject* facade)
        : real(facade)
    {
        // Copies the real table so every other operation still goes to the real facade unchanged.
        // Only the two memory slots are replaced, with captureless lambdas that convert to plain
        // function pointers.
        ops = *facade->ops;
        ops.AllocateMemory = [](SFennixObject* self, int32_t size) -> void* {
            auto* c = reinterpret_cast<CountingFacade*>(self);
            void* p = c->real->ops->AllocateMemory(c->real, size);
            if (p != nullptr) {
                ++c->live;
            }
            return p;
        };
        // Only non-null frees are counted. A null free is still passed to the real facade but
        // changes neither live nor frees.
        ops.FreeMemory = [](SFennixObject* self, void* p) {
            auto* c = reinterpret_cast<CountingFacade*>(self);
            if (p != nullptr) {
                --c->live;
                ++c->frees;
            }
            c->real->ops->FreeMemory(c->real, p);
        };
        object.ops = &ops;
    }
};

// AddRef returns the new count, and the Release right after undoes it. So n - 1 is the count
// before the call: an AddRef result of 3 means 2 references were held.
int32_t references(FnxCertificate* c)
{
    const int32_t n = c->ops->AddRef(c);
    c->ops->Release(c);
    return n - 1;
}

class TarvelHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before its body runs, so no test calls through a
        // missing export.
        ASSERT_NE(lib.handle, nullptr) << dlerror();
        ASSERT_NE(lib.getTarvel, nullptr);
        ASSERT_NE(lib.getPEMGUI, nullptr);
        ASSERT_NE(lib.getDGUI, nullptr);
        ctx.fennix = &facade;
    }

    // The caller owns the returned reference and must release it. A failed decode is reported and
    // returns nullptr.
    FnxCertificate* decode(const char* name)
    {
        const formats_test::Bytes der = formats_test::readFile(formats_test::fixture(name));
        DataBlob in{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        FnxCertificate* c = nullptr;
        EXPECT_EQ(facade.ops->DecodeCertificate(&facade, &in, &c), 1);
        return c;
    }

    Library& lib = Library::instance();
    nostrel::SFennix facade{nullptr, nullptr, fennix::Library::instance().interface()};
    TarvelContext ctx{};
};

TEST_F(TarvelHost, ExportsHandOutObjectsWithFullTables)
{
    // A null output pointer is refused with 0 by all three exports.
    EXPECT_EQ(lib.getTarvel(nullptr), 0);
    EXPECT_EQ(lib.getPEMGUI(nullptr), 0);
    EXPECT_EQ(lib.getDGUI(nullptr), 0);

    ITarvel* t = nullptr;
    IPEMGUI* p = nullptr;
    IDGUI* d = nullptr;
    ASSERT_EQ(lib.getTarvel(&t), 1);
    ASSERT_EQ(lib.getPEMGUI(&p), 1);
    ASSERT_EQ(lib.getDGUI(&d), 1);

    const struct
    {
        const void* table;
        size_t slots;
    } tables[] = {{t->ops, TARVEL_SLOT_COUNT}, {p->ops, PEMGUI_SLOT_COUNT}, {d->ops, DGUI_SLOT_COUNT}};

    // Each table is read as an array of function pointers. Every slot must be filled, and the set
    // must be as large as the slot count, so no two slots point to the same function.
    for (const auto& table : tables) {
        const auto* slots = static_cast<void* const*>(table.table);
        std::set<void*> distinct;
        for (size_t i = 0; i < table.slots; ++i) {
            EXPECT_NE(slots[i], nullptr) << i;
            distinct.insert(slots[i]);
        }
        EXPECT_EQ(distinct.size(), table.slots);
    }
    // Positions as the provider calls them.
    EXPECT_EQ(offsetof(ITarvelOperations, ShowProcessState), 8 * sizeof(void*));
    EXPECT_EQ(offsetof(ITarvelOperations, FreeCertificates), 11 * sizeof(void*));
    EXPECT_EQ(offsetof(ITarvelOperations, CertificateText), 22 * sizeof(void*));
    EXPECT_EQ(offsetof(ITarvelOperations, PKeyInfo), 26 * sizeof(void*));
    EXPECT_EQ(offsetof(IPEMGUIOperations, EMailGetCertificatesEx), 5 * sizeof(void*));
    EXPECT_EQ(offsetof(IDGUIOperations, HostSettings), 1 * sizeof(void*));
    EXPECT_EQ(offsetof(TarvelContext, certIssuer), 190u);
    EXPECT_EQ(sizeof(TarvelContext), 2244u);
    EXPECT_EQ(tarvelContextSizeInC(), sizeof(TarvelContext));
    EXPECT_EQ(tarvelIssuerOffsetInC(), offsetof(TarvelContext, certIssuer));
    EXPECT_EQ(tarvelOperationsInC(), 27u + 6u + 2u);

    t->ops->Release(t);
    p->ops->Release(p);
    d->ops->Release(d);
}

TEST_F(TarvelHost, CertificateListsGiveBackEveryReferenceAndBlock)
{
    FnxCertificate* a = decode("test-ca-self-signed.cer");
    FnxCertificate* b = decode("tax-authority-gateway-2016.cer");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const int32_t refsA = references(a);
    const int32_t refsB = references(b);

    // A separate context carries the counting facade, so only the blocks the library takes through
    // it are counted. The fixture's ctx is left unchanged.
    CountingFacade counting(&facade);
    TarvelContext cctx{};
    cctx.fennix = &counting.object;

    ITarvel* t = nullptr;
    IPEMGUI* p = nullptr;
    ASSERT_EQ(lib.getTarvel(&t), 1);
    ASSERT_EQ(lib.getPEMGUI(&p), 1);

    HandleList list{};
    // A count of zero or a null list is refused with 0, and nothing is allocated.
    EXPECT_EQ(p->ops->AllocCertificateList(p, &cctx, 0, &list), 0);
    EXPECT_EQ(counting.live, 0);
    EXPECT_EQ(p->ops->AllocCertificateList(p, &cctx, 3, nullptr), 0);

    // After two items are set, live is 3: one block for the array and one cell for each filled
    // entry. items[0] points to a cell holding the certificate, and the unset entry 1 stays null.
    // Each accepted item adds one reference.
    ASSERT_EQ(p->ops->AllocCertificateList(p, &cctx, 3, &list), 1);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(p->ops->SetCertificateListItem(p, &cctx, a, 0, &list), 1);
    EXPECT_EQ(p->ops->SetCertificateListItem(p, &cctx, b, 2, &list), 1);
    // Outside the entries, or without a certificate: refused, no reference taken.
    EXPECT_EQ(p->ops->SetCertificateListItem(p, &cctx, a, 3, &list), 0);
    EXPECT_EQ(p->ops->SetCertificateListItem(p, &cctx, a, -1, &list), 0);
    EXPECT_EQ(p->ops->SetCertificateListItem(p, &cctx, nullptr, 1, &list), 0);
    EXPECT_EQ(references(a), refsA + 1);
    EXPECT_EQ(references(b), refsB + 1);
    EXPECT_EQ(*list.items[0], a);
    EXPECT_EQ(list.items[1], nullptr);
    EXPECT_EQ(counting.live, 3);

    // Freeing the list gives back both references and all three blocks.
    t->ops->FreeCertificates(t, &cctx, &list);
    EXPECT_EQ(references(a), refsA);
    EXPECT_EQ(references(b), refsB);
    EXPECT_EQ(counting.live, 0);

    // A list of empty entries gives back only its array.
    HandleList empty{};
    // Four null entries have no cells, so exactly one block, the array, is freed.
    ASSERT_EQ(p->ops->AllocCertificateList(p, &cctx, 4, &empty), 1);
    counting.frees = 0;
    t->ops->FreeCertificates(t, &cctx, &empty);
    EXPECT_EQ(counting.frees, 1);
    EXPECT_EQ(counting.live, 0);

    // Nothing to free.
    HandleList none{};
    // A zeroed list and a null list pointer are both accepted and change nothing.
    t->ops->FreeCertificates(t, &cctx, &none);
    t->ops->FreeCertificates(t, &cctx, nullptr);
    EXPECT_EQ(counting.live, 0);

    t->ops->Release(t);
    p->ops->Release(p);
    a->ops->Release(a);
    b->ops->Release(b);
}

TEST_F(TarvelHost, ChoosersZeroTheirOutputFirst)
{
    ITarvel* t = nullptr;
    IPEMGUI* p = nullptr;
    IDGUI* d = nullptr;
    ASSERT_EQ(lib.getTarvel(&t), 1);
    ASSERT_EQ(lib.getPEMGUI(&p), 1);
    ASSERT_EQ(lib.getDGUI(&d), 1);
    int dummy = 0;
    // stale is a non-null pointer that the test never dereferences. A count of 7 paired with it
    // shows that each chooser resets both fields even when it returns 0.
    auto* stale = reinterpret_cast<FnxCertificate***>(&dummy);

    HandleList out{7, stale};
    EXPECT_EQ(t->ops->GetCertificates(t, &ctx, 1, 4, 0, "", 1, 0, &out, 0, "", 0), 0);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.items, nullptr);

    out = {7, stale};
    EXPECT_EQ(t->ops->GetCertificatesEx(t, &ctx, 1, 4, 0, 1, 0x10, "", 1, 0, &out, 0, "", 0), 0);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.items, nullptr);

    out = {7, stale};
    EXPECT_EQ(p->ops->EMailGetCertificates(p, &ctx, 1, 4, 0, "", nullptr, &out, 0, "", 0), 0);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.items, nullptr);

    out = {7, stale};
    EXPECT_EQ(p->ops->EMailGetCertificatesEx(p, &ctx, 1, 4, 0, 1, 0x10, "", 0, nullptr, &out, 0, "", 0), 0);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.items, nullptr);

    // An empty settings image: 0 at once.
    uint8_t byte = 1;
    // A zero-length image returns 0 and leaves result.data null, even though the input data
    // pointer is not null.
    const DataBlob in{0, &byte};
    DataBlob result{0, nullptr};
    EXPECT_EQ(d->ops->HostSettings(d, &ctx, &in, &result, 0, "", 0), 0);
    EXPECT_EQ(result.data, nullptr);

    // A cancelled login leaves both buffers as they were.
    char user[TARVEL_USER_SIZE] = "operator";
    char password[TARVEL_PASSWORD_SIZE] = "unchanged";
    EXPECT_EQ(t->ops->ProxyAuth(t, nullptr, user, password, 0, "", 0), 0);
    EXPECT_STREQ(user, "operator");
    EXPECT_STREQ(password, "unchanged");

    // The write-key flag changes only on a confirmed dialog.
    ctx.formatFirst = 1;
    // A zero-initialized selection makes WriteKey return 0, and formatFirst keeps the 1 set just
    // before.
    KeyMediaSelection selection{};
    EXPECT_EQ(t->ops->WriteKey(t, &ctx, &selection, nullptr, 0, "", 0), 0);
    EXPECT_EQ(ctx.formatFirst, 1);

    t->ops->Release(t);
    p->ops->Release(p);
    d->ops->Release(d);
}

TEST_F(TarvelHost, CertificateTextWritesTheFieldListWithoutAWindow)
{
    FnxCertificate* gateway = decode("tax-authority-gateway-2016.cer");
    ASSERT_NE(gateway, nullptr);
    ITarvel* t = nullptr;
    ASSERT_EQ(lib.getTarvel(&t), 1);
    // The buffer is filled with 'x' so the text must bring its own terminator. The size check
    // shows that the terminator falls inside the buffer.
    std::vector<char> text(TARVEL_CERTIFICATE_TEXT_SIZE, 'x');
    ASSERT_EQ(t->ops->CertificateText(t, &ctx, gateway, text.data()), 1);
    const std::string written(text.data());
    // "Реквізити власника:" in code page 1251, after two tabs; lines joined by CR LF.
    EXPECT_EQ(written.rfind("\t\t\xD0\xE5\xEA\xE2\xB3\xE7\xE8\xF2\xE8 \xE2\xEB\xE0\xF1\xED\xE8\xEA\xE0:\r\n", 0), 0u);
    EXPECT_NE(written.find("\r\n\n\r\n\t\t"), std::string::npos);
    EXPECT_LT(written.size(), static_cast<size_t>(TARVEL_CERTIFICATE_TEXT_SIZE));

    text.assign(text.size(), 'x');
    // Without a certificate the call returns 0 and leaves the buffer untouched, the first byte
    // still 'x'.
    EXPECT_EQ(t->ops->CertificateText(t, &ctx, nullptr, text.data()), 0);
    EXPECT_EQ(text[0], 'x');

    // Nothing to show: the viewer operations return at once, without a window.
    IPEMGUI* p = nullptr;
    ASSERT_EQ(lib.getPEMGUI(&p), 1);
    SignerInfo unfilled{};
    // These calls return nothing, so the test passes if each one returns without blocking on a
    // window, given a null certificate, a zeroed signer info or a null one.
    t->ops->Certificate(t, &ctx, nullptr, 0, "", 0);
    t->ops->CMSInfo(t, &ctx, &unfilled, 1, 1, 1, 0, "", 0);
    t->ops->CMSInfo(t, &ctx, nullptr, 1, 1, 1, 0, "", 0);
    p->ops->EMailCMSInfo(p, &ctx, &unfilled, 1, 0, "", 0);
    gateway->ops->Release(gateway);
    p->ops->Release(p);
    t->ops->Release(t);
}

// The application object of the Qt the library loaded, read without linking Qt.
void* qtApplication()
{
    // RTLD_NOLOAD returns a handle only if Qt Core is already loaded, so this check never loads Qt
    // itself. The extra reference the handle takes is dropped by dlclose. The pointer stored at
    // the exported symbol is null when no application exists.
    void* core = dlopen("libQt6Core.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (core == nullptr) {
        return nullptr;
    }
    auto* self = static_cast<void**>(dlsym(core, "_ZN16QCoreApplication4selfE"));
    void* app = self != nullptr ? *self : nullptr;
    dlclose(core);
    return app;
}

TEST_F(TarvelHost, ProgressWindowShowsAndHidesOffscreen)
{
    // The test needs a platform plugin chosen in the environment, so that the window can be
    // created without a display.
    ASSERT_NE(std::getenv("QT_QPA_PLATFORM"), nullptr);
    // Two rounds show the library can end its application and build a new one. Obtaining the
    // objects alone creates no application; the first ShowProcessState does. A second
    // HideProcessState is accepted.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ITarvel* t = nullptr;
        IDGUI* d = nullptr;
        ASSERT_EQ(lib.getTarvel(&t), 1);
        ASSERT_EQ(lib.getDGUI(&d), 1);
        EXPECT_EQ(qtApplication(), nullptr);
        // "Завантаження даних з web-сервера" in code page 1251.
        const std::string text = "\xC7\xE0\xE2\xE0\xED\xF2\xE0\xE6\xE5\xED\xED\xFF";
        t->ops->ShowProcessState(t, nullptr, 9, text.c_str(), 0, "", 0);
        t->ops->ShowProcessState(t, nullptr, 14, text.c_str(), 1, "Caption", 0);
        EXPECT_NE(qtApplication(), nullptr);
        t->ops->HideProcessState(t, nullptr);
        t->ops->HideProcessState(t, nullptr);
        // The last release ends the library's own application; the next object makes a new one.
        t->ops->Release(t);
        EXPECT_NE(qtApplication(), nullptr);
        d->ops->Release(d);
        EXPECT_EQ(qtApplication(), nullptr);
    }
}

// Without a platform the window operations refuse; run in a fresh process so no application exists yet.
TEST(TarvelNoPlatform, WindowOperationsRefuseInsteadOfAborting)
{
    // The variable marks the re-executed child. That process only runs the window operations
    // without a platform, and passes if none of them aborts and DBAuth returns 0 with the user
    // buffer unchanged.
    if (std::getenv("TARVEL_TEST_NO_PLATFORM_CHILD") != nullptr) {
        Library& lib = Library::instance();
        ASSERT_NE(lib.handle, nullptr);
        ITarvel* t = nullptr;
        ASSERT_EQ(lib.getTarvel(&t), 1);
        t->ops->ShowProcessState(t, nullptr, 0, "x", 0, "", 0);
        t->ops->HideProcessState(t, nullptr);
        char user[TARVEL_USER_SIZE] = "u";
        char password[TARVEL_PASSWORD_SIZE] = "p";
        EXPECT_EQ(t->ops->DBAuth(t, nullptr, user, password, 0, "", 0), 0);
        EXPECT_STREQ(user, "u");
        t->ops->Release(t);
        return;
    }
    // A plain fork would carry over the parent's loaded library and any state from earlier tests.
    // So the child clears the display variables and execs the binary, filtered to this one test.
    // _exit(127) reports a failed exec without running the parent's exit handlers in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("TARVEL_TEST_NO_PLATFORM_CHILD", "1", 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        execl(self.c_str(),
              self.c_str(),
              "--gtest_filter=TarvelNoPlatform.WindowOperationsRefuseInsteadOfAborting",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // An abort ends the child by a signal, so WIFEXITED fails. Only a normal exit with status 0
    // passes.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
