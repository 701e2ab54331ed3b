// The certificate store: opening and rereading the folder, enumeration and status marks.
#include "FSCertificates.h"

#include "ModelObjects.h"

#include "ext/FennixCms.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace nostrel {

using namespace stores;

namespace {

// One byte of FSTORE_PATH_SIZE is left for the terminator that GetPath copies along with the path.
constexpr size_t kMaxPath = FSTORE_PATH_SIZE - 1;

} // namespace

// cursor_ starts at the end of the empty list, so FindNext before any FindFirst returns 6.
FSCertificates::FSCertificates(SFennixObject* facade, bool temporary)
    : FSCertificatesObject{&fsCertificatesOperations()}
    , facade_(facade)
    , temporary_(temporary)
    , cursor_(nodes_.end())
{}

FSCertificates::~FSCertificates()
{
    // Close unlinks every node, which releases each node's certificate reference, and clears the
    // file entries.
    Close();
    stopWatcher();
    // magic_ is cleared last, so the check in from() fails on this object from here on.
    magic_ = 0;
}

FSCertificates& FSCertificates::from(FSCertificatesObject* object)
{
    // The table address is checked before the cast; the magic check then rejects an object that
    // has the table but is not a live store.
    if (object == nullptr || object->ops != &fsCertificatesOperations()) {
        throw std::invalid_argument("not a certificate store");
    }
    auto* store = static_cast<FSCertificates*>(object);
    if (store->magic_ != kMagic) {
        throw std::invalid_argument("not a certificate store");
    }
    return *store;
}

// The handle is the node's id carried in a pointer-sized value. Ids start at 1 and only grow, so
// no handle is null and no handle is reused. For example, node id 7 gives handle value 7.
StoreHandle FSCertificates::handleOf(const Node& node)
{
    return reinterpret_cast<StoreHandle>(static_cast<uintptr_t>(node.id));
}

FSCertificates::NodeIt FSCertificates::findNode(StoreHandle handle)
{
    // The reverse of handleOf. An unknown handle, or the handle of a deleted node, gives
    // nodes_.end(), which callers report as 5.
    const auto found = byId_.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
    return found == byId_.end() ? nodes_.end() : found->second;
}

bool FSCertificates::issuerAndSerial(FnxCertificate* cert, std::string& issuer, uint8_t* serial)
{
    // The facade writes the issuer text into this zeroed buffer and the 20 serial bytes straight
    // into the caller's buffer.
    char text[SFNX_NAME_TEXT_SIZE] = {};
    if (!facade_->ops->GetCertificateIssuerAndSerial(facade_, cert, text, serial, nullptr)) {
        return false;
    }
    issuer = text;
    return true;
}

FSCertificates::NodeIt FSCertificates::findByIssuerSerial(const std::string& issuer, const uint8_t* serial)
{
    // recordKey only picks a bucket, and several nodes can share a key. Each candidate is
    // therefore compared on the full issuer and all 20 serial bytes, and the first match wins.
    const uint32_t key = recordKey(issuer, serial);
    NodeIt best = nodes_.end();
    const auto range = byKey_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        const Node& n = *it->second;
        if (n.issuer == issuer && std::memcmp(n.serial, serial, 20) == 0) {
            best = it->second;
            break;
        }
    }
    return best;
}

// --- opening ----------------------------------------------------------------------------------------------

