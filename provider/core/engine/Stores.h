#pragma once

// The provider's pair of file stores on the settings' store folder: their counted start and stop, opening,
// closing and rereading. Every routine answers 1 while the stores were never started, 49 when a store
// operation fails, 6 when a store object cannot be made, or the settings cache's code.

#include <cstdint>

namespace nostrel {

int32_t InitializeStores(int32_t flags);
void FinalizeStores();

int32_t OpenFileStores();
int32_t CloseFileStores();
// force: close and open again on the settings' folder; otherwise reread both open stores in place.
int32_t OpenStores(bool force);

} // namespace nostrel
