/*
 * CASettings: the provider's settings object and the records it reads and writes.
 *
 * The settings live in the registry under one settings key (by default HKEY_LOCAL_MACHINE\
 * "SOFTWARE\Velmora\Holvard-1.3\End User\") with one subkey per group. The object reads and writes each group
 * as one fixed-layout record below; the dialog library's settings editor uses the same records through the
 * same table, so the records' byte layouts and the table's order are a binary interface.
 *
 * Records: packed (no gaps), 32-bit little-endian integers, NUL-terminated code page 1251 texts in fixed
 * fields. A Get operation clears its whole record before it reads, so a field that is not read stays 0 or
 * empty. The proxy and LDAP passwords are stored as plain text in the user's own registry files.
 *
 * Server address fields (TSP, OCSP, CMP): the address, and when other addresses are stored, ';' and the
 * others joined by ';' in the same 257-byte field.
 *
 * Table: a C struct whose first member points to its 22 operations, each taking the object first. Record
 * operations return 1 for success and 0 for failure. No operation lets an exception out. The object is
 * created and destroyed by the provider; callers only borrow it.
 *
 * Freestanding C11.
 */
#ifndef QAX_NOSTREL_CASETTINGS_H
#define QAX_NOSTREL_CASETTINGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A registry root or key handle (the Win32 HKEY); roots carry the Win32 values. */
typedef void* CasHKEY;

#define CAS_HKEY_CURRENT_USER ((CasHKEY)(uintptr_t)0x80000001u)
#define CAS_HKEY_LOCAL_MACHINE ((CasHKEY)(uintptr_t)0x80000002u)
#define CAS_HKEY_USERS ((CasHKEY)(uintptr_t)0x80000003u)

/* The settings path used when none is given (with its trailing backslash). */
#define CAS_DEFAULT_PATH "SOFTWARE\\Velmora\\Holvard-1.3\\End User\\"

/* Room of the texts, in bytes with the NUL. */
#define CAS_PATH_SIZE 1041    /* settings path, store folder */
#define CAS_ADDRESS_SIZE 257  /* server address (with the other addresses) */
#define CAS_PORT_SIZE 6       /* decimal port */
#define CAS_NAME_SIZE 65      /* user, password, common name */
#define CAS_WORKDIR_SIZE 1043 /* working directory of the object */

#pragma pack(push, 1)

typedef struct FileStoreSettings
{
    char Path[CAS_PATH_SIZE];
    int32_t CheckCRLs;
    int32_t AutoRefresh;
    int32_t OnlyOwnCRLs;
    int32_t FullAndDeltaCRLs;
    int32_t AutoDownloadCRLs;
    int32_t SaveLoadedCerts;
    int32_t ExpireTime; /* seconds, never negative after a read */
} FileStoreSettings;

typedef struct ProxySettings
{
    int32_t Use;
    int32_t Anonymous;
    char Address[CAS_ADDRESS_SIZE];
    char Port[CAS_PORT_SIZE];
    char User[CAS_NAME_SIZE];
    char Password[CAS_NAME_SIZE];
    int32_t SavePassword;
} ProxySettings;

typedef struct TSPSettings
{
    int32_t GetStamps;
    char Address[CAS_ADDRESS_SIZE];
    char Port[CAS_PORT_SIZE];
} TSPSettings;

typedef struct OCSPSettings
{
    int32_t Use;
    int32_t BeforeFStore;
    char Address[CAS_ADDRESS_SIZE];
    char Port[CAS_PORT_SIZE];
} OCSPSettings;

typedef struct LDAPSettings
{
    int32_t Use;
    char Address[CAS_ADDRESS_SIZE];
    char Port[CAS_PORT_SIZE];
    int32_t Anonimous;
    char User[CAS_NAME_SIZE];
    char Password[CAS_NAME_SIZE];
    int32_t LookupCert;
} LDAPSettings;

typedef struct ModeSettings
{
    int32_t Offline;
} ModeSettings;

typedef struct CMPSettings
{
    int32_t Use;
    char Address[CAS_ADDRESS_SIZE];
    char Port[CAS_PORT_SIZE];
    char CommonName[CAS_NAME_SIZE];
} CMPSettings;