int32_t FSCertificates::Open(const char* folder, int32_t watch, int32_t deleteUndecodable)
{
    // The lock is re-entrant: reread calls Open while it already holds it, and FindFirst calls
    // FindNext under it.
    Lock lock(mutex_);
    // When folder is null this is a reread, and watching follows the watch argument.
    keepWatching_ = watch != 0;
    if (folder != nullptr) {
        // Closing ends watching; the new folder is watched as this call asks.
        closeLocked();
        // Set again because closeLocked has just cleared keepWatching_.
        keepWatching_ = watch != 0;
        const size_t length = std::strlen(folder);
        // Returns 3 with the store already closed; path_ and fsFolder_ keep their earlier values.
        if (length == 0 || length > kMaxPath) {
            return 3;
        }
        {
            std::lock_guard<std::mutex> g(pathMutex_);
            path_ = folder;
        }
        // path_ keeps the text as given, while fsFolder_ holds the form the file functions use.
        fsFolder_ = fileSystemPath(folder);
        memoryOnly_ = false;
    } else if (fsFolder_.empty()) {
        if (!temporary_) {
            return 7;
        }
        // A temporary store without a folder holds what it is given in memory.
        memoryOnly_ = true;
        open_ = true;
        fullRead_ = false;
        return 0;
    }
    // A memory-only store has no files to read, so reopening it only marks it open.
    if (memoryOnly_) {
        open_ = true;
        return 0;
    }
    // Mark and sweep: readFile and registerEntry mark the files still present, and the loop at 178
    // drops the entries of files that are gone.
    for (FileEntry& e : files_) {
        e.seen = false;
    }
    bool problem = false;
    // .cer files are read before .p7b bundles. addNode skips a certificate that is already stored,
    // so a certificate found in both kinds of file belongs to its .cer file.
    for (const bool bundle : {false, true}) {
        std::vector<std::string> names;
        // A folder that cannot be listed closes the store fully.
        if (!listFiles(fsFolder_, bundle ? ".p7b" : ".cer", names)) {
            closeLocked();
            return 3;
        }
        for (const std::string& name : names) {
            // Every file is still read after a failure. problem only records that some file
            // failed.
            problem |= !readFile(name, bundle, deleteUndecodable != 0);
        }
    }
    // next is taken before dropEntry erases the entry.
    for (auto it = files_.begin(); it != files_.end();) {
        auto next = std::next(it);
        if (!it->seen) {
            dropEntry(&*it);
        }
        it = next;
    }
    open_ = true;
    // The watcher is started only after open_ is set, because the watcher's isOpen reads that
    // flag.
    if (keepWatching_ && !watcher_.ensure(host_, fsFolder_)) {
        closeLocked();
        return 3;
    }
    // After the first full read, later rereads skip files whose stamp is unchanged. closeLocked
    // sets fullRead_ back to true.
    fullRead_ = false;
    // 1 means the store is open but at least one file could not be read.
    return problem ? 1 : 0;
}

int FSCertificates::reread(const std::atomic<bool>& stop)
{
    Lock lock(mutex_, std::defer_lock);
    // The lock is polled every 20 ms instead of waited on. That way, when closeLocked stops the
    // watcher while holding the lock, the stop flag still ends the wait.
    while (!lock.try_lock_for(std::chrono::milliseconds(20))) {
        if (stop.load()) {
            return 0;
        }
    }
    // Checked again under the lock, because the store may have closed or stopped watching while
    // this call waited.
    if (!open_ || !keepWatching_ || stop.load()) {
        return 0;
    }
    // A null folder rereads the same folder, keeps watching and sets aside files that cannot be
    // decoded.
    return Open(nullptr, 1, 1);
}

// Reads one file when it is new or changed; false when it was a problem.
bool FSCertificates::readFile(const std::string& name, bool bundle, bool deleteUndecodable)
{
    const std::string path = joinPath(fsFolder_, name);
    FileEntry* entry = nullptr;
    // A known file is marked seen even when it turns out unchanged, so the sweep in Open keeps it.
    const auto known = filesByName_.find(name);
    if (known != filesByName_.end()) {
        entry = &*known->second;
        entry->seen = true;
    }
    FileStamp stamp;
    const bool measured = stampOf(path, stamp);
    // Example: the same size with a write time no later than the stored one counts as unchanged. A
    // file whose stamp cannot be read always counts as changed.
    const bool changed =
        entry == nullptr || !measured || entry->stamp.size != stamp.size || entry->stamp.writeTicks < stamp.writeTicks;
    if (!fullRead_ && !changed) {
        return true;
    }
    // A changed file no longer holds what its nodes say.
    if (entry) {
        // The entry is erased, so registerEntry later makes a fresh one. A file that then fails to
        // decode has no entry, so the next reread tries it again.
        dropEntry(entry);
        entry = nullptr;
    }
    if (bundle) {
        return readBundle(name, entry, deleteUndecodable);
    }
    std::vector<uint8_t> data;
    const FileRead read = readStoreFile(path, StoreFile::Certificate, data);
    if (read == FileRead::Failed) {
        return false;
    }
    const DataBlob in{static_cast<int32_t>(data.size()), data.data()};
    FnxCertificate* raw = nullptr;
    // A file too large for the decoder is as undecodable as one it refuses.
    if (read == FileRead::TooLarge || data.empty() || !facade_->ops->DecodeCertificate(facade_, &in, &raw)
        || raw == nullptr) {
        // The file is set aside only on request; either way the call reports a problem.
        if (deleteUndecodable) {
            setAside(fsFolder_, name);
        }
        return false;
    }
    Held<FnxCertificate> cert(raw);
    // registerEntry stamps the file. The node can then point to the entry.
    if (registerEntry(name, entry) != 0) {
        return false;
    }
    // addNode returns 0 for a duplicate too, so a .cer file repeating a stored certificate keeps
    // an entry but gets no node.
    return addNode(cert.p, entry, nullptr) == 0;
}

