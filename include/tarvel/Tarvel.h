/*
 * Tarvel: the dialog library's boundary with the provider.
 *
 * The library exports three functions, each handing out a new interface object: TarvelGetInterface (27
 * operations: key dialogs, login prompts, progress window, stores, choosers, checks, viewers), PEMGUIGetInterface
 * (6: the e-mail chooser and viewer) and DGUIGetInterface (2: the host-settings dialog). An object is a C struct
 * whose first member points to its table; every operation takes the object first. The slot order of each table
 * is a binary interface: the lists below are the only declarations and also yield the slot numbers.
 *
 * Conventions of every operation:
 * - ctx: the provider's TarvelContext, built zero-filled before the call and wiped after it; the library may
 *   change the three proxy fields and formatFirst, and never frees it. Operations marked "ctx ignored" do not
 *   read it and accept NULL.
 * - The last three arguments of every operation that shows a window: single (nonzero: a single border instead of
 *   the dialog border), caption (code page 1251 text, NULL or empty: the window's own caption), owner (a native
 *   top-level window of the host, 0 for none; an unknown value counts as none).
 * - Results 1/0: 1 only when the window was confirmed. No operation lets an exception out or returns an error
 *   code; a window operation refused (no GUI can be had, or called off the GUI thread) returns 0.
 * - Texts are NUL-terminated code page 1251. Texts copied back into a caller's buffer never overrun the room the
 *   operation states.
 * - Memory: certificate lists (HandleList) come from SFennix AllocateMemory and go back through FreeCertificates;
 *   blocks in a DataBlob come from SFennix AllocateBlob and their receiver frees them with SFennix FreeBlob.
 *
 * Freestanding C11.
 */
#ifndef QAX_TARVEL_TARVEL_H
#define QAX_TARVEL_TARVEL_H

#include "ext/Dornick.h"
#include "nostrel/CASettings.h"
#include "nostrel/FSCRLs.h"
#include "nostrel/FSCertificates.h"
#include "nostrel/KeyMedia.h"
#include "nostrel/SFennix.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The HTTP connectors' interface; its table is declared with the connectors. */
struct TendrilInterface;

/* Room of the context's texts, in bytes with the terminator. */
#define TARVEL_PROXY_TEXT_SIZE 65
#define TARVEL_ISSUER_TEXT_SIZE 2050
/* Room of the new password written back by ChangeKeyPassword, and of the user name and password written back by
   ProxyAuth and DBAuth. */
#define TARVEL_PASSWORD_SIZE 65
#define TARVEL_USER_SIZE 65
/* Room of the text CertificateText writes, in bytes with the terminator: a longer text is not written. */
#define TARVEL_CERTIFICATE_TEXT_SIZE 65536

/*
 * TarvelContext: byte-packed in this field order.
 *  offset  field                  content
 *     0    obel                   the key-media wrapper
 *     8    fennix                 the formats facade
 *    16    connectors             the HTTP connectors
 *    24    ldapInterface          the LDAP client, NULL when absent
 *    32    settingsObject         the settings object
 *    40    certificateStore       the certificate store
 *    48    crlStore               the CRL store
 *    56    proxyCredentialsKnown  nonzero when proxyUser/proxyPassword hold credentials the user gave
 *    60    proxyUser              char[65]
 *   125    proxyPassword          char[65]
 *   190    certIssuer             char[2050]: issuer text of the certificate the call concerns, empty for none
 *  2240    formatFirst            in/out flag of WriteKey: format the medium before writing
 *  2244    (size)
 */
#pragma pack(push, 1)

typedef struct TarvelContext
{
    ObelWrapper* obel;
    SFennixObject* fennix;
    struct TendrilInterface* connectors;
    DornickObject* ldapInterface;
    CASettingsObject* settingsObject;
    FSCertificatesObject* certificateStore;
    FSCRLsObject* crlStore;
    int32_t proxyCredentialsKnown;
    char proxyUser[TARVEL_PROXY_TEXT_SIZE];
    char proxyPassword[TARVEL_PROXY_TEXT_SIZE];
    char certIssuer[TARVEL_ISSUER_TEXT_SIZE];
    int32_t formatFirst;
} TarvelContext;

#pragma pack(pop)