#pragma pack(pop)

typedef struct CASettingsObject CASettingsObject;
struct KeyMediaSelection; /* nostrel/KeyMedia.h */

#define CASETTINGS_OPERATIONS(X)                                                                                       \
    X(0, SetRoot, void, (CASettingsObject * self, CasHKEY hive, const char* path))                                     \
    X(1, GetRoot, void, (CASettingsObject * self, CasHKEY * hive, char* path /* CAS_PATH_SIZE */))                     \
    X(2, GetFileStore, int32_t, (CASettingsObject * self, FileStoreSettings * out))                                    \
    X(3, SetFileStore, int32_t, (CASettingsObject * self, const FileStoreSettings* in))                                \
    X(4, GetProxy, int32_t, (CASettingsObject * self, ProxySettings * out))                                            \
    X(5, SetProxy, int32_t, (CASettingsObject * self, const ProxySettings* in))                                        \
    X(6, GetTSP, int32_t, (CASettingsObject * self, TSPSettings * out))                                                \
    X(7, SetTSP, int32_t, (CASettingsObject * self, const TSPSettings* in))                                            \
    X(8, GetOCSP, int32_t, (CASettingsObject * self, OCSPSettings * out))                                              \
    X(9, SetOCSP, int32_t, (CASettingsObject * self, const OCSPSettings* in))                                          \
    X(10, GetLDAP, int32_t, (CASettingsObject * self, LDAPSettings * out))                                             \
    X(11, SetLDAP, int32_t, (CASettingsObject * self, const LDAPSettings* in))                                         \
    X(12, GetMode, int32_t, (CASettingsObject * self, int32_t * offline))                                              \
    X(13, SetMode, int32_t, (CASettingsObject * self, const int32_t* offline))                                         \
    X(14, SetKeyMedia, int32_t, (CASettingsObject * self, const struct KeyMediaSelection* in))                         \
    X(15, GetKeyMedia, int32_t, (CASettingsObject * self, struct KeyMediaSelection * out))                             \
    X(16, CopyTree, int32_t, (CASettingsObject * self, CasHKEY targetRoot, const char* prefix))                        \
    X(17, GetCMP, int32_t, (CASettingsObject * self, CMPSettings * out))                                               \
    X(18, SetCMP, int32_t, (CASettingsObject * self, const CMPSettings* in))                                           \
    X(19, IsStandardOnlineMode, int32_t, (CASettingsObject * self))                                                    \
    X(20, UseUlva, void, (CASettingsObject * self, int32_t use))                                                       \
    X(21, SetWorkingDirectory, void, (CASettingsObject * self, const char* dir))

#define CAS_DECLARE_OP(slot, name, result, params) result(*name) params;

typedef struct CASettingsOperations
{
    CASETTINGS_OPERATIONS(CAS_DECLARE_OP)
} CASettingsOperations;

#undef CAS_DECLARE_OP

struct CASettingsObject
{
    const CASettingsOperations* ops;
};

#define CAS_SLOT_NUMBER(slot, name, result, params) CAS_SLOT_##name = slot,

enum CASettingsSlot
{
    CASETTINGS_OPERATIONS(CAS_SLOT_NUMBER) CAS_SLOT_COUNT = 22
};

#undef CAS_SLOT_NUMBER

