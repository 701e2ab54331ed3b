#pragma once

// The certificate file store behind the table of nostrel/FSCertificates.h: the certificates of one folder's
// ".cer" and ".p7b" files in memory, in the order they were added, with the files they came from.
//
// The store reaches certificates only through the formats facade it was made with (and the object model that
// facade hands out). Every operation but IsOpen, GetPath and StopWatching runs under one re-entrant lock; the
// watcher thread rereads through Open under the same lock. Handles are identifiers never handed out twice.

#include "FolderWatcher.h"
#include "StoreSupport.h"

#include "nostrel/FSCertificates.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace nostrel {

class FSCertificates : public FSCertificatesObject
{
public:
    // A closed store on a shared facade. A temporary store (CreateEmpty) opened without ever having had a
    // folder lives in memory only.
    explicit FSCertificates(SFennixObject* facade, bool temporary = false);
    ~FSCertificates();
    FSCertificates(const FSCertificates&) = delete;
    FSCertificates& operator=(const FSCertificates&) = delete;

    // The store behind a table pointer; throws when it is not one.
    static FSCertificates& from(FSCertificatesObject* object);

    int32_t Open(const char* folder, int32_t watch, int32_t deleteUndecodable);
    int32_t IsOpen();
    int32_t Count(int32_t* count, int32_t useFilter, int32_t subjectType, int32_t subtype);
    int32_t FindFirst(StoreHandle* out, int32_t useFilter, int32_t subjectType, int32_t subtype);
    int32_t FindNext(StoreHandle* out, int32_t useFilter, int32_t subjectType, int32_t subtype);
    int32_t IsStatusFresh(StoreHandle entry);
    void SetStatusChecked(StoreHandle entry, int32_t checked);
    void SetStatusLifetime(int32_t seconds);
    int32_t GetCertificate(StoreHandle entry, FnxCertificate** out);
    int32_t Delete(StoreHandle entry);
    int32_t AddCertificate(const DataBlob* encoded, StoreHandle* out);
    int32_t AddCertificateAs(const char* name, const DataBlob* encoded, StoreHandle* out);
    int32_t AddBundle(const DataBlob* signedData);
    int32_t RemoveCertificate(FnxCertificate* cert);
    void Close();
    void GetPath(char* out);
    void StopWatching();
    // Whether a watcher thread exists that has not ended.
    bool watcherRunning();
    int32_t CreateEmpty(FSCertificatesObject** out);
    void Release();