/*
 * A list of certificates: count entries, each NULL or a holder (one pointer) of a certificate on which the list
 * holds one reference. Array and holders come from SFennix AllocateMemory; FreeCertificates releases them.
 */
typedef struct HandleList
{
    int32_t count;
    FnxCertificate*** items;
} HandleList;

/* Signer or sender of protected data (CertOwnerInfo, then whether a time is known, whether it comes from a time
   stamp, and the time); the viewers only read it. */
typedef SFennixSignerPart SignerInfo;

/* ProtectDataInfo: nostrel/Records.h (the two flags, then a signer part). */

typedef struct ITarvel ITarvel;
typedef struct IPEMGUI IPEMGUI;
typedef struct IDGUI IDGUI;

#define TARVEL_WINDOW_ARGS int32_t single, const char *caption, uintptr_t owner

/*
 * Tarvel operations, X(slot, name, result, parameters). Results int32_t are 1/0 as above.
 *  0 Release: destroys the secure desktop, then frees the object.
 *  2/5 ReadKey/DestroyKey, 3 WriteKey, 4 ChangeKeyPassword: result and initial are key-medium choices (initial
 *    may be NULL); newPassword has room for TARVEL_PASSWORD_SIZE bytes.
 *  6/7 ProxyAuth/DBAuth (ctx ignored): user in/out (TARVEL_USER_SIZE), password out (TARVEL_PASSWORD_SIZE);
 *    untouched unless the result is 1.
 *  8/9 ShowProcessState/HideProcessState (ctx ignored): the progress window; image 0 to 13.
 *  10/25 GetCertificates(Ex): *out zeroed first; on 1 a list the caller frees with FreeCertificates.
 *  12 GetOrCheckCertificate, 23 CheckCertificates: status out receives the check's status code.
 *  22 CertificateText: the certificate's field list as text, lines joined by CR LF, into textOut, which has
 *    room for TARVEL_CERTIFICATE_TEXT_SIZE bytes (a longer text: 0 and nothing written); textOut NULL: the list
 *    is printed after the printer setup. No window; 0 when no GUI can be had.
 */
