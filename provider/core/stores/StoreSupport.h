#pragma once

// What the certificate and CRL stores share: the clock they read, the CRC-32 keys, times as ticks, and the
// files of a store folder (listing, reading, replacing, setting aside).
//
// Paths: the stores take and give folders in code page 1251; the file system sees UTF-8. Files are joined with
// '/'. A store file is replaced through a temporary file in the same folder, so a failed write leaves the
// file that was there.

#include "ext/Fennix.h"
#include "platform/SystemTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nostrel::stores {

// --- clock ----------------------------------------------------------------------------------------------

// The current UTC time as FILETIME ticks. Tests replace it; nullptr restores the system clock.
using UtcNow = uint64_t (*)();
uint64_t utcNow();
void setUtcNow(UtcNow now);

// --- times ----------------------------------------------------------------------------------------------

// A SYSTEMTIME as ticks; valid false when it is no valid time.
struct Ticks
{
    bool valid = false;
    uint64_t value = 0;
};

Ticks ticksOf(const SYSTEMTIME& time);
SYSTEMTIME systemTimeOf(uint64_t ticks);
// -1, 0 or 1 as a is earlier, equal or later; -1 when either is invalid (the facade's CompareTimes rule).
int compareTicks(const Ticks& a, const Ticks& b);

// --- keys -----------------------------------------------------------------------------------------------

constexpr size_t kKeyTextField = 2048;
constexpr size_t kKeyRecordSize = kKeyTextField + 20;

uint32_t crc32Of(const void* data, size_t length);
// CRC-32 of the 2068-byte record: the text in a zero-filled 2048-byte field, then the 20 bytes.
uint32_t recordKey(const std::string& text, const uint8_t* bytes20);

// --- files ----------------------------------------------------------------------------------------------

// Size and last-write time of a file as last read.
struct FileStamp
{
    uint32_t size = 0;
    uint64_t writeTicks = 0;
};

std::string fileSystemPath(const std::string& cp1251);
std::string joinPath(const std::string& folder, const std::string& name);

// The names of the regular files of folder whose name ends in suffix (compared case-insensitively), sorted.
// False when the folder cannot be listed.
bool listFiles(const std::string& folder, const char* suffix, std::vector<std::string>& names);
bool stampOf(const std::string& path, FileStamp& stamp);
// What a store file holds, for the size its decoder takes.
enum class StoreFile
{
    Certificate,
    Bundle,
    Crl
};

enum class FileRead
{
    Read,
    // Larger than the decoder of its kind takes: refused from its size, nothing of it read.
    TooLarge,
    Failed
};

// Reads a whole store file into out (left empty unless the result is Read).
FileRead readStoreFile(const std::string& path, StoreFile kind, std::vector<uint8_t>& out);
// Writes data as path through a temporary file and a rename. False leaves what was at path.
bool replaceFile(const std::string& path, const uint8_t* data, size_t length);
bool removeFile(const std::string& path);
// Moves a file that does not decode into the folder's ".undecodable" subfolder.
void setAside(const std::string& folder, const std::string& name);
// The file name of a path given by a caller when it names a plain file of folder ('/' or '\' separated,
// UTF-8), else empty.
std::string nameInFolder(const std::string& folder, const std::string& path);
bool endsWithNoCase(const std::string& text, const char* suffix);

} // namespace nostrel::stores
