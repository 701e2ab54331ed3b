/*
 * Entry points of the key-media library (libObel.so) and the device interface it hands out.
 *
 * ObelEnumDeviceTypes(index, name): 0 when a medium type with that index exists (its name, at most 256
 * characters and the NUL, written to name); non-zero past the last type. Callers count up from 0.
 * ObelGetInterface(typeName): a new device interface of that medium type, or NULL; the caller releases it
 * with ReleaseDevice (slot 0), which frees it.
 *
 * Device interface: a C struct whose first member points to its 11 operations, each taking the interface
 * first and returning 0 for success (non-zero for failure). A device name is the text SelectDevice gave
 * (OBEL_NAME_SIZE bytes with the NUL). Items are numbered; item 6 is the protected key container.
 * Buffers are the caller's and are used during the call only.
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_OBEL_H
#define QAX_EXT_OBEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OBEL_NAME_SIZE 257 /* medium type and device names, with the NUL */

/* Medium type flags (GetFlags with no device name). */
#define OBEL_TYPE_CAN_DELETE 0x001
#define OBEL_TYPE_NO_PASSWORD 0x002
#define OBEL_TYPE_OWN_PASSWORD 0x008
#define OBEL_TYPE_HARDWARE 0x100
#define OBEL_TYPE_KEY_MODULE 0x400

/* Device flags (GetFlags with a device name). */
#define OBEL_DEVICE_CAN_DELETE 0x001
#define OBEL_DEVICE_CLEARS_WHOLE 0x004

typedef struct ObelDevice ObelDevice;

/*
 * ReadItem: with buffer NULL, *size receives the item's length; otherwise *size is the room of buffer on
 * input and the length read on output (a buffer too small fails).
 * GetFlags: name NULL gives the type's flags, a device name the opened device's flags; keyModule, when not
 * NULL, receives the device's key module (NULL when it has none).
 */
#define OBEL_DEVICE_OPERATIONS(X)                                                                                      \
    X(0, ReleaseDevice, int32_t, (ObelDevice * self))                                                                  \
    X(1, SelectDevice, int32_t, (ObelDevice * self, int32_t index, char* name /* OBEL_NAME_SIZE */, int32_t reserved)) \
    X(2, GetFlags, int32_t, (ObelDevice * self, const char* name, uint32_t* flags, void** keyModule))                  \
    X(3, OpenDevice, int32_t, (ObelDevice * self, const char* name, const char* password, int32_t options))            \
    X(4, CloseDevice, int32_t, (ObelDevice * self, const char* name, int32_t reserved))                                \
    X(5, ChangeDevicePassword, int32_t, (ObelDevice * self, const char* name, const char* password, int32_t reserved)) \
    X(6, ClearDevice, int32_t, (ObelDevice * self, const char* name, int32_t reserved))                                \
    X(7, Reserved7, int32_t, (ObelDevice * self))                                                                      \
    X(8,                                                                                                               \
      ReadItem,                                                                                                        \
      int32_t,                                                                                                         \
      (ObelDevice * self, const char* name, int32_t item, uint8_t* buffer, int32_t* size, int32_t reserved))           \
    X(9,                                                                                                               \
      WriteItem,                                                                                                       \
      int32_t,                                                                                                         \
      (ObelDevice * self, const char* name, int32_t item, const uint8_t* data, int32_t length, int32_t reserved))      \
    X(10, DeleteItem, int32_t, (ObelDevice * self, const char* name, int32_t item, int32_t reserved))

#define OBEL_DECLARE_OP(slot, name, result, params) result(*name) params;

typedef struct ObelDeviceOperations
{
    OBEL_DEVICE_OPERATIONS(OBEL_DECLARE_OP)
} ObelDeviceOperations;

#undef OBEL_DECLARE_OP

struct ObelDevice
{
    const ObelDeviceOperations* ops;
};

#define OBEL_SLOT_NUMBER(slot, name, result, params) OBEL_SLOT_##name = slot,

enum ObelDeviceSlot
{
    OBEL_DEVICE_OPERATIONS(OBEL_SLOT_NUMBER) OBEL_SLOT_COUNT = 11
};

#undef OBEL_SLOT_NUMBER

typedef int32_t (*ObelEnumDeviceTypesFn)(uint32_t index, char* name /* OBEL_NAME_SIZE */);
typedef ObelDevice* (*ObelGetInterfaceFn)(const char* typeName);

#ifdef __cplusplus
#define OBEL_STATIC_ASSERT static_assert
#else
#define OBEL_STATIC_ASSERT _Static_assert
#endif
#define OBEL_CHECK_SLOT(slot, name, result, params)                                                                    \
    OBEL_STATIC_ASSERT(offsetof(ObelDeviceOperations, name) == (slot) * sizeof(void*), "slot of " #name);
OBEL_DEVICE_OPERATIONS(OBEL_CHECK_SLOT)
#undef OBEL_CHECK_SLOT
OBEL_STATIC_ASSERT(sizeof(ObelDeviceOperations) == 11 * sizeof(void*), "11 operations");
OBEL_STATIC_ASSERT(offsetof(ObelDevice, ops) == 0, "table first");
#undef OBEL_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QAX_EXT_OBEL_H */
