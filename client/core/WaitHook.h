// The core's wait hook: long operations of the core (backup, restore, import, upgrade) call
// ProcessMessages() between files, rows and steps so that the busy window stays responsive.
#pragma once

#include <functional>

namespace qax {

// Runs the hook; by default lets the Qt application (when there is one) process its pending events.
void ProcessMessages();

// Replaces the hook (the program or a test); an empty one restores the default.
void SetWaitHook(std::function<void()> Hook);

} // namespace qax
