// The CRL store: opening and rereading the folder, adding and deleting CRLs, enumeration and marks.
#include "FSCRLs.h"

#include "ModelObjects.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace nostrel {

using namespace stores;

namespace {

// Holds the decoded CRLs of one folder's .crl files as a list of nodes, each indexed by a numeric
// id (handed out as a StoreHandle) and by file name. Open lists the folder and decodes only files
// whose stamp changed, building each node through makeNode and readEntries; it then drops nodes
// whose files are gone. The watcher calls reread, which reruns Open on the same folder. Public
// methods take the recursive mutex, which lets FindFirst call FindNext and Open call closeLocked;
// path_ has its own mutex for GetPath.
constexpr size_t kMaxPath = FSTORE_PATH_SIZE - 1;
// Bit in GetRevokedCertificate's flags telling that the entry carries a reason code.
constexpr int32_t kFlagReason = 0x01;

} // namespace

// The table pointer is the shared CRL table that from() checks; the cursor starts at the end, so
// FindNext without FindFirst reports 6.
FSCRLs::FSCRLs(SFennixObject* facade)
    : FSCRLsObject{&fsCRLsOperations()}
    , facade_(facade)
    , cursor_(nodes_.end())
{}

// Close releases every node's CRL; magic_ is then zeroed so that from()'s magic check no longer
// matches this memory.
FSCRLs::~FSCRLs()
{
    Close();
    stopWatcher();
    magic_ = 0;
}

// Two checks, either of which throws invalid_argument: the table must be the CRL table, and magic_
// must hold kMagic.
FSCRLs& FSCRLs::from(FSCRLsObject* object)
{
    if (object == nullptr || object->ops != &fsCRLsOperations()) {
        throw std::invalid_argument("not a CRL store");
    }
    auto* store = static_cast<FSCRLs*>(object);
    if (store->magic_ != kMagic) {
        throw std::invalid_argument("not a CRL store");
    }
    return *store;
}

// Handles are node ids cast to pointers. Ids start at 1 and only grow, so a handle to a removed
// node finds nothing rather than another CRL.
StoreHandle FSCRLs::handleOf(const Node& node)
{
    return reinterpret_cast<StoreHandle>(static_cast<uintptr_t>(node.id));
}

// An unknown handle gives nodes_.end(), which every caller checks.
FSCRLs::NodeIt FSCRLs::findNode(StoreHandle handle)
{
    const auto found = byId_.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
    return found == byId_.end() ? nodes_.end() : found->second;
}

// --- opening ----------------------------------------------------------------------------------------------

int32_t FSCRLs::Open(const char* folder, int32_t watch, int32_t deleteUndecodable)
{
    Lock lock(mutex_);
    keepWatching_ = watch != 0;
    // With a folder, the store is closed and reopened on it; with null, the current folder is
    // rescanned, and 7 means no folder was ever set.
    if (folder != nullptr) {
        // Closing ends watching; the new folder is watched as this call asks.
        closeLocked();
        // Set again because closeLocked clears it.
        keepWatching_ = watch != 0;
        const size_t length = std::strlen(folder);
        // Empty names, and names longer than kMaxPath (which leaves room for the terminator), give
        // 3.
        if (length == 0 || length > kMaxPath) {
            return 3;
        }
        {
            std::lock_guard<std::mutex> g(pathMutex_);
            path_ = folder;
        }
        fsFolder_ = fileSystemPath(folder);
    } else if (fsFolder_.empty()) {
        return 7;
    }
    // Every node starts unseen; nodes whose files are found are marked seen again, and the rest
    // are removed after the scan.
    for (Node& n : nodes_) {
        n.seen = false;
    }
    std::vector<std::string> names;
    // A folder that cannot be listed closes the store, dropping every node.
    if (!listFiles(fsFolder_, ".crl", names)) {
        closeLocked();
        return 3;
    }
    bool problem = false;
    for (const std::string& name : names) {
        const std::string path = joinPath(fsFolder_, name);
        const auto known = byName_.find(name);
        FileStamp stamp;
        const bool measured = stampOf(path, stamp);
        if (known != byName_.end()) {
            Node& n = *known->second;
            n.seen = true;
            // A known file is kept without decoding when its size matches and the recorded write
            // time is not older. For example, recorded 100 and now 100 is skipped; recorded 90 and
            // now 100 is decoded again.
            if (measured && n.stamp.size == stamp.size && n.stamp.writeTicks >= stamp.writeTicks) {
                continue;
            }
        }
        std::vector<uint8_t> data;
        const FileRead read = readStoreFile(path, StoreFile::Crl, data);
        // An unreadable file marks a problem; its old node, if any, is still seen and stays.
        if (read == FileRead::Failed) {
            problem = true;
            continue;
        }
        const DataBlob in{static_cast<int32_t>(data.size()), data.data()};
        Held<FnxCRL> crl;
        // A file too large for the decoder is as undecodable as one it refuses.
        if (read == FileRead::TooLarge || data.empty() || !facade_->ops->DecodeCRL(facade_, &in, &crl.p)
            || crl.p == nullptr) {
            problem = true;
            // With deleteUndecodable, the file is set aside and its old node is unmarked so it is
            // dropped below; otherwise the old node stays.
            if (deleteUndecodable) {
                setAside(fsFolder_, name);
                if (known != byName_.end()) {
                    known->second->seen = false;
                }
            }
            continue;
        }
        // makeNode removes the file's old node even when it fails; any nonzero result counts as a
        // problem, but the scan goes on.
        problem |= makeNode(crl.p, name) != 0;
    }
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        // next is taken before unlinking, because erasing the node invalidates it.
        auto next = std::next(it);
        if (!it->seen) {
            unlinkNode(it);
        }
        it = next;
    }
    open_ = true;
    // A watcher that cannot be started closes the store, and the call returns 3 even though the
    // scan succeeded.
    if (keepWatching_ && !watcher_.ensure(host_, fsFolder_)) {
        closeLocked();
        return 3;
    }
    // 1 reports that some file was skipped or failed, while the readable CRLs are still loaded.
    return problem ? 1 : 0;
}

