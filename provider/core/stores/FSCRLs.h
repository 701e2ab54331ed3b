#pragma once

// The CRL file store behind the table of nostrel/FSCRLs.h: the CRLs of one folder's ".crl" files in memory
// with their revoked entries, in the order they were read; each CRL is its own file entry.
//
// The store reaches CRLs only through the formats facade it was made with (and the object model that facade
// hands out). Locking, handles and the watcher are those of the certificate store. The revoked entries of a
// CRL keep the CRL's order; an index by serial finds a serial's entries without a walk over all of them.

#include "FolderWatcher.h"
#include "StoreSupport.h"

#include "nostrel/FSCRLs.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace nostrel {

class FSCRLs : public FSCRLsObject
{
public:
    explicit FSCRLs(SFennixObject* facade);
    ~FSCRLs();
    FSCRLs(const FSCRLs&) = delete;
    FSCRLs& operator=(const FSCRLs&) = delete;

    // The store behind a table pointer; throws when it is not one.
    static FSCRLs& from(FSCRLsObject* object);

    int32_t Open(const char* folder, int32_t watch, int32_t deleteUndecodable);
    int32_t IsOpen();
    int32_t HasValidCRL(const char* issuer, const uint8_t* keyId, int32_t keyType, int32_t any);
    int32_t HasValidCRLAt(const char* issuer, const uint8_t* keyId, int32_t keyType, const SYSTEMTIME* at, int32_t any);
    int32_t FindFirst(StoreHandle* out);
    int32_t FindNext(StoreHandle* out);
    int32_t FindByIssuerAndNumber(const char* issuer, const uint8_t* number, StoreHandle* out);
    int32_t GetCRL(StoreHandle entry, FnxCRL** out);
    int32_t Delete(StoreHandle entry);
    int32_t GetStatusMark(StoreHandle entry);
    void SetStatusMark(StoreHandle entry, int32_t mark);
    int32_t
    CheckRevocation(const char* issuer, const uint8_t* keyId, int32_t keyType, const uint8_t* serial, int32_t* revoked);
    int32_t CheckRevocationAt(const char* issuer,
                              const uint8_t* keyId,
                              int32_t keyType,
                              const uint8_t* serial,
                              int32_t* revoked,
                              const SYSTEMTIME* at,
                              int32_t* reason);
    int32_t AddCRL(const DataBlob* crl, int32_t full);
    int32_t AddCRLAs(const char* path, const DataBlob* crl);
    void Close();
    int32_t CompareTimes(const SYSTEMTIME* a, const SYSTEMTIME* b);
    void GetPath(char* out);
    int32_t GetFileName(StoreHandle entry, char* out);
    void StopWatching();
    // Whether a watcher thread exists that has not ended.
    bool watcherRunning();
    int32_t Count(int32_t* count);

private:
    struct Revoked
    {
        uint8_t serial[20] = {};
        stores::Ticks date;
        int32_t reason = 0;
    };

    struct Node
    {
        uint64_t id = 0;
        FnxCRL* crl = nullptr; // one reference
        int32_t mark = 0;
        std::string name; // file-system name, without the folder
        stores::FileStamp stamp;
        bool seen = false;
        uint32_t lookupKey = 0;
        uint32_t issuerKey = 0;
        std::string issuer;
        SYSTEMTIME thisUpdate{};
        SYSTEMTIME nextUpdate{};
        stores::Ticks nextUpdateTicks;
        uint8_t keyId[32] = {};
        uint8_t number[20] = {};
        int32_t keyType = 0;
        int32_t delta = 0;              // 0 neither extension, 1 names a delta point, 2 is a delta CRL
        std::vector<Revoked> entries;   // in the CRL's order
        std::vector<uint32_t> bySerial; // positions in entries, by serial, then position
    };

    using NodeList = std::list<Node>;
    using NodeIt = NodeList::iterator;
    using Lock = std::unique_lock<std::recursive_timed_mutex>;

    // What the watcher thread asks of the store; the store's table stays the first thing in the object.
    struct Host final : stores::FolderWatcher::Store
    {
        explicit Host(FSCRLs& owner)
            : store(owner)
        {}

        bool isOpen() const override { return store.open_.load(); }

        bool wantsWatching() const override { return store.keepWatching_.load(); }

        int reread(const std::atomic<bool>& stop) override { return store.reread(stop); }

        FSCRLs& store;
    };

    int reread(const std::atomic<bool>& stop);

    void closeLocked();
    void stopWatcher();
    int32_t makeNode(FnxCRL* crl, const std::string& name);
    int32_t readEntries(Node& node);
    void unlinkNode(NodeIt it);
    NodeIt findNode(StoreHandle handle);
    bool matches(const Node& node, uint32_t issuerKey, const char* issuer, const uint8_t* keyId, int32_t keyType) const;
    int32_t writeAndAdd(const std::string& name, const DataBlob* crl);
    static StoreHandle handleOf(const Node& node);

    static constexpr uint32_t kMagic = 0x4653434C; // "FSCL"

    SFennixObject* facade_;
    std::recursive_timed_mutex mutex_;
    std::atomic<bool> open_{false};
    std::atomic<bool> keepWatching_{false};
    std::string fsFolder_;
    mutable std::mutex pathMutex_;
    std::string path_;
    NodeList nodes_;
    std::unordered_map<uint64_t, NodeIt> byId_;
    std::unordered_map<std::string, NodeIt> byName_;
    NodeIt cursor_;
    uint64_t nextId_ = 1;
    Host host_{*this};
    stores::WatcherSlot watcher_;
    uint32_t magic_ = kMagic;
};

// The table every CRL store points to.
const FSCRLsOperations& fsCRLsOperations();

} // namespace nostrel