bool FSCertificates::readBundle(const std::string& name, FileEntry*& entry, bool deleteUndecodable)
{
    std::vector<uint8_t> data;
    const FileRead read = readStoreFile(joinPath(fsFolder_, name), StoreFile::Bundle, data);
    if (read == FileRead::Failed) {
        return false;
    }
    FnxSignedData* raw = nullptr;
    // An empty or too-large bundle counts as 4. Only a 4 sets the file aside, so other failures
    // leave it in place.
    const int32_t rc =
        read == FileRead::TooLarge || data.empty() ? 4 : signedDataOf(facade_, data.data(), data.size(), raw);
    if (rc == 4 && deleteUndecodable) {
        setAside(fsFolder_, name);
    }
    if (rc != 0) {
        return false;
    }
    Held<FnxSignedData> sd(raw);
    int32_t count = 0;
    // When the count cannot be read, or the file cannot be registered, nothing of the bundle is
    // added.
    if (sd.p->ops->GetCertificateCount(sd.p, &count) != FNX_OK || registerEntry(name, entry) != 0) {
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        Held<FnxCertificate> cert(bundleCertificate(sd.p, i));
        // A certificate that cannot be taken or added makes the result false, but the bundle's
        // other certificates are still added.
        ok &= cert.p != nullptr && addNode(cert.p, entry, nullptr) == 0;
    }
    return ok;
}

int32_t FSCertificates::registerEntry(const std::string& name, FileEntry*& entry)
{
    auto known = filesByName_.find(name);
    if (known == filesByName_.end()) {
        // A new entry starts unseen. If stamping it fails, it stays unseen and the sweep in Open
        // removes it.
        files_.push_back(FileEntry{name, {}, false});
        // std::list keeps element addresses stable, so the FileEntry pointers held by nodes stay
        // valid until their entry is erased.
        known = filesByName_.emplace(name, std::prev(files_.end())).first;
    }
    entry = &*known->second;
    if (!stampOf(joinPath(fsFolder_, name), entry->stamp)) {
        return 3;
    }
    entry->seen = true;
    return 0;
}

void FSCertificates::dropNodesOf(const FileEntry* entry)
{
    // A linear scan over all nodes; next is saved because unlinkNode erases the current one.
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        auto next = std::next(it);
        if (it->file == entry) {
            unlinkNode(it);
        }
        it = next;
    }
}

void FSCertificates::dropEntry(FileEntry* entry)
{
    // Nodes go first because they point at the entry that is erased next.
    dropNodesOf(entry);
    const auto known = filesByName_.find(entry->name);
    if (known != filesByName_.end()) {
        files_.erase(known->second);
        filesByName_.erase(known);
    }
}

// Unlinks and frees a node, moving the cursor past it.
void FSCertificates::unlinkNode(NodeIt it)
{
    // Moving the cursor lets an enumeration in progress continue at the node after the removed
    // one.
    if (cursor_ == it) {
        ++cursor_;
    }
    // Only the pair for this node is erased; other nodes with the same key keep theirs.
    const auto range = byKey_.equal_range(it->duplicateKey);
    for (auto k = range.first; k != range.second; ++k) {
        if (k->second == it) {
            byKey_.erase(k);
            break;
        }
    }
    byId_.erase(it->id);
    if (it->cert) {
        it->cert->ops->Release(it->cert);
    }
    nodes_.erase(it);
}

