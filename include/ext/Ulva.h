/*
 * Entry points of the registry-file library (libUlva.so).
 *
 * A second registry of three roots, each kept in one registry-export file in the library's folder (set with
 * UlvaSetFolder; without one, a folder of the library's own beside the registry hives). The functions take
 * the arguments of their Win32 counterparts and return 0 for success or a Win32 error code. A key operation
 * reads the root's file as it is on disk at that moment, so a file replaced on disk is what the next
 * operation sees; a write replaces the file atomically (mode 0600).
 *
 * Data exports: UlvaHKEY_LOCAL_MACHINE, UlvaHKEY_CURRENT_USER and UlvaHKEY_USERS are UlvaHKEY variables
 * holding the three root handles; they stay valid while the library is loaded.
 * UlvaRegGetRegFile(root, out, room): the full path of the file behind a root (0, or 234 when room is short).
 * UlvaSetFolder(folder): the folder of the three files for the calls that follow (NULL or empty: the default
 * folder); process-wide.
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_ULVA_H
#define QAX_EXT_ULVA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* UlvaHKEY;

typedef int32_t (*UlvaRegOpenKeyExFn)(UlvaHKEY key, const char* subKey, uint32_t options, uint32_t sam, UlvaHKEY* out);
typedef int32_t (*UlvaRegCreateKeyExFn)(UlvaHKEY key,
                                        const char* subKey,
                                        uint32_t reserved,
                                        char* keyClass,
                                        uint32_t options,
                                        uint32_t sam,
                                        void* security,
                                        UlvaHKEY* out,
                                        uint32_t* disposition);
typedef int32_t (*UlvaRegCloseKeyFn)(UlvaHKEY key);
typedef int32_t (*UlvaRegQueryValueExFn)(
    UlvaHKEY key, const char* name, uint32_t* reserved, uint32_t* type, uint8_t* data, uint32_t* size);
typedef int32_t (*UlvaRegSetValueExFn)(
    UlvaHKEY key, const char* name, uint32_t reserved, uint32_t type, const uint8_t* data, uint32_t size);
typedef int32_t (*UlvaRegEnumKeyFn)(UlvaHKEY key, uint32_t index, char* name, uint32_t room);
typedef int32_t (*UlvaRegEnumValueFn)(UlvaHKEY key,
                                      uint32_t index,
                                      char* name,
                                      uint32_t* nameRoom,
                                      uint32_t* reserved,
                                      uint32_t* type,
                                      uint8_t* data,
                                      uint32_t* size);
typedef int32_t (*UlvaRegGetRegFileFn)(UlvaHKEY root, char* out, uint32_t room);
typedef void (*UlvaSetFolderFn)(const char* folder);

#ifdef __cplusplus
}
#endif

#endif /* QAX_EXT_ULVA_H */