#define TARVEL_OPERATIONS(X)                                                                                           \
    X(0, Release, void, (ITarvel * self))                                                                              \
    X(1, Settings, int32_t, (ITarvel * self, TarvelContext * ctx, int32_t restricted, TARVEL_WINDOW_ARGS))             \
    X(2,                                                                                                               \
      ReadKey,                                                                                                         \
      int32_t,                                                                                                         \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       KeyMediaSelection * result,                                                                                     \
       const KeyMediaSelection* initial,                                                                               \
       int32_t paramsOnly,                                                                                             \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(3,                                                                                                               \
      WriteKey,                                                                                                        \
      int32_t,                                                                                                         \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       KeyMediaSelection * result,                                                                                     \
       const KeyMediaSelection* initial,                                                                               \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(4,                                                                                                               \
      ChangeKeyPassword,                                                                                               \
      int32_t,                                                                                                         \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       KeyMediaSelection * result,                                                                                     \
       const KeyMediaSelection* initial,                                                                               \
       char* newPassword,                                                                                              \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(5,                                                                                                               \
      DestroyKey,                                                                                                      \
      int32_t,                                                                                                         \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       KeyMediaSelection * result,                                                                                     \
       const KeyMediaSelection* initial,                                                                               \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(6, ProxyAuth, int32_t, (ITarvel * self, TarvelContext * ctx, char* user, char* password, TARVEL_WINDOW_ARGS))    \
    X(7, DBAuth, int32_t, (ITarvel * self, TarvelContext * ctx, char* user, char* password, TARVEL_WINDOW_ARGS))       \
    X(8,                                                                                                               \
      ShowProcessState,                                                                                                \
      void,                                                                                                            \
      (ITarvel * self, TarvelContext * ctx, int32_t image, const char* text, TARVEL_WINDOW_ARGS))                      \
    X(9, HideProcessState, void, (ITarvel * self, TarvelContext * ctx))                                                \
    X(10,                                                                                                              \
      GetCertificates,                                                                                                 \
      int32_t,                                                                                                         \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       int32_t useFilter,                                                                                              \
       int32_t kind,                                                                                                   \
       int32_t subkind,                                                                                                \
       const char* header,                                                                                             \
       int32_t singleSelect,                                                                                           \
       int32_t autoIfOne,                                                                                              \
       HandleList* out,                                                                                                \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(11, FreeCertificates, void, (ITarvel * self, TarvelContext * ctx, HandleList * list))                            \
    X(12,                                                                                                              \
      GetOrCheckCertificate,                                                                                           \
      int32_t,                                                                                                         \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       FnxCertificate * *certificate,                                                                                  \
       const char* issuer,                                                                                             \
       const uint8_t* serial,                                                                                          \
       int32_t ocspOption,                                                                                             \
       const char* ownerName,                                                                                          \
       const uint8_t* keyId,                                                                                           \
       const SYSTEMTIME* checkTime,                                                                                    \
       int32_t reportOnly,                                                                                             \
       int32_t checkKeyPeriod,                                                                                         \
       int32_t showOnSuccess,                                                                                          \
       int32_t* status,                                                                                                \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(13, Certificates, void, (ITarvel * self, TarvelContext * ctx, int32_t allTypes, TARVEL_WINDOW_ARGS))             \
    X(14, CRLs, void, (ITarvel * self, TarvelContext * ctx, TARVEL_WINDOW_ARGS))                                       \
    X(15, Certificate, void, (ITarvel * self, TarvelContext * ctx, FnxCertificate * certificate, TARVEL_WINDOW_ARGS))  \
    X(16, CRL, void, (ITarvel * self, TarvelContext * ctx, FnxCRL * crl, TARVEL_WINDOW_ARGS))                          \
    X(17, CR, void, (ITarvel * self, TarvelContext * ctx, FnxRequest * request, TARVEL_WINDOW_ARGS))                   \
    X(18,                                                                                                              \
      CMSInfo,                                                                                                         \
      void,                                                                                                            \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       const SignerInfo* info,                                                                                         \
       int32_t option1,                                                                                                \
       int32_t option2,                                                                                                \
       int32_t option3,                                                                                                \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(19, ChangeCSRequest, void, (ITarvel * self, TarvelContext * ctx, FnxObject * request, TARVEL_WINDOW_ARGS))       \
    X(20, TSRequest, void, (ITarvel * self, TarvelContext * ctx, const DataBlob* request, TARVEL_WINDOW_ARGS))         \
    X(21, TS, void, (ITarvel * self, TarvelContext * ctx, FnxSignedData * timeStamp, TARVEL_WINDOW_ARGS))              \
    X(22,                                                                                                              \
      CertificateText,                                                                                                 \
      int32_t,                                                                                                         \
      (ITarvel * self, TarvelContext * ctx, FnxCertificate * certificate, char* textOut))                              \
    X(23,                                                                                                              \
      CheckCertificates,                                                                                               \
      int32_t,                                                                                                         \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       FnxCertificate * *certificates,                                                                                 \
       int32_t count,                                                                                                  \
       const char* const* ownerNames,                                                                                  \
       const uint8_t* const* keyIds,                                                                                   \
       const SYSTEMTIME* checkTime,                                                                                    \
       int32_t reportOnly,                                                                                             \
       int32_t checkKeyPeriod,                                                                                         \
       int32_t showOnSuccess,                                                                                          \
       int32_t* status,                                                                                                \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(24,                                                                                                              \
      CRData,                                                                                                          \
      void,                                                                                                            \
      (ITarvel * self, TarvelContext * ctx, const DataBlob* records, int32_t index, TARVEL_WINDOW_ARGS))               \
    X(25,                                                                                                              \
      GetCertificatesEx,                                                                                               \
      int32_t,                                                                                                         \
      (ITarvel * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       int32_t useFilter,                                                                                              \
       int32_t kind,                                                                                                   \
       int32_t subkind,                                                                                                \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       const char* header,                                                                                             \
       int32_t singleSelect,                                                                                           \
       int32_t autoIfOne,                                                                                              \
       HandleList* out,                                                                                                \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(26, PKeyInfo, void, (ITarvel * self, TarvelContext * ctx, FnxPrivateKey * keyInfo, TARVEL_WINDOW_ARGS))

/*
 * PEMGUI operations.
 *  1 AllocCertificateList: count entries, all NULL; 0 for count 0 or no list.
 *  2 SetCertificateListItem: takes one reference on the certificate into entry index (0 to count - 1; outside
 *    that range 0 and no reference). Each entry is set once.
 *  3/5 EMailGetCertificates(Ex): *out zeroed first.
 */
#define PEMGUI_OPERATIONS(X)                                                                                           \
    X(0, Release, void, (IPEMGUI * self))                                                                              \
    X(1, AllocCertificateList, int32_t, (IPEMGUI * self, TarvelContext * ctx, int32_t count, HandleList * list))       \
    X(2,                                                                                                               \
      SetCertificateListItem,                                                                                          \
      int32_t,                                                                                                         \
      (IPEMGUI * self, TarvelContext * ctx, FnxCertificate * certificate, int32_t index, HandleList * list))           \
    X(3,                                                                                                               \
      EMailGetCertificates,                                                                                            \
      int32_t,                                                                                                         \
      (IPEMGUI * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       int32_t useFilter,                                                                                              \
       int32_t kind,                                                                                                   \
       int32_t subkind,                                                                                                \
       const char* header,                                                                                             \
       const HandleList* preselected,                                                                                  \
       HandleList* out,                                                                                                \
       TARVEL_WINDOW_ARGS))                                                                                            \
    X(4,                                                                                                               \
      EMailCMSInfo,                                                                                                    \
      void,                                                                                                            \
      (IPEMGUI * self, TarvelContext * ctx, const SignerInfo* info, int32_t option, TARVEL_WINDOW_ARGS))               \
    X(5,                                                                                                               \
      EMailGetCertificatesEx,                                                                                          \
      int32_t,                                                                                                         \
      (IPEMGUI * self,                                                                                                 \
       TarvelContext * ctx,                                                                                            \
       int32_t useFilter,                                                                                              \
       int32_t kind,                                                                                                   \
       int32_t subkind,                                                                                                \
       int32_t keyType,                                                                                                \
       int32_t usageMask,                                                                                              \
       const char* header,                                                                                             \
       int32_t singleSelect,                                                                                           \
       const HandleList* preselected,                                                                                  \
       HandleList* out,                                                                                                \
       TARVEL_WINDOW_ARGS))

/*
 * DGUI operations.
 *  1 HostSettings: in holds a settings image (length 0: result 0 at once); on 1 out holds the new image, which
 *    the caller frees with SFennix FreeBlob.
 */
#define DGUI_OPERATIONS(X)                                                                                             \
    X(0, Release, void, (IDGUI * self))                                                                                \
    X(1,                                                                                                               \
      HostSettings,                                                                                                    \
      int32_t,                                                                                                         \
      (IDGUI * self, TarvelContext * ctx, const DataBlob* in, DataBlob* out, TARVEL_WINDOW_ARGS))

#define TARVEL_DECLARE_OP(slot, name, result, params) result(*name) params;

typedef struct ITarvelOperations
{
    TARVEL_OPERATIONS(TARVEL_DECLARE_OP)
} ITarvelOperations;

typedef struct IPEMGUIOperations
{
    PEMGUI_OPERATIONS(TARVEL_DECLARE_OP)
} IPEMGUIOperations;

typedef struct IDGUIOperations
{
    DGUI_OPERATIONS(TARVEL_DECLARE_OP)
} IDGUIOperations;

#undef TARVEL_DECLARE_OP

struct ITarvel
{
    const ITarvelOperations* ops;
};

struct IPEMGUI
{
    const IPEMGUIOperations* ops;
};

struct IDGUI
{
    const IDGUIOperations* ops;
};

#define TARVEL_SLOT_NUMBER(slot, name, result, params) TARVEL_SLOT_##name = slot,
#define PEMGUI_SLOT_NUMBER(slot, name, result, params) PEMGUI_SLOT_##name = slot,
#define DGUI_SLOT_NUMBER(slot, name, result, params) DGUI_SLOT_##name = slot,

enum TarvelSlot
{
    TARVEL_OPERATIONS(TARVEL_SLOT_NUMBER) TARVEL_SLOT_COUNT = 27
};

enum PEMGUISlot
{
    PEMGUI_OPERATIONS(PEMGUI_SLOT_NUMBER) PEMGUI_SLOT_COUNT = 6
};

enum DGUISlot
{
    DGUI_OPERATIONS(DGUI_SLOT_NUMBER) DGUI_SLOT_COUNT = 2
};

#undef TARVEL_SLOT_NUMBER
#undef PEMGUI_SLOT_NUMBER
#undef DGUI_SLOT_NUMBER

/*
 * Exports. Each stores a new object in *out and returns 1; 0 when out is NULL or no object could be made (*out
 * then NULL). TarvelGetInterface first makes the process-wide secure desktop when none exists, also when out is
 * NULL; Tarvel Release destroys it.
 */
typedef int32_t (*TarvelGetInterfaceFn)(ITarvel** out);
typedef int32_t (*PEMGUIGetInterfaceFn)(IPEMGUI** out);
typedef int32_t (*DGUIGetInterfaceFn)(IDGUI** out);

int32_t TarvelGetInterface(ITarvel** out);
int32_t PEMGUIGetInterface(IPEMGUI** out);
int32_t DGUIGetInterface(IDGUI** out);

#ifdef __cplusplus
#define TARVEL_STATIC_ASSERT static_assert
#else
#define TARVEL_STATIC_ASSERT _Static_assert
#endif
#define TARVEL_CHECK_SLOT(slot, name, result, params)                                                                  \
    TARVEL_STATIC_ASSERT(offsetof(ITarvelOperations, name) == (slot) * sizeof(void*), "Tarvel slot of " #name);
#define PEMGUI_CHECK_SLOT(slot, name, result, params)                                                                  \
    TARVEL_STATIC_ASSERT(offsetof(IPEMGUIOperations, name) == (slot) * sizeof(void*), "PEMGUI slot of " #name);
#define DGUI_CHECK_SLOT(slot, name, result, params)                                                                    \
    TARVEL_STATIC_ASSERT(offsetof(IDGUIOperations, name) == (slot) * sizeof(void*), "DGUI slot of " #name);
TARVEL_OPERATIONS(TARVEL_CHECK_SLOT)
PEMGUI_OPERATIONS(PEMGUI_CHECK_SLOT)
DGUI_OPERATIONS(DGUI_CHECK_SLOT)
#undef TARVEL_CHECK_SLOT
#undef PEMGUI_CHECK_SLOT
#undef DGUI_CHECK_SLOT
TARVEL_STATIC_ASSERT(sizeof(ITarvelOperations) == 27 * sizeof(void*), "27 Tarvel operations");
TARVEL_STATIC_ASSERT(sizeof(IPEMGUIOperations) == 6 * sizeof(void*), "6 PEMGUI operations");
TARVEL_STATIC_ASSERT(sizeof(IDGUIOperations) == 2 * sizeof(void*), "2 DGUI operations");
TARVEL_STATIC_ASSERT(offsetof(ITarvel, ops) == 0 && offsetof(IPEMGUI, ops) == 0 && offsetof(IDGUI, ops) == 0,
                     "table first");

TARVEL_STATIC_ASSERT(sizeof(void*) == 8, "the boundary layouts below are those of the 64-bit build");
TARVEL_STATIC_ASSERT(offsetof(TarvelContext, fennix) == 8, "context: fennix");
TARVEL_STATIC_ASSERT(offsetof(TarvelContext, crlStore) == 48, "context: CRL store");
TARVEL_STATIC_ASSERT(offsetof(TarvelContext, proxyCredentialsKnown) == 56, "context: proxy flag");
TARVEL_STATIC_ASSERT(offsetof(TarvelContext, proxyUser) == 60, "context: proxy user");
TARVEL_STATIC_ASSERT(offsetof(TarvelContext, proxyPassword) == 125, "context: proxy password");
TARVEL_STATIC_ASSERT(offsetof(TarvelContext, certIssuer) == 190, "context: issuer");
TARVEL_STATIC_ASSERT(offsetof(TarvelContext, formatFirst) == 2240, "context: format flag");
TARVEL_STATIC_ASSERT(sizeof(TarvelContext) == 2244, "context size");
TARVEL_STATIC_ASSERT(offsetof(HandleList, items) == 8 && sizeof(HandleList) == 16, "list layout");
#undef TARVEL_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QAX_TARVEL_TARVEL_H */
