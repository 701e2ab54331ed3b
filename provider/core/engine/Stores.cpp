/*
 * Keeps one process-wide pair of file stores, certificates and revocation lists, behind a start
 * counter. The first InitializeStores makes both on the engine's format object and publishes them
 * in the engine's objects, together with the optional LDAP client and an open-state probe; the
 * last FinalizeStores tears everything down. Between the two, OpenFileStores opens both on the
 * settings' folder, CloseFileStores closes them, and OpenStores either reopens them or rereads
 * them in place. The engine's storesOpen flag records whether the pair was opened through this
 * file.
 */
#include "Stores.h"

#include "Engine.h"
#include "Provider.h"
#include "provider/core/media/LibraryLoaders.h"
#include "provider/core/settings/SettingsCache.h"
#include "provider/core/stores/FSCRLs.h"
#include "provider/core/stores/FSCertificates.h"

#include "ext/Dornick.h"

#include <memory>
#include <new>

namespace nostrel {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kNotStarted = 1;
constexpr int32_t kMemory = 6;
constexpr int32_t kStoreFailure = 49;
// Store results that leave the store open (1: some file could not be read).
constexpr int32_t kStoreOpened = 1;

struct StoresState
{
    // Number of unmatched InitializeStores calls; the store objects exist exactly while it is
    // above zero.
    int count = 0;
    std::unique_ptr<FSCertificates> certificates;
    std::unique_ptr<FSCRLs> crls;
};

StoresState& state()
{
    static StoresState s;
    return s;
}

// Both 0 and 1 count as an open store, so a folder holding an unreadable file still opens.
bool opened(int32_t result)
{
    return result == kOk || result == kStoreOpened;
}

// Installed as the engine's probe: true only when both objects exist and each reports itself open,
// regardless of storesOpen.
bool bothOpen()
{
    StoresState& s = state();
    return s.certificates && s.crls && s.certificates->IsOpen() != 0 && s.crls->IsOpen() != 0;
}

// The LDAP client, handed the object model's interface; without one the provider goes on without LDAP.
DornickObject* startLdap()
{
    // A failed load leaves nothing counted, and a failed interface request drops the reference
    // just taken, so the loader holds one reference per client handed out.
    if (LoadDornick() == 0) {
        return nullptr;
    }
    void* ldap = nullptr;
    if (GetDornickInterface(&ldap) == 0 || ldap == nullptr) {
        ReleaseDornick();
        return nullptr;
    }
    auto* client = static_cast<DornickObject*>(ldap);
    client->ops->SetFormats(client, engine().fennix);
    return client;
}

} // namespace

int32_t InitializeStores(int32_t flags)
{
    StoresState& s = state();
    if (s.count == 0) {
        EngineObjects& e = engine();
        s.certificates.reset(new (std::nothrow) FSCertificates(e.formats));
        s.crls.reset(new (std::nothrow) FSCRLs(e.formats));
        // If either allocation fails, both are freed and count stays at 0, so the next call starts
        // again from scratch.
        if (!s.certificates || !s.crls) {
            s.crls.reset();
            s.certificates.reset();
            return kMemory;
        }
        e.certificateStore = s.certificates.get();
        e.crlStore = s.crls.get();
        e.ldap = (flags & kLoadLdap) != 0 ? startLdap() : nullptr;
        e.dialogCheck = (flags & kDialogChecks) != 0;
        e.storesOpen = false;
        e.probeStoresOpen = bothOpen;
    }
    ++s.count;
    return kOk;
}

void FinalizeStores()
{
    StoresState& s = state();
    // A stop without a start is ignored; only the call that brings the count to zero tears
    // anything down.
    if (s.count == 0 || --s.count > 0) {
        return;
    }
    EngineObjects& e = engine();
    // The probe and the published pointers are cleared before the objects are closed and
    // destroyed.
    e.probeStoresOpen = nullptr;
    e.storesOpen = false;
    if (e.ldap != nullptr) {
        e.ldap->ops->Release(e.ldap);
        e.ldap = nullptr;
        ReleaseDornick();
    }
    e.certificateStore = nullptr;
    e.crlStore = nullptr;
    s.crls->Close();
    s.certificates->Close();
    s.crls.reset();
    s.certificates.reset();
}

int32_t OpenFileStores()
{
    StoresState& s = state();
    if (s.count == 0) {
        return kNotStarted;
    }
    EngineObjects& e = engine();
    if (e.storesOpen) {
        return kOk;
    }
    // Settings are reread on each real open so that a changed folder or refresh flag is picked up;
    // an already open pair returned 0 above without rereading.
    const int32_t r = ReloadSettingsCache(0);
    const SettingsCacheRecords* cache = settingsCache();
    if (r != kOk || cache == nullptr) {
        return r != kOk ? r : kSettingsUnreadable;
    }
    const FileStoreSettings& settings = cache->fileStore;
    // Files that do not decode are set aside, so that they neither come back at every reread nor stop watching.
    if (!opened(s.certificates->Open(settings.Path, settings.AutoRefresh, 1))
        || !opened(s.crls->Open(settings.Path, settings.AutoRefresh, 1))) {
        return kStoreFailure;
    }
    // Only the certificate store takes the settings' expiry time.
    s.certificates->SetStatusLifetime(settings.ExpireTime);
    e.storesOpen = true;
    return kOk;
}

int32_t CloseFileStores()
{
    StoresState& s = state();
    if (s.count == 0) {
        return kNotStarted;
    }
    EngineObjects& e = engine();
    if (!e.storesOpen) {
        return kStoreFailure;
    }
    s.certificates->Close();
    s.crls->Close();
    e.storesOpen = false;
    return kOk;
}

int32_t OpenStores(bool force)
{
    StoresState& s = state();
    if (s.count == 0) {
        return kNotStarted;
    }
    if (force) {
        // The close result is ignored: a pair that was not open answers 49 here, and the open
        // below still proceeds.
        CloseFileStores();
        return OpenFileStores();
    }
    EngineObjects& e = engine();
    if (!e.storesOpen) {
        return kStoreFailure;
    }
    const SettingsCacheRecords* cache = settingsCache();
    const int32_t watch = cache != nullptr ? cache->fileStore.AutoRefresh : 0;
    // A null path rereads each store on its current folder; watching comes from the cached
    // settings, or is off when no cache is loaded.
    if (!opened(s.certificates->Open(nullptr, watch, 1)) || !opened(s.crls->Open(nullptr, watch, 1))) {
        return kStoreFailure;
    }
    return kOk;
}

} // namespace nostrel