#ifdef __cplusplus
#define CAS_STATIC_ASSERT static_assert
#else
#define CAS_STATIC_ASSERT _Static_assert
#endif
#define CAS_CHECK_SLOT(slot, name, result, params)                                                                     \
    CAS_STATIC_ASSERT(offsetof(CASettingsOperations, name) == (slot) * sizeof(void*), "slot of " #name);
CASETTINGS_OPERATIONS(CAS_CHECK_SLOT)
#undef CAS_CHECK_SLOT
CAS_STATIC_ASSERT(sizeof(CASettingsOperations) == 22 * sizeof(void*), "22 operations");
CAS_STATIC_ASSERT(offsetof(CASettingsObject, ops) == 0, "table first");

CAS_STATIC_ASSERT(sizeof(FileStoreSettings) == 1069, "FileStoreSettings size");
CAS_STATIC_ASSERT(offsetof(FileStoreSettings, CheckCRLs) == 1041, "FileStoreSettings.CheckCRLs");
CAS_STATIC_ASSERT(offsetof(FileStoreSettings, AutoRefresh) == 1045, "FileStoreSettings.AutoRefresh");
CAS_STATIC_ASSERT(offsetof(FileStoreSettings, OnlyOwnCRLs) == 1049, "FileStoreSettings.OnlyOwnCRLs");
CAS_STATIC_ASSERT(offsetof(FileStoreSettings, FullAndDeltaCRLs) == 1053, "FileStoreSettings.FullAndDeltaCRLs");
CAS_STATIC_ASSERT(offsetof(FileStoreSettings, AutoDownloadCRLs) == 1057, "FileStoreSettings.AutoDownloadCRLs");
CAS_STATIC_ASSERT(offsetof(FileStoreSettings, SaveLoadedCerts) == 1061, "FileStoreSettings.SaveLoadedCerts");
CAS_STATIC_ASSERT(offsetof(FileStoreSettings, ExpireTime) == 1065, "FileStoreSettings.ExpireTime");
CAS_STATIC_ASSERT(sizeof(ProxySettings) == 405, "ProxySettings size");
CAS_STATIC_ASSERT(offsetof(ProxySettings, Anonymous) == 4, "ProxySettings.Anonymous");
CAS_STATIC_ASSERT(offsetof(ProxySettings, Address) == 8, "ProxySettings.Address");
CAS_STATIC_ASSERT(offsetof(ProxySettings, Port) == 265, "ProxySettings.Port");
CAS_STATIC_ASSERT(offsetof(ProxySettings, User) == 271, "ProxySettings.User");
CAS_STATIC_ASSERT(offsetof(ProxySettings, Password) == 336, "ProxySettings.Password");
CAS_STATIC_ASSERT(offsetof(ProxySettings, SavePassword) == 401, "ProxySettings.SavePassword");
CAS_STATIC_ASSERT(sizeof(TSPSettings) == 267, "TSPSettings size");
CAS_STATIC_ASSERT(offsetof(TSPSettings, Address) == 4, "TSPSettings.Address");
CAS_STATIC_ASSERT(offsetof(TSPSettings, Port) == 261, "TSPSettings.Port");
CAS_STATIC_ASSERT(sizeof(OCSPSettings) == 271, "OCSPSettings size");
CAS_STATIC_ASSERT(offsetof(OCSPSettings, BeforeFStore) == 4, "OCSPSettings.BeforeFStore");
CAS_STATIC_ASSERT(offsetof(OCSPSettings, Address) == 8, "OCSPSettings.Address");
CAS_STATIC_ASSERT(offsetof(OCSPSettings, Port) == 265, "OCSPSettings.Port");
CAS_STATIC_ASSERT(sizeof(LDAPSettings) == 405, "LDAPSettings size");
CAS_STATIC_ASSERT(offsetof(LDAPSettings, Address) == 4, "LDAPSettings.Address");
CAS_STATIC_ASSERT(offsetof(LDAPSettings, Port) == 261, "LDAPSettings.Port");
CAS_STATIC_ASSERT(offsetof(LDAPSettings, Anonimous) == 267, "LDAPSettings.Anonimous");
CAS_STATIC_ASSERT(offsetof(LDAPSettings, User) == 271, "LDAPSettings.User");
CAS_STATIC_ASSERT(offsetof(LDAPSettings, Password) == 336, "LDAPSettings.Password");
CAS_STATIC_ASSERT(offsetof(LDAPSettings, LookupCert) == 401, "LDAPSettings.LookupCert");
CAS_STATIC_ASSERT(sizeof(ModeSettings) == 4, "ModeSettings size");
CAS_STATIC_ASSERT(sizeof(CMPSettings) == 332, "CMPSettings size");
CAS_STATIC_ASSERT(offsetof(CMPSettings, Address) == 4, "CMPSettings.Address");
CAS_STATIC_ASSERT(offsetof(CMPSettings, Port) == 261, "CMPSettings.Port");
CAS_STATIC_ASSERT(offsetof(CMPSettings, CommonName) == 267, "CMPSettings.CommonName");
#undef CAS_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QAX_NOSTREL_CASETTINGS_H */
