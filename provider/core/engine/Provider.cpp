/*
 * Brings the provider up and down by a reference count. The first successful InitializeProvider
 * builds the frame (the two algorithm adapters, the loaded object-model library and the facade
 * over them) and then starts the engine's components; the matching last FinalizeProvider stops
 * them in reverse. The objects are owned by one function-local ProviderState, while engine()
 * publishes raw pointers to them for the rest of the engine, so every reset of an owner is paired
 * with clearing its published pointer. A failed first start undoes everything it began and leaves
 * the count at zero, so a later call tries again from scratch.
 */
#include "Provider.h"

#include "Connectors.h"
#include "Dialogs.h"
#include "Engine.h"
#include "Stores.h"
#include "provider/core/algorithms/Csp.h"
#include "provider/core/algorithms/Cspi.h"
#include "provider/core/media/KeyMediaWrapper.h"
#include "provider/core/settings/CASettings.h"
#include "provider/core/settings/RegistryFunctions.h"
#include "provider/core/settings/SettingsCache.h"
#include "provider/formats/FennixLoader.h"
#include "provider/formats/SFennix.h"

#include "platform/Library.h"
#include "platform/Registry.h"
#include "platform/Service.h"

#include <memory>
#include <new>

namespace nostrel {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kLoadLibraries = 3;
constexpr int32_t kMemory = 6;
constexpr int32_t kDataFormat = 33;
constexpr int32_t kCrypto = 34;
constexpr int kFennixMissing = 5;

// count is the number of successful starts not yet matched by a stop. parameters is a separate
// counter kept by InitializeParameters. fennixLoaded records whether UnloadFennix is still owed.
struct ProviderState
{
    int count = 0;
    int parameters = 0;
    std::unique_ptr<CSP> csp;
    std::unique_ptr<CSPI> cspi;
    bool fennixLoaded = false;
    std::unique_ptr<SFennix> formats;
};

ProviderState& state()
{
    static ProviderState s;
    return s;
}

// Undoes what the frame created, in reverse order.
void tearDownFrame()
{
    ProviderState& s = state();
    EngineObjects& e = engine();
    // Reverse of startFrame: the facade, built last over the interface and both adapters, is
    // destroyed first.
    s.formats.reset();
    e.formats = nullptr;
    if (e.fennix != nullptr) {
        e.fennix->ops->Release(e.fennix);
        e.fennix = nullptr;
    }
    // Set only after LoadFennix succeeded; a load that failed with a code other than 5 was already
    // unloaded inside startFrame.
    if (s.fennixLoaded) {
        UnloadFennix();
        s.fennixLoaded = false;
    }
    s.cspi.reset();
    e.cspi = nullptr;
    s.csp.reset();
    e.csp = nullptr;
}

void stopSettings()
{
    FreeSettings();
    engine().settings = nullptr;
    setConnectionSettingsReader(nullptr);
}

void stopKeyMedia()
{
    FinalizeKeyMedia();
    engine().keyMedia = nullptr;
}

template <typename Adapter> int32_t startAdapter(std::unique_ptr<Adapter>& adapter)
{
    // Codes: 6 when the adapter cannot be allocated, 3 when it fails to initialize, 34 when its
    // generator cannot be seeded.
    adapter.reset(new (std::nothrow) Adapter(providerFolder()));
    if (!adapter) {
        return kMemory;
    }
    if (adapter->Initialize() != 0) {
        return kLoadLibraries;
    }
    if (adapter->SeedRandom(nullptr, nullptr, nullptr) != 0) {
        return kCrypto;
    }
    return kOk;
}

int32_t startFrame()
{
    ProviderState& s = state();
    EngineObjects& e = engine();
    // On failure this returns with whatever it already made still in place; InitializeProvider
    // then calls tearDownFrame to undo it.
    int32_t r = startAdapter(s.csp);
    if (r != kOk) {
        return r;
    }
    e.csp = s.csp->object();
    r = startAdapter(s.cspi);
    if (r != kOk) {
        return r;
    }
    e.cspi = s.cspi->object();
    setFennixFolder(providerFolder());
    const int loaded = LoadFennix();
    if (loaded != 0) {
        // 5: nothing was loaded; any other code: the library is loaded but refused to start.
        if (loaded != kFennixMissing) {
            UnloadFennix();
        }
        return kLoadLibraries;
    }
    s.fennixLoaded = true;
    FnxInterface* fennix = nullptr;
    if (GetFennixInterface(&fennix) != 0 || fennix == nullptr) {
        return kDataFormat;
    }
    e.fennix = fennix;
    // The object model receives the adapters before the facade is built over all three.
    fennix->ops->SetCSP(fennix, e.csp);
    fennix->ops->SetCSPI(fennix, e.cspi);
    s.formats.reset(new (std::nothrow) SFennix(e.csp, e.cspi, fennix));
    if (!s.formats) {
        return kMemory;
    }
    e.formats = s.formats.get();
    return kOk;
}

// The proxy group and the offline flag of the settings cache, reread when it is not valid.
int32_t readCachedConnectionSettings(ConnectionSettings& out)
{
    // A failed reload returns its own code, and a successful reload with no cache returns
    // kSettingsUnreadable. Nonzero cache flags become true.
    const int32_t r = ReloadSettingsCache(0);
    const SettingsCacheRecords* cache = settingsCache();
    if (r != kOk || cache == nullptr) {
        return r != kOk ? r : kSettingsUnreadable;
    }
    out.offline = cache->mode.Offline != 0;
    out.proxyUse = cache->proxy.Use != 0;
    out.proxyAnonymous = cache->proxy.Anonymous != 0;
    out.proxySavePassword = cache->proxy.SavePassword != 0;
    out.proxyAddress = cache->proxy.Address;
    out.proxyPort = cache->proxy.Port;
    out.proxyUser = cache->proxy.User;
    out.proxyPassword = cache->proxy.Password;
    return kOk;
}

int32_t InitializeEngine(int32_t flags)
{
    // Unreadable settings are not fatal: the engine starts anyway and reports that code at the
    // end.
    const int32_t settings = LoadSettings(platform::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr);
    if (settings != kOk && settings != kSettingsUnreadable) {
        return settings;
    }
    EngineObjects& e = engine();
    e.settings = settingsObject() != nullptr ? settingsObject()->object() : nullptr;
    setConnectionSettingsReader(readCachedConnectionSettings);
    InitializeParameters();
    // Each failure below stops, in reverse order, only what was started before it.
    int32_t r = InitializeStores(flags);
    if (r != kOk) {
        FinalizeParameters();
        stopSettings();
        return r;
    }
    // Stores that cannot be opened stay closed; every search then reports the store failure.
    OpenStores(true);
    r = InitializeKeyMedia();
    if (r != kOk) {
        FinalizeStores();
        FinalizeParameters();
        stopSettings();
        return r;
    }
    e.keyMedia = keyMediaWrapper();
    // Records whether connectors actually started, so the unwinding stops only those. When the
    // flag is absent, r keeps InitializeKeyMedia's 0.
    bool connectors = false;
    if (flags & kLoadConnectors) {
        r = InitializeConnectors((flags & kDownloadProgress) != 0);
        connectors = r == kOk;
    }
    // Dialogs start only if the connectors succeeded or were not requested, and only outside a
    // service process.
    if (r == kOk && (flags & kLoadDialogs) && IsRunningAsService() == 1) {
        r = InitializeDialogs();
    }
    if (r != kOk) {
        if (connectors) {
            FinalizeConnectors();
        }
        stopKeyMedia();
        FinalizeStores();
        FinalizeParameters();
        stopSettings();
        return r;
    }
    // Example: settings unreadable and every component started gives kSettingsUnreadable rather
    // than 0.
    return settings == kSettingsUnreadable ? kSettingsUnreadable : kOk;
}

} // namespace

