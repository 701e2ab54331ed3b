// The certificate store: adding certificates and bundles as files, and deleting them (also out of a bundle).
#include "FSCertificates.h"
#include "ModelObjects.h"

#include <cstdio>
#include <cstring>

namespace nostrel {

using namespace stores;

// --- adding -----------------------------------------------------------------------------------------------

// Writes a certificate as the file `name` of the folder and adds it (memory-only: adds it alone).
int32_t FSCertificates::addEncoded(const std::string& name, const DataBlob* encoded, StoreHandle* out)
{
    FnxCertificate* raw = nullptr;
    // Undecodable or unusable input gives 4 before anything is written.
    if (!blobUsable(encoded) || !facade_->ops->DecodeCertificate(facade_, encoded, &raw) || raw == nullptr) {
        return 4;
    }
    Held<FnxCertificate> cert(raw);
    std::string issuer;
    uint8_t serial[20] = {};
    if (!issuerAndSerial(cert.p, issuer, serial)) {
        return 4;
    }
    const NodeIt stored = findByIssuerSerial(issuer, serial);
    // An already stored certificate returns its existing handle, and no file is written.
    if (stored != nodes_.end()) {
        if (out) {
            *out = handleOf(*stored);
        }
        return 0;
    }
    if (memoryOnly_) {
        // A memory-only store keeps the node with no file.
        return addNode(cert.p, nullptr, out);
    }
    std::string file = name;
    if (file.empty()) {
        char text[SFNX_SERIAL_TEXT_SIZE] = {};
        if (!facade_->ops->SerialToText(facade_, serial, 0, text)) {
            return 4;
        }
        // With no name given, the file is "CA-" plus the serial text plus ".cer".
        file = std::string("CA-") + text + ".cer";
    }
    const std::string path = joinPath(fsFolder_, file);
    // A file of that name is replaced, and with it what was read from it.
    const auto known = filesByName_.find(file);
    if (known != filesByName_.end()) {
        dropEntry(&*known->second);
    }
    // The old entry is already dropped, so if writing fails its certificates are gone from memory
    // until the next reread.
    if (!replaceFile(path, encoded->data, static_cast<size_t>(encoded->length))) {
        return 3;
    }
    FileEntry* entry = nullptr;
    int32_t rc = registerEntry(file, entry);
    if (rc == 0) {
        rc = addNode(cert.p, entry, out);
    }
    // On failure the new entry and the written file are both removed, so the folder and the nodes
    // agree.
    if (rc != 0) {
        if (entry) {
            dropEntry(entry);
        }
        removeFile(path);
    }
    return rc;
}

int32_t FSCertificates::AddCertificate(const DataBlob* encoded, StoreHandle* out)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    // An empty name makes addEncoded derive one from the serial.
    return addEncoded({}, encoded, out);
}

int32_t FSCertificates::AddCertificateAs(const char* name, const DataBlob* encoded, StoreHandle* out)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    if (name == nullptr) {
        return 3;
    }
    const std::string file = fileSystemPath(name) + ".cer";
    // The name must come back unchanged from nameInFolder, or the call returns 3. A memory-only
    // store skips this check.
    if (!memoryOnly_ && nameInFolder(fsFolder_, file) != file) {
        return 3;
    }
    return addEncoded(file, encoded, out);
}

// True when every certificate of the signed data is stored already (a certificate that cannot be taken is not).
bool FSCertificates::holdsAllOf(FnxSignedData* sd, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        Held<FnxCertificate> cert(bundleCertificate(sd, i));
        std::string issuer;
        uint8_t serial[20] = {};
        // A certificate that cannot be taken or read counts as not held, so the bundle is written.
        if (!cert.p || !issuerAndSerial(cert.p, issuer, serial) || findByIssuerSerial(issuer, serial) == nodes_.end()) {
            return false;
        }
    }
    return true;
}

int32_t FSCertificates::AddBundle(const DataBlob* signedData)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    if (!blobUsable(signedData)) {
        return 4;
    }
    FnxSignedData* raw = nullptr;
    const int32_t rc = signedDataOf(facade_, signedData->data, static_cast<size_t>(signedData->length), raw);
    // 3 is passed on as it is; any other failure to decode becomes 4.
    if (rc == 3) {
        return 3;
    }
    if (rc != 0) {
        return 4;
    }
    Held<FnxSignedData> sd(raw);
    int32_t count = 0;
    if (sd.p->ops->GetCertificateCount(sd.p, &count) != FNX_OK) {
        return 4;
    }
    FileEntry* entry = nullptr;
    if (!memoryOnly_ && holdsAllOf(sd.p, count)) {
        // Nothing new: another file would only repeat what the folder holds.
        return 0;
    }
    if (!memoryOnly_) {
        const SYSTEMTIME t = systemTimeOf(utcNow());
        char name[96] = {};
        // Named from the current UTC time, down to the millisecond, and the certificate count as
        // four hex digits; for example, 26 certificates end the name in "-001a.p7b".
        std::snprintf(name,
                      sizeof name,
                      "CA-%d-%02d-%02d-%02d-%02d-%02d-%03d-%04x.p7b",
                      t.wYear,
                      t.wMonth,
                      t.wDay,
                      t.wHour,
                      t.wMinute,
                      t.wSecond,
                      t.wMilliseconds,
                      static_cast<unsigned>(count));
        const auto known = filesByName_.find(name);
        // A name repeated within the same millisecond and with the same count replaces the older
        // file's entry and nodes.
        if (known != filesByName_.end()) {
            dropEntry(&*known->second);
        }
        if (!replaceFile(joinPath(fsFolder_, name), signedData->data, static_cast<size_t>(signedData->length))) {
            return 3;
        }
        const int32_t registered = registerEntry(name, entry);
        if (registered != 0) {
            // Returns the registration error with the file already written.
            return registered;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        Held<FnxCertificate> cert(bundleCertificate(sd.p, i));
        if (cert.p) {
            // Results are ignored: duplicates and failures are skipped, and the call still returns
            // 0.
            addNode(cert.p, entry, nullptr);
        }
    }
    return 0;
}