    // Searches (FSCertificatesSearch.cpp).
    int32_t FindByIssuerAndSerial(const char* issuer, const uint8_t* serial, StoreHandle* out);
    int32_t FindBySubjectOrKeyId(const char* subject, const uint8_t* keyId, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindBySubjectAndIssuer(const char* issuer, const char* commonName, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindByNBUId(const char* code, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindBySPFMCode(const char* code, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindByEMail(const char* email, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindByEDRPOU(const char* code, int32_t gatewayOnly, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindByDRFO(const char* code, int32_t gatewayOnly, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindBySerialValue(int32_t value, StoreHandle* out);
    int32_t FindBySubjectOrKeyIdEx(const char* subject,
                                   const uint8_t* keyId,
                                   int32_t keyType,
                                   int32_t usageMask,
                                   StoreHandle* out,
                                   const SYSTEMTIME* at);
    int32_t
    FindByEMailEx(const char* email, int32_t keyType, int32_t usageMask, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindBySubjectAndIssuerEx(const char* issuer,
                                     const char* commonName,
                                     int32_t keyType,
                                     int32_t usageMask,
                                     StoreHandle* out,
                                     const SYSTEMTIME* at);
    int32_t FindByNBUIdEx(const char* code, int32_t keyType, int32_t usageMask, StoreHandle* out, const SYSTEMTIME* at);
    int32_t
    FindBySPFMCodeEx(const char* code, int32_t keyType, int32_t usageMask, StoreHandle* out, const SYSTEMTIME* at);
    int32_t FindByEDRPOUEx(const char* code,
                           int32_t gatewayOnly,
                           int32_t keyType,
                           int32_t usageMask,
                           StoreHandle* out,
                           const SYSTEMTIME* at);
    int32_t FindByDRFOEx(const char* code,
                         int32_t gatewayOnly,
                         int32_t keyType,
                         int32_t usageMask,
                         StoreHandle* out,
                         const SYSTEMTIME* at);

private:
    struct FileEntry
    {
        std::string name; // file-system name, without the folder
        stores::FileStamp stamp;
        bool seen = false;
    };

    using FileList = std::list<FileEntry>;

    struct Node
    {
        uint64_t id = 0;
        FnxCertificate* cert = nullptr; // one reference
        std::string issuer;
        uint8_t serial[20] = {};
        std::string subject;
        uint8_t keyId[32] = {};
        SYSTEMTIME notBefore{};
        SYSTEMTIME notAfter{};
        stores::Ticks notBeforeTicks;
        stores::Ticks notAfterTicks;
        uint32_t duplicateKey = 0;
        bool checked = false;
        uint64_t checkedUntil = 0;
        FileEntry* file = nullptr; // none in a memory-only store
        int32_t subjectType = 0;
        int32_t subtype = 0;
        int32_t keyType = 0;
        int32_t keyUsage = 0;
    };

    using NodeList = std::list<Node>;
    using NodeIt = NodeList::iterator;
    using Lock = std::unique_lock<std::recursive_timed_mutex>;

    // What a search's test says of one node.
    enum class Match
    {
        No,
        Yes,
        Stop, // the search ends with 4
    };

    template <typename Test> int32_t select(Test&& test, StoreHandle* out, const SYSTEMTIME* at);
    template <typename Test> int32_t firstMatch(Test&& test, StoreHandle* out);
    int32_t findByCode(int which,
                       const char* code,
                       bool subscriberOnly,
                       bool gatewayOnly,
                       int32_t keyType,
                       int32_t usageMask,
                       StoreHandle* out,
                       const SYSTEMTIME* at);
    int32_t findByIssuerAndCommonName(const char* issuer,
                                      const char* commonName,
                                      int32_t keyType,
                                      int32_t usageMask,
                                      StoreHandle* out,
                                      const SYSTEMTIME* at);
    static bool passesKeyFilter(const Node& node, int32_t keyType, int32_t usageMask);

    // What the watcher thread asks of the store; the store's table stays the first thing in the object.
    struct Host final : stores::FolderWatcher::Store
    {
        explicit Host(FSCertificates& owner)
            : store(owner)
        {}

        bool isOpen() const override { return store.open_.load(); }

        bool wantsWatching() const override { return store.keepWatching_.load(); }

        int reread(const std::atomic<bool>& stop) override { return store.reread(stop); }

        FSCertificates& store;
    };

    int reread(const std::atomic<bool>& stop);

    void closeLocked();
    void stopWatcher();
    bool readFile(const std::string& name, bool bundle, bool deleteUndecodable);
    bool readBundle(const std::string& name, FileEntry*& entry, bool deleteUndecodable);
    int32_t registerEntry(const std::string& name, FileEntry*& entry);
    void dropEntry(FileEntry* entry);
    void dropNodesOf(const FileEntry* entry);
    int32_t addNode(FnxCertificate* cert, FileEntry* file, StoreHandle* out);
    void unlinkNode(NodeIt it);
    NodeIt findNode(StoreHandle handle);
    NodeIt findByIssuerSerial(const std::string& issuer, const uint8_t* serial);
    int32_t addEncoded(const std::string& name, const DataBlob* encoded, StoreHandle* out);
    int32_t removeFromBundle(const Node& node);
    bool issuerAndSerial(FnxCertificate* cert, std::string& issuer, uint8_t* serial);
    bool holdsAllOf(FnxSignedData* sd, int32_t count);
    static bool passesFilter(const Node& node, int32_t useFilter, int32_t subjectType, int32_t subtype);
    static StoreHandle handleOf(const Node& node);

    std::string folderPath() const { return fsFolder_; }

    static constexpr uint32_t kMagic = 0x46534345; // "FSCE"

    SFennixObject* facade_;
    bool temporary_;
    std::recursive_timed_mutex mutex_;
    std::atomic<bool> open_{false};
    std::atomic<bool> keepWatching_{false};
    bool memoryOnly_ = false;
    bool fullRead_ = true;
    int32_t lifetime_ = FSC_STATUS_LIFETIME_DEFAULT;
    std::string fsFolder_; // UTF-8, for the file system
    mutable std::mutex pathMutex_;
    std::string path_; // code page 1251, as given
    NodeList nodes_;
    std::unordered_map<uint64_t, NodeIt> byId_;
    std::unordered_multimap<uint32_t, NodeIt> byKey_;
    NodeIt cursor_;
    FileList files_;
    std::unordered_map<std::string, FileList::iterator> filesByName_;
    uint64_t nextId_ = 1;
    Host host_{*this};
    stores::WatcherSlot watcher_;
    uint32_t magic_ = kMagic;
};

// The table every certificate store points to.
const FSCertificatesOperations& fsCertificatesOperations();

} // namespace nostrel