int FSCRLs::reread(const std::atomic<bool>& stop)
{
    Lock lock(mutex_, std::defer_lock);
    // This runs on the watcher thread, which polls the lock in 20 ms steps so that a stop request
    // is noticed while another thread holds the store.
    while (!lock.try_lock_for(std::chrono::milliseconds(20))) {
        if (stop.load()) {
            return 0;
        }
    }
    // Rechecked under the lock because Close or StopWatching may have run while waiting; the
    // rescan always sets aside undecodable files.
    if (!open_ || !keepWatching_ || stop.load()) {
        return 0;
    }
    return Open(nullptr, 1, 1);
}

// Makes the node of a decoded CRL read from (or just written to) the folder's file `name`, replacing the node
// of that file.
int32_t FSCRLs::makeNode(FnxCRL* crl, const std::string& name)
{
    const auto known = byName_.find(name);
    if (known != byName_.end()) {
        unlinkNode(known->second);
    }
    Node node;
    // The stamp is taken now so the next scan sees the file as unchanged. By this point the old
    // node is already gone, so a failure here leaves the file without a node.
    if (!stampOf(joinPath(fsFolder_, name), node.stamp)) {
        return 3;
    }
    node.name = name;
    node.seen = true;
    SFennixObject* f = facade_;
    char issuer[SFNX_NAME_TEXT_SIZE] = {};
    int32_t flags = 0;
    if (!f->ops->GetCRLInfo(f, crl, issuer, &node.thisUpdate, &node.nextUpdate, node.keyId, node.number, &flags)
        || crl->ops->GetSignatureType(crl, &node.keyType) != FNX_OK) {
        return 4;
    }
    int32_t hasDeltaPoint = 0;
    int32_t isDelta = 0;
    if (!f->ops->GetCRLDeltaPoint(f, crl, &hasDeltaPoint, nullptr)
        || !f->ops->GetCRLDeltaIndicator(f, crl, &isDelta, nullptr)) {
        return 4;
    }
    // 2 when the CRL is itself a delta, else 1 when it names a delta point, else 0; the indicator
    // wins when both are present.
    node.delta = isDelta ? 2 : (hasDeltaPoint ? 1 : 0);
    node.issuer = issuer;
    node.nextUpdateTicks = ticksOf(node.nextUpdate);
    // The issuer CRC and the record key are quick filters; lookups still compare the full issuer
    // and number after a key matches.
    node.issuerKey = crc32Of(node.issuer.data(), node.issuer.size());
    node.lookupKey = recordKey(node.issuer, node.number);
    node.crl = crl;
    // No reference has been added yet, so on failure node.crl is cleared and nothing is released.
    const int32_t rc = readEntries(node);
    if (rc != 0) {
        node.crl = nullptr;
        return rc;
    }
    // The node takes its own reference, which unlinkNode releases.
    crl->ops->AddRef(crl);
    node.id = nextId_++;
    nodes_.push_back(std::move(node));
    // List iterators stay valid across other insertions and erasures, which is why both indexes
    // store them.
    const NodeIt it = std::prev(nodes_.end());
    byId_.emplace(it->id, it);
    byName_[it->name] = it;
    return 0;
}

