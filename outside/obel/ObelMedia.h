#pragma once

// The key media of libObel.so: a list of medium types, each with a device interface (ext/Obel.h).
//
// Type 4 is the file system: device k is the folder registered in the per-user key-folder list
// (HKEY_CURRENT_USER, "Software\Velmora\Key Medias\File System\Folders") with OrderNumber k (the device name is the folder); item n is the file
// "Key-<n>.dat" in it, written atomically with mode 0600; a folder the medium creates gets mode 0700. It
// has no password. Types 0 to 3 are media that list no device on this system.
// A test build (OBEL_TEST_MEDIA) adds type 5, a protected medium with a password of its own: one device kept
// in the folder named by $QAX_OBEL_TEST_MEDIA, its password in a file there ("12345678" until changed);
// with $QAX_OBEL_TEST_FAIL_WRITE set, writes fail (set to "items", all but
// the password change). Type 6 is the same medium flagged as a hardware device
// (its folder is "hardware" below that one): an opened device hands out a key module (ObelKeyModule.h).

#include "ext/Obel.h"

#include <cstdint>

namespace obel {

int32_t enumDeviceTypes(uint32_t index, char* name);
ObelDevice* getInterface(const char* typeName);

} // namespace obel
