#pragma once

// Maintaining a private key on a key medium: changing its password, copying its container to another medium
// and destroying it. The own key is not touched. Routines return 0 or a provider error code; the export bodies
// report through message boxes and answer 1 or 0.

#include "nostrel/SFennix.h"

#include <cstdint>

namespace nostrel {

int32_t ChangeKeyPassword(int32_t type, int32_t device, const char* oldPassword, const char* newPassword, int32_t item);
int32_t DestroyKeyOnMedium(int32_t type, int32_t device, const char* password, int32_t item);
// The item as stored, in a block from the facade that the caller frees.
int32_t ReadKeyContainer(int32_t type, int32_t device, const char* password, int32_t item, DataBlob* out);
int32_t WriteKeyContainer(int32_t type, int32_t device, const char* password, int32_t item, const DataBlob* block);
int32_t IsKeyOnMedium(int32_t type, int32_t device, const char* password, int32_t item, int32_t* present);

int32_t ChangePrivateKeyPassword();
int32_t BackupPrivateKey();
int32_t DestroyPrivateKey();

} // namespace nostrel