int32_t FSCertificates::addNode(FnxCertificate* cert, FileEntry* file, StoreHandle* out)
{
    Node node;
    // A certificate whose issuer or serial cannot be read gives 4.
    if (!issuerAndSerial(cert, node.issuer, node.serial)) {
        return 4;
    }
    node.duplicateKey = recordKey(node.issuer, node.serial);
    // A certificate already stored returns 0 without a new node and leaves out untouched.
    if (findByIssuerSerial(node.issuer, node.serial) != nodes_.end()) {
        return 0;
    }
    SFennixObject* f = facade_;
    char subject[SFNX_NAME_TEXT_SIZE] = {};
    if (!f->ops->GetCertificateSubjectType(f, cert, &node.subjectType, &node.subtype)
        || !f->ops->GetPublicKeyType(f, cert, &node.keyType)
        || !f->ops->GetCertificateValidity(f, cert, &node.notBefore, &node.notAfter, nullptr, nullptr, nullptr)) {
        return 4;
    }
    // A certificate without a subject key identifier or key usage has a zero identifier and no usage bits.
    if (!f->ops->GetCertificateSubjectInfo(f,
                                           cert,
                                           subject,
                                           node.keyId,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr)) {
        // Zeroed before the retry, which asks only for the subject. If that retry also fails, the
        // result is 4.
        std::memset(node.keyId, 0, sizeof node.keyId);
        if (!f->ops->GetCertificateSubjectInfo(f,
                                               cert,
                                               subject,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr)) {
            return 4;
        }
    }
    if (!f->ops->GetCertificateKeyUsage(f, cert, &node.keyUsage)) {
        node.keyUsage = 0;
    }
    node.subject = subject;
    // Ticks are computed once here, so later comparisons such as the one in SetStatusChecked need
    // no conversion.
    node.notBeforeTicks = ticksOf(node.notBefore);
    node.notAfterTicks = ticksOf(node.notAfter);
    node.file = file;
    // Post-increment: the first node gets id 1.
    node.id = nextId_++;
    // The node holds its own reference, released in unlinkNode; the caller keeps the reference it
    // passed in.
    cert->ops->AddRef(cert);
    node.cert = cert;
    nodes_.push_back(std::move(node));
    const NodeIt it = std::prev(nodes_.end());
    // Both indexes store the list iterator, which std::list keeps valid until the node is erased.
    byId_.emplace(it->id, it);
    byKey_.emplace(it->duplicateKey, it);
    if (out) {
        *out = handleOf(*it);
    }
    return 0;
}

// --- closing ----------------------------------------------------------------------------------------------

void FSCertificates::Close()
{
    Lock lock(mutex_);
    closeLocked();
}

void FSCertificates::closeLocked()
{
    if (open_) {
        open_ = false;
        keepWatching_ = false;
    }
    // The watcher ends at its next look at the flags; while it waits for the lock it gives up.
    stopWatcher();
    while (!nodes_.empty()) {
        unlinkNode(nodes_.begin());
    }
    // Cleared after the nodes, which point into files_. path_ and fsFolder_ are kept, so
    // Open(nullptr) after Close rereads the same folder.
    files_.clear();
    filesByName_.clear();
    cursor_ = nodes_.end();
    // The next Open reads every file, whatever its stamp.
    fullRead_ = true;
}

void FSCertificates::stopWatcher()
{
    watcher_.stop();
}

void FSCertificates::StopWatching()
{
    // Atomic and unlocked. The store stays open; only watching ends.
    keepWatching_ = false;
    stopWatcher();
}

bool FSCertificates::watcherRunning()
{
    return watcher_.running();
}

int32_t FSCertificates::IsOpen()
{
    return open_ ? 1 : 0;
}