// --- deleting ---------------------------------------------------------------------------------------------

int32_t FSCertificates::Delete(StoreHandle entry)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    const NodeIt it = findNode(entry);
    if (it == nodes_.end()) {
        return 5;
    }
    FileEntry* file = it->file;
    // A node with no file, from a memory-only store or a deleted bundle, is only unlinked.
    if (file == nullptr) {
        unlinkNode(it);
        return 0;
    }
    const size_t dot = file->name.rfind('.');
    // Only a name ending in ".cer" after its last dot counts as a single file; anything else is
    // treated as a bundle.
    const bool single = dot != std::string::npos && file->name.compare(dot, std::string::npos, ".cer") == 0;
    if (single) {
        // The node stays when its file stays, or it would come back at the next reread.
        if (!removeFile(joinPath(fsFolder_, file->name))) {
            return 3;
        }
        unlinkNode(it);
        // The entry goes with its file, and the next reread will not find the file again.
        dropEntry(file);
        return 0;
    }
    const int32_t rc = removeFromBundle(*it);
    // The node is unlinked even when rewriting the bundle fails; the bundle's code is returned.
    unlinkNode(it);
    return rc;
}

// Takes the node's certificate out of its bundle file: rewrites the bundle, or deletes it when it held only that
// certificate.
int32_t FSCertificates::removeFromBundle(const Node& node)
{
    FileEntry* file = node.file;
    const std::string path = joinPath(fsFolder_, file->name);
    std::vector<uint8_t> data;
    const FileRead read = readStoreFile(path, StoreFile::Bundle, data);
    if (read != FileRead::Read) {
        // A bundle too large to read gives 4; any other read failure gives 3.
        return read == FileRead::TooLarge ? 4 : 3;
    }
    FnxSignedData* raw = nullptr;
    const int32_t decoded = data.empty() ? 4 : signedDataOf(facade_, data.data(), data.size(), raw);
    if (decoded != 0) {
        return decoded == 3 ? 3 : 4;
    }
    Held<FnxSignedData> sd(raw);
    int32_t count = 0;
    if (sd.p->ops->GetCertificateCount(sd.p, &count) != FNX_OK) {
        return 4;
    }
    int32_t index = -1;
    // The first certificate with the node's issuer and serial is the one removed.
    for (int32_t i = 0; i < count && index < 0; ++i) {
        Held<FnxCertificate> cert(bundleCertificate(sd.p, i));
        std::string issuer;
        uint8_t serial[20] = {};
        if (cert.p && issuerAndSerial(cert.p, issuer, serial) && issuer == node.issuer
            && std::memcmp(serial, node.serial, 20) == 0) {
            index = i;
        }
    }
    if (index < 0) {
        // 5 when the file no longer holds the certificate.
        return 5;
    }
    if (sd.p->ops->RemoveCertificate(sd.p, index) != FNX_OK) {
        return 4;
    }
    if (count == 1) {
        if (!removeFile(path)) {
            return 3;
        }
        // Other nodes of the file are none: the bundle held only this certificate.
        const auto known = filesByName_.find(file->name);
        // The entry is erased directly, not through dropEntry, because dropEntry would also unlink
        // the node that Delete unlinks right after this returns.
        if (known != filesByName_.end()) {
            files_.erase(known->second);
            filesByName_.erase(known);
        }
        // The node being deleted still points at the erased entry; setting the pointer to null
        // leaves no pointer into files_.
        for (Node& n : nodes_) {
            if (n.file == file) {
                n.file = nullptr;
            }
        }
        return 0;
    }
    // The model object supplies FreeBuffer for the encoded buffer.
    FnxInterface* model = facade_->ops->GetFennix(facade_);
    DataBlob encoded{0, nullptr};
    if (sd.p->ops->EncodeContentInfo(sd.p, &encoded) != FNX_OK) {
        return 4;
    }
    const bool written = replaceFile(path, encoded.data, static_cast<size_t>(encoded.length));
    // The buffer is freed whether or not the write succeeded.
    model->ops->FreeBuffer(model, &encoded);
    if (!written) {
        return 3;
    }
    // The rewritten bundle is what the entry says, so the next reread leaves it alone.
    stampOf(path, file->stamp);
    return 0;
}

int32_t FSCertificates::RemoveCertificate(FnxCertificate* cert)
{
    Lock lock(mutex_);
    if (!open_) {
        return 2;
    }
    std::string issuer;
    uint8_t serial[20] = {};
    // A certificate without ops, or one whose issuer and serial cannot be read, gives 4.
    if (cert == nullptr || cert->ops == nullptr || !issuerAndSerial(cert, issuer, serial)) {
        return 4;
    }
    const NodeIt it = findByIssuerSerial(issuer, serial);
    if (it == nodes_.end()) {
        return 5;
    }
    // Delete takes the re-entrant lock a second time and does the removal.
    return Delete(handleOf(*it));
}

} // namespace nostrel