// The revoked entries in the CRL's order, and their index by serial. An entry without a reason code has
// reason 0 (unspecified); one whose serial or date cannot be read is left out.
int32_t FSCRLs::readEntries(Node& node)
{
    int32_t count = 0;
    if (node.crl->ops->GetEntryCount(node.crl, &count) != FNX_OK || count < 0) {
        return 4;
    }
    node.entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        Revoked e;
        SYSTEMTIME date{};
        int32_t reason = 0;
        int32_t flags = 0;
        // Entries the facade cannot read are skipped, and so are entries whose date does not
        // convert to valid ticks.
        if (!facade_->ops->GetRevokedCertificate(facade_, node.crl, i, e.serial, &date, &reason, nullptr, &flags)) {
            continue;
        }
        e.date = ticksOf(date);
        e.reason = (flags & kFlagReason) ? reason : 0;
        if (e.date.valid) {
            node.entries.push_back(e);
        }
    }
    // Positions are sorted by the 20-byte serial and then by position, so equal serials sit
    // together in CRL order; for example, serials B, A, B at positions 0, 1, 2 give 1, 0, 2.
    node.bySerial.resize(node.entries.size());
    for (size_t i = 0; i < node.bySerial.size(); ++i) {
        node.bySerial[i] = static_cast<uint32_t>(i);
    }
    const std::vector<Revoked>& entries = node.entries;
    std::sort(node.bySerial.begin(), node.bySerial.end(), [&](uint32_t a, uint32_t b) {
        const int c = std::memcmp(entries[a].serial, entries[b].serial, 20);
        return c < 0 || (c == 0 && a < b);
    });
    return 0;
}

void FSCRLs::unlinkNode(NodeIt it)
{
    // A cursor on this node moves to the next one, so an enumeration in progress continues.
    if (cursor_ == it) {
        ++cursor_;
    }
    byId_.erase(it->id);
    const auto named = byName_.find(it->name);
    // The name entry is erased only when it maps to this node.
    if (named != byName_.end() && named->second == it) {
        byName_.erase(named);
    }
    if (it->crl) {
        it->crl->ops->Release(it->crl);
    }
    nodes_.erase(it);
}

// --- closing ----------------------------------------------------------------------------------------------

void FSCRLs::Close()
{
    Lock lock(mutex_);
    closeLocked();
}

void FSCRLs::closeLocked()
{
    if (open_) {
        open_ = false;
        keepWatching_ = false;
    }
    // The watcher is stopped even when the store was not open.
    stopWatcher();
    while (!nodes_.empty()) {
        unlinkNode(nodes_.begin());
    }
    cursor_ = nodes_.end();
}

void FSCRLs::stopWatcher()
{
    watcher_.stop();
}

void FSCRLs::StopWatching()
{
    // The store stays open with its nodes; only rescans stop.
    keepWatching_ = false;
    stopWatcher();
}

bool FSCRLs::watcherRunning()
{
    return watcher_.running();
}

int32_t FSCRLs::IsOpen()
{
    return open_ ? 1 : 0;
}

void FSCRLs::GetPath(char* out)
{
    if (out == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> g(pathMutex_);
    // The copy includes the terminator, so out needs path_.size()+1 bytes; Open stores a folder
    // only after its length check.
    std::memcpy(out, path_.c_str(), path_.size() + 1);
}

int32_t FSCRLs::GetFileName(StoreHandle entry, char* out)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    const NodeIt it = findNode(entry);
    if (it == nodes_.end()) {
        return 5;
    }
    std::string folder;
    {
        std::lock_guard<std::mutex> g(pathMutex_);
        folder = path_;
    }
    // The path is the caller's folder text with '/' appended, then the name converted from UTF-8
    // to cp1251; for example, "crl" and "a.crl" give "crl/a.crl".
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    const std::string full = folder + platform::utf8ToCp1251(it->name);
    // 3 when out is null or when the result with its terminator does not fit
    // FSTORE_FILE_PATH_SIZE.
    if (out == nullptr || full.size() >= FSTORE_FILE_PATH_SIZE) {
        return 3;
    }
    std::memcpy(out, full.c_str(), full.size() + 1);
    return 0;
}

int32_t FSCRLs::CompareTimes(const SYSTEMTIME* a, const SYSTEMTIME* b)
{
    return facade_->ops->CompareTimes(facade_, a, b);
}

// --- enumeration and marks --------------------------------------------------------------------------------

int32_t FSCRLs::Count(int32_t* count)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    if (count) {
        *count = static_cast<int32_t>(nodes_.size());
    }
    return 0;
}

int32_t FSCRLs::FindFirst(StoreHandle* out)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    cursor_ = nodes_.begin();
    return FindNext(out);
}