void FSCertificates::GetPath(char* out)
{
    if (out == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> g(pathMutex_);
    // out must hold path_.size() + 1 bytes; Open never stores a path longer than kMaxPath.
    std::memcpy(out, path_.c_str(), path_.size() + 1);
}

int32_t FSCertificates::CreateEmpty(FSCertificatesObject** out)
{
    if (out == nullptr) {
        return 3;
    }
    *out = new FSCertificates(facade_, true);
    return 0;
}

void FSCertificates::Release()
{
    // The destructor closes the store and stops its watcher.
    delete this;
}

// --- enumeration and marks --------------------------------------------------------------------------------

bool FSCertificates::passesFilter(const Node& node, int32_t useFilter, int32_t subjectType, int32_t subtype)
{
    if (!useFilter) {
        return true;
    }
    if (node.subjectType != subjectType) {
        return false;
    }
    // For subject type 2, a query subtype of 0 matches any node, and a node subtype of 0 matches
    // any query. For other types the subtype is ignored.
    return subjectType != 2 || subtype == 0 || node.subtype == subtype || node.subtype == 0;
}

int32_t FSCertificates::Count(int32_t* count, int32_t useFilter, int32_t subjectType, int32_t subtype)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    int32_t n = 0;
    for (const Node& node : nodes_) {
        n += passesFilter(node, useFilter, subjectType, subtype) ? 1 : 0;
    }
    // A null count still returns 0.
    if (count) {
        *count = n;
    }
    return 0;
}

int32_t FSCertificates::FindFirst(StoreHandle* out, int32_t useFilter, int32_t subjectType, int32_t subtype)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    // Resets the shared cursor. The store has one cursor, so one enumeration runs at a time.
    cursor_ = nodes_.begin();
    return FindNext(out, useFilter, subjectType, subtype);
}

int32_t FSCertificates::FindNext(StoreHandle* out, int32_t useFilter, int32_t subjectType, int32_t subtype)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    while (cursor_ != nodes_.end()) {
        // The cursor moves before the test, so the next call resumes after the node returned.
        const Node& node = *cursor_++;
        if (passesFilter(node, useFilter, subjectType, subtype)) {
            if (out) {
                *out = handleOf(node);
            }
            return 0;
        }
    }
    if (out) {
        *out = nullptr;
    }
    // 6 with a null handle once the list is exhausted.
    return 6;
}

int32_t FSCertificates::IsStatusFresh(StoreHandle entry)
{
    Lock lock(mutex_);
    if (!open_) {
        return 0;
    }
    const NodeIt it = findNode(entry);
    if (it == nodes_.end() || !it->checked) {
        return 0;
    }
    // A mark is fresh while now <= checkedUntil. An expired mark is cleared, so later calls return
    // 0 at once.
    if (utcNow() <= it->checkedUntil) {
        return 1;
    }
    it->checked = false;
    return 0;
}

void FSCertificates::SetStatusChecked(StoreHandle entry, int32_t checked)
{
    Lock lock(mutex_);
    // Unlike the queries, this does not check open_; an unknown handle is ignored.
    const NodeIt it = findNode(entry);
    if (it == nodes_.end()) {
        return;
    }
    it->checked = checked != 0;
    if (it->checked) {
        const uint64_t now = utcNow();
        const Ticks nowTicks{true, now};
        // An expired certificate's mark lasts no longer than this moment.
        if (compareTicks(it->notAfterTicks, nowTicks) <= 0) {
            // With checkedUntil equal to now, the mark is stale as soon as the clock moves on.
            it->checkedUntil = now;
        } else {
            // Example: with lifetime_ 60, checkedUntil is now plus 60 × FILETIME_TICKS_PER_SECOND.
            it->checkedUntil = now + static_cast<uint64_t>(lifetime_) * platform::FILETIME_TICKS_PER_SECOND;
        }
    }
}

void FSCertificates::SetStatusLifetime(int32_t seconds)
{
    Lock lock(mutex_);
    // Negative values become 0. Every mark is cleared because its checkedUntil was based on the
    // old lifetime.
    lifetime_ = seconds < 0 ? 0 : seconds;
    for (Node& node : nodes_) {
        node.checked = false;
    }
}

int32_t FSCertificates::GetCertificate(StoreHandle entry, FnxCertificate** out)
{
    // out is cleared first, so every failure, including a closed store, leaves it null.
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
    if (out == nullptr || it->cert->ops->QueryInterface(it->cert, FNX_IID_CERTIFICATE, &view) != FNX_OK
        || view == nullptr) {
        // A null out gives 4 even for a valid handle.
        return 4;
    }
    *out = static_cast<FnxCertificate*>(view);
    return 0;
}

} // namespace nostrel