EngineObjects& engine()
{
    static EngineObjects objects;
    return objects;
}

int32_t IsRunningAsService()
{
    return platform::isServiceProcess() ? 0 : 1;
}

int32_t InitializeParameters()
{
    ++state().parameters;
    return kOk;
}

void FinalizeParameters()
{
    // The counter never goes below zero, so an unmatched stop does nothing.
    if (state().parameters > 0) {
        --state().parameters;
    }
}

bool parametersStarted()
{
    return state().parameters > 0;
}

int32_t InitializeProvider(int32_t flags)
{
    ProviderState& s = state();
    // Later starts only count and return 0, even if the first start reported unreadable settings.
    if (s.count > 0) {
        ++s.count;
        return kOk;
    }
    // Every outside library is loaded from the provider's folder by absolute path, so the process's current
    // directory is never changed.
    int32_t r = startFrame();
    if (r == kOk) {
        r = InitializeEngine(flags);
    }
    // Unreadable settings still count as a started provider.
    if (r == kOk || r == kSettingsUnreadable) {
        s.count = 1;
        return r;
    }
    tearDownFrame();
    return r;
}

int32_t FinalizeProvider()
{
    ProviderState& s = state();
    if (s.count == 0) {
        return kOk;
    }
    if (--s.count > 0) {
        return kOk;
    }
    // The components stop in the reverse order of InitializeEngine, and then the frame is torn
    // down.
    FinalizeDialogs();
    FinalizeConnectors();
    stopKeyMedia();
    FinalizeStores();
    FinalizeParameters();
    stopSettings();
    tearDownFrame();
    return kOk;
}

} // namespace nostrel