int32_t FSCRLs::FindNext(StoreHandle* out)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    if (cursor_ == nodes_.end()) {
        // 6 marks the end of the enumeration.
        return 6;
    }
    if (out) {
        *out = handleOf(*cursor_);
    }
    ++cursor_;
    return 0;
}

int32_t FSCRLs::FindByIssuerAndNumber(const char* issuer, const uint8_t* number, StoreHandle* out)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    if (issuer == nullptr || number == nullptr) {
        return 5;
    }
    // The key filters cheaply, then the issuer and 20-byte number are compared in full; the first
    // match in list order wins.
    const uint32_t key = recordKey(issuer, number);
    for (const Node& n : nodes_) {
        if (n.lookupKey == key && n.issuer == issuer && std::memcmp(n.number, number, 20) == 0) {
            if (out) {
                *out = handleOf(n);
            }
            return 0;
        }
    }
    return 5;
}

int32_t FSCRLs::GetCRL(StoreHandle entry, FnxCRL** out)
{
    if (out) {
        *out = nullptr;
    }
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    const NodeIt it = findNode(entry);
    if (it == nodes_.end()) {
        return 5;
    }
    void* view = nullptr;
    // The caller gets the pointer returned by QueryInterface, not the stored node pointer.
    if (out == nullptr || it->crl->ops->QueryInterface(it->crl, FNX_IID_CRL, &view) != FNX_OK || view == nullptr) {
        return 4;
    }
    *out = static_cast<FnxCRL*>(view);
    return 0;
}

int32_t FSCRLs::Delete(StoreHandle entry)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    const NodeIt it = findNode(entry);
    if (it == nodes_.end()) {
        return 5;
    }
    // A CRL whose file stays would come back at the next reread: the node stays with it.
    if (!removeFile(joinPath(fsFolder_, it->name))) {
        return 3;
    }
    unlinkNode(it);
    return 0;
}

int32_t FSCRLs::GetStatusMark(StoreHandle entry)
{
    Lock lock(mutex_);
    if (!open_) {
        // 0 for a closed store or an unknown handle, the same as an unset mark.
        return 0;
    }
    const NodeIt it = findNode(entry);
    return it == nodes_.end() ? 0 : it->mark;
}

void FSCRLs::SetStatusMark(StoreHandle entry, int32_t mark)
{
    Lock lock(mutex_);
    const NodeIt it = findNode(entry);
    if (it != nodes_.end()) {
        it->mark = mark;
    }
}

// --- adding -----------------------------------------------------------------------------------------------

int32_t FSCRLs::writeAndAdd(const std::string& name, const DataBlob* crl)
{
    Held<FnxCRL> decoded;
    // The blob is decoded before writing, so one that does not decode never reaches the folder;
    // after the file is replaced, makeNode reads the decoded CRL into a node.
    if (!blobUsable(crl) || !facade_->ops->DecodeCRL(facade_, crl, &decoded.p) || decoded.p == nullptr) {
        return 4;
    }
    if (!replaceFile(joinPath(fsFolder_, name), crl->data, static_cast<size_t>(crl->length))) {
        return 3;
    }
    return makeNode(decoded.p, name);
}

int32_t FSCRLs::AddCRL(const DataBlob* crl, int32_t full)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    Held<FnxCRL> decoded;
    if (!blobUsable(crl) || !facade_->ops->DecodeCRL(facade_, crl, &decoded.p) || decoded.p == nullptr) {
        return 4;
    }
    uint8_t keyId[32] = {};
    uint8_t number[20] = {};
    char text[SFNX_KEY_ID_TEXT_SIZE] = {};
    if (!facade_->ops->GetCRLInfo(facade_, decoded.p, nullptr, nullptr, nullptr, keyId, number, nullptr)
        || !facade_->ops->KeyIdToText(facade_, keyId, 0, text)) {
        return 4;
    }
    char name[64] = {};
    // The name is "CA-", at most eight characters of key-id text, then Full or Delta; CRLs of the
    // same kind whose key-id text starts alike share one file.
    std::snprintf(name, sizeof name, "CA-%.8s-%s.crl", text, full ? "Full" : "Delta");
    return writeAndAdd(name, crl);
}

int32_t FSCRLs::AddCRLAs(const char* path, const DataBlob* crl)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    Held<FnxCRL> decoded;
    if (!blobUsable(crl) || !facade_->ops->DecodeCRL(facade_, crl, &decoded.p) || decoded.p == nullptr) {
        return 4;
    }
    if (path == nullptr) {
        return 3;
    }
    const std::string name = nameInFolder(fsFolder_, fileSystemPath(path));
    // An empty name from nameInFolder gives 3.
    if (name.empty()) {
        return 3;
    }
    return writeAndAdd(name, crl);
}

} // namespace nostrel
