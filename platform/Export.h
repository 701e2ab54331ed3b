#pragma once

// Symbols of the platform layer that other libraries and programs may call.
#if defined(QAX_PLATFORM_BUILD)
#define PLATFORM_API __attribute__((visibility("default")))
#else
#define PLATFORM_API
#endif
