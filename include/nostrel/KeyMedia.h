/*
 * Key-medium records and the provider's key-media wrapper (Obel).
 *
 * KeyMediaSelection: the key dialogs' choice of a medium (type index, device index, password), also the
 * layout of the key-medium settings group (only the two integers are stored).
 * KeyMediaParams: the medium named by the provider's caller for reading a key without a dialog; a non-empty
 * PasswordCheck must equal Password.
 * Both packed, 32-bit little-endian integers, NUL-terminated code page 1251 texts. Password fields are the
 * caller's; whoever fills one wipes it when done.
 *
 * ObelWrapper: a C struct whose first member points to its 6 operations, then the module handle and the
 * library's two entry points (ext/Obel.h), which the dialog library reads straight out of the object; the
 * entry points are meaningful only while the library is loaded (Load returned 1). Slot 0 is a helper of
 * slot 3. No operation lets an exception out. The provider owns the wrapper; the dialog library borrows it.
 *
 * Password policy (CheckPassword): 0 when the password passes, else the flags OBEL_POLICY_*; 1 and 2 come
 * alone. PasswordPolicyText writes the texts of the set flags in the order 1, 2, 8, 4, 16 joined by ".\n"
 * (code page 1251, at most OBEL_POLICY_TEXT_SIZE bytes with the NUL).
 *
 * Freestanding C11.
 */
#ifndef QAX_NOSTREL_KEYMEDIA_H
#define QAX_NOSTREL_KEYMEDIA_H

#include "ext/Obel.h"
#include "nostrel/Records.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KEY_MEDIA_PASSWORD_SIZE 65                     /* KeyMediaSelection.password, with the NUL */
#define KEY_PARAMS_PASSWORD_SIZE QAX_KEY_PASSWORD_SIZE /* KeyMediaParams.Password and PasswordCheck, with the NUL */
#define OBEL_POLICY_TEXT_SIZE 512                      /* PasswordPolicyText output */
#define OBEL_KEY_TYPE_NAME_SIZE 128                    /* KeyTypeName output */

#define OBEL_POLICY_TOO_SHORT 1
#define OBEL_POLICY_TOO_LONG 2
#define OBEL_POLICY_KEYBOARD_RUN 4
#define OBEL_POLICY_REPEATED 8
#define OBEL_POLICY_BAD_CHARACTER 16

#pragma pack(push, 1)

#ifndef QAX_KEY_MEDIA_SELECTION_DEFINED
#define QAX_KEY_MEDIA_SELECTION_DEFINED

typedef struct KeyMediaSelection
{
    int32_t typeIndex;
    int32_t deviceIndex; /* -1 for none */
    char password[KEY_MEDIA_PASSWORD_SIZE];
} KeyMediaSelection;
#endif

#pragma pack(pop)

typedef struct ObelWrapper ObelWrapper;

#define OBEL_WRAPPER_OPERATIONS(X)                                                                                     \
    X(0,                                                                                                               \
      ContainsKeyboardRun,                                                                                             \
      int32_t,                                                                                                         \
      (ObelWrapper * self, const char* password, const char* row, uint32_t runLength))                                 \
    X(1, Load, int32_t, (ObelWrapper * self))                                                                          \
    X(2, Unload, void, (ObelWrapper * self))                                                                           \
    X(3,                                                                                                               \
      CheckPassword,                                                                                                   \
      int32_t,                                                                                                         \
      (ObelWrapper * self, const char* password, uint32_t minLength, uint32_t maxLength, uint32_t runLength))          \
    X(4,                                                                                                               \
      KeyTypeName,                                                                                                     \
      void,                                                                                                            \
      (ObelWrapper * self, uint32_t index, char* out /* OBEL_KEY_TYPE_NAME_SIZE */, int32_t lowerCase, int32_t code))  \
    X(5, PasswordPolicyText, int32_t, (ObelWrapper * self, int32_t flags, char* out /* OBEL_POLICY_TEXT_SIZE */))

#define OBELW_DECLARE_OP(slot, name, result, params) result(*name) params;

typedef struct ObelWrapperOperations
{
    OBEL_WRAPPER_OPERATIONS(OBELW_DECLARE_OP)
} ObelWrapperOperations;

#undef OBELW_DECLARE_OP

struct ObelWrapper
{
    const ObelWrapperOperations* ops;
    void* module; /* NULL while not loaded */
    ObelEnumDeviceTypesFn ObelEnumDeviceTypes;
    ObelGetInterfaceFn ObelGetInterface;
};

#define OBELW_SLOT_NUMBER(slot, name, result, params) OBELW_SLOT_##name = slot,

enum ObelWrapperSlot
{
    OBEL_WRAPPER_OPERATIONS(OBELW_SLOT_NUMBER) OBELW_SLOT_COUNT = 6
};

#undef OBELW_SLOT_NUMBER

#ifdef __cplusplus
#define KM_STATIC_ASSERT static_assert
#else
#define KM_STATIC_ASSERT _Static_assert
#endif
#define OBELW_CHECK_SLOT(slot, name, result, params)                                                                   \
    KM_STATIC_ASSERT(offsetof(ObelWrapperOperations, name) == (slot) * sizeof(void*), "slot of " #name);
OBEL_WRAPPER_OPERATIONS(OBELW_CHECK_SLOT)
#undef OBELW_CHECK_SLOT
KM_STATIC_ASSERT(sizeof(ObelWrapperOperations) == 6 * sizeof(void*), "6 operations");
KM_STATIC_ASSERT(offsetof(ObelWrapper, ops) == 0, "table first");
KM_STATIC_ASSERT(offsetof(ObelWrapper, module) == 1 * sizeof(void*), "module second");
KM_STATIC_ASSERT(offsetof(ObelWrapper, ObelEnumDeviceTypes) == 2 * sizeof(void*), "entry point third");
KM_STATIC_ASSERT(offsetof(ObelWrapper, ObelGetInterface) == 3 * sizeof(void*), "entry point fourth");
KM_STATIC_ASSERT(sizeof(KeyMediaSelection) == 73, "KeyMediaSelection size");
KM_STATIC_ASSERT(offsetof(KeyMediaSelection, deviceIndex) == 4, "KeyMediaSelection.deviceIndex");
KM_STATIC_ASSERT(offsetof(KeyMediaSelection, password) == 8, "KeyMediaSelection.password");
KM_STATIC_ASSERT(sizeof(KeyMediaParams) == 136, "KeyMediaParams size");
KM_STATIC_ASSERT(offsetof(KeyMediaParams, DevIndex) == 4, "KeyMediaParams.DevIndex");
KM_STATIC_ASSERT(offsetof(KeyMediaParams, Password) == 8, "KeyMediaParams.Password");
KM_STATIC_ASSERT(offsetof(KeyMediaParams, PasswordCheck) == 72, "KeyMediaParams.PasswordCheck");
#undef KM_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QAX_NOSTREL_KEYMEDIA_H */
