/*
 * Allocates and releases the byte blocks handed to C callers, and copies model values into caller
 * buffers. allocateBlock puts a 16-byte header holding the size in front of the data pointer it
 * returns. freeBlock steps back by the same amount to read that size, wipe the data and free the
 * whole allocation, so it may only be given blocks that came from allocateBlock or the copy
 * helpers built on it. Those helpers all go through fillBlock, which touches the caller's blob
 * only after allocation succeeds. copyWide and copyText need room for a terminating zero.
 */
#include "Library.h"

#include <cstdlib>
#include <cstring>

namespace fennix {

namespace {

// Room in front of every block for its size, kept aligned for any data.
constexpr size_t kBlockHeader = 16;

} // namespace

Library& Library::instance()
{
    // A function-local static is built on the first call, and C++11 makes that first construction
    // thread-safe, so every slot shares one Library.
    static Library library;
    return library;
}

int32_t allocateBlock(DataBlob* out, int64_t size)
{
    // The cap is INT32_MAX because DataBlob.length is an int32_t and the size is stored there.
    if (out == nullptr || size < 0 || size > INT32_MAX) {
        return FNX_E_ARGUMENT;
    }
    // A zero size allocates nothing and gives null data; freeBlock accepts such a blob because it
    // skips null data.
    if (size == 0) {
        out->length = 0;
        out->data = nullptr;
        return FNX_OK;
    }
    // calloc zeroes both header and data; for example size 100 allocates 116 bytes, with the
    // header at raw and the caller's data at raw + 16.
    auto* raw = static_cast<uint8_t*>(std::calloc(1, kBlockHeader + static_cast<size_t>(size)));
    if (raw == nullptr) {
        return FNX_E_MEMORY;
    }
    const uint64_t stored = static_cast<uint64_t>(size);
    std::memcpy(raw, &stored, sizeof stored);
    out->length = static_cast<int32_t>(size);
    out->data = raw + kBlockHeader;
    return FNX_OK;
}

int32_t freeBlock(DataBlob* block)
{
    if (block == nullptr) {
        return FNX_E_ARGUMENT;
    }
    if (block->data != nullptr) {
        // This undoes the offset from allocateBlock: data at raw + 16 leads back to raw, where the
        // stored size tells wipe how many bytes to clear.
        uint8_t* raw = block->data - kBlockHeader;
        uint64_t stored = 0;
        std::memcpy(&stored, raw, sizeof stored);
        wipe(block->data, static_cast<size_t>(stored));
        std::free(raw);
    }
    block->length = 0;
    block->data = nullptr;
    return FNX_OK;
}

ByteView blobView(const DataBlob* in)
{
    need(in);
    if (in->length < 0 || (in->length > 0 && in->data == nullptr)) {
        failWith(FNX_E_ARGUMENT);
    }
    return ByteView(in->data, static_cast<size_t>(in->length));
}

int32_t copyPresent(const std::optional<Bytes>& bytes, DataBlob* out)
{
    if (!bytes) {
        return FNX_NOT_PRESENT;
    }
    return copyToBlock(*bytes, out);
}

namespace {

// A block of size bytes allocated for out and filled by write; out keeps its value on failure.
template <typename Write> int32_t fillBlock(size_t size, DataBlob* out, Write write)
{
    if (out == nullptr) {
        return FNX_E_ARGUMENT;
    }
    // The block is local, so *out keeps its old value when allocation fails and write is never
    // called.
    DataBlob block{0, nullptr};
    const int32_t rc = allocateBlock(&block, static_cast<int64_t>(size));
    if (rc != FNX_OK) {
        return rc;
    }
    write(block.data);
    *out = block;
    return FNX_OK;
}

} // namespace

int32_t copyToBlock(ByteView bytes, DataBlob* out)
{
    return fillBlock(bytes.size(), out, [&](uint8_t* data) {
        if (!bytes.empty()) {
            std::memcpy(data, bytes.data(), bytes.size());
        }
    });
}

int32_t gatherToBlock(const der::Gather& gathered, DataBlob* out)
{
    return fillBlock(gathered.size(), out, [&](uint8_t* data) { gathered.writeTo(data); });
}

int32_t copyWide(const std::u16string& text, uint16_t* out, int32_t* length)
{
    if (out == nullptr || length == nullptr) {
        return FNX_E_ARGUMENT;
    }
    // On entry *length is the capacity in 16-bit units, and on success it becomes the text length
    // without the terminator. The capacity must exceed the text size, so 5 characters need at
    // least 6 units. When it is too small, *length is left unchanged and out[0] is zeroed only if
    // there is any room.
    if (*length <= 0 || static_cast<uint64_t>(*length) <= text.size()) {
        if (*length > 0) {
            out[0] = 0;
        }
        return FNX_E_BUFFER;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        out[i] = text[i];
    }
    out[text.size()] = 0;
    *length = static_cast<int32_t>(text.size());
    return FNX_OK;
}

int32_t copyText(const std::string& text, char* out, int32_t size)
{
    if (out == nullptr) {
        return FNX_E_ARGUMENT;
    }
    // This follows the same capacity rule as copyWide (4 characters need size 5 or more), but the
    // size is an input only and no length is reported back.
    if (size <= 0 || static_cast<uint64_t>(size) <= text.size()) {
        if (size > 0) {
            out[0] = 0;
        }
        return FNX_E_BUFFER;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return FNX_OK;
}

} // namespace fennix
