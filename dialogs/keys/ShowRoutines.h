/*
 * Declares the window entry points that the interface operations in TarvelObjects.cpp call once
 * they have checked the object, the context and the GUI. Each routine takes the trailing single,
 * caption and owner already converted from the C arguments. A bool result means the window was
 * confirmed, and the void routines only show. The pending viewers in PendingShowRoutines.cpp have
 * empty bodies, so calls to them return without a window.
 */
#pragma once

// The show routines behind the interface objects' operations, each the entry of one window of the library.
// Routines whose windows are not built yet show nothing and return false (see PendingShowRoutines.cpp).

#include "tarvel/Tarvel.h"

#include <QString>

#include <cstdint>

namespace tarvel {

// Key dialogs and login prompts (run through the secret-dialog runner).
bool ShowReadKey(ObelWrapper* obel,
                 const KeyMediaSelection* initial,
                 KeyMediaSelection* result,
                 bool paramsOnly,
                 bool destroy,
                 bool single,
                 const QString& caption,
                 uintptr_t owner);
// formatFirst is in-out: tWriteKey seeds it from the context and writes it back only when this
// returns true.
bool ShowWriteKey(ObelWrapper* obel,
                  const KeyMediaSelection* initial,
                  KeyMediaSelection* result,
                  bool* formatFirst,
                  bool single,
                  const QString& caption,
                  uintptr_t owner);
// newPassword is filled only on confirmation; tChangeKeyPassword then narrows it into the caller's
// buffer.
bool ShowChangeKeyPassword(ObelWrapper* obel,
                           const KeyMediaSelection* initial,
                           KeyMediaSelection* result,
                           QString* newPassword,
                           bool single,
                           const QString& caption,
                           uintptr_t owner);
// user holds the initial name on entry; the runner passes a copy of the caller's name and an empty
// password, and keeps the results only on true.
bool ShowDBAuth(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner);
bool ShowProxyAuth(QString* user, QString* password, bool single, const QString& caption, uintptr_t owner);

// Settings, stores, choosers and the status check.
bool ShowSettings(TarvelContext* ctx, bool restricted, bool single, const QString& caption, uintptr_t owner);
// Its callers clear out before calling; keyType and usageMask are 0 when the older operation
// without them is used.
bool ShowGetCertificates(TarvelContext* ctx,
                         bool useFilter,
                         int kind,
                         int subkind,
                         int keyType,
                         int usageMask,
                         const QString& header,
                         bool singleSelect,
                         bool autoIfOne,
                         HandleList* out,
                         bool single,
                         const QString& caption,
                         uintptr_t owner);
// preselected is passed through as given; the older email operation passes 0 for keyType,
// usageMask and singleSelect.
bool ShowEMailGetCertificates(TarvelContext* ctx,
                              bool useFilter,
                              int kind,
                              int subkind,
                              int keyType,
                              int usageMask,
                              const QString& header,
                              bool singleSelect,
                              const HandleList* preselected,
                              HandleList* out,
                              bool single,
                              const QString& caption,
                              uintptr_t owner);
// ownerNames and keyIds are either null or arrays from the caller; for the single-certificate
// operation they are three-entry arrays with only the first entry set. paired is precomputed by
// the callers from the certificate's linked certificates or from the count.
bool ShowGetOrCheckCertificate(TarvelContext* ctx,
                               FnxCertificate** certificate,
                               const char* issuer,
                               const uint8_t* serial,
                               int ocspOption,
                               bool paired,
                               const char* const* ownerNames,
                               const uint8_t* const* keyIds,
                               const SYSTEMTIME* checkTime,
                               bool reportOnly,
                               bool checkKeyPeriod,
                               bool showOnSuccess,
                               int32_t* status,
                               bool single,
                               const QString& caption,
                               uintptr_t owner);
// allTypes comes from a nonzero check on the interface argument.
void ShowCertificates(TarvelContext* ctx, bool allTypes, bool single, const QString& caption, uintptr_t owner);
void ShowCRLs(TarvelContext* ctx, bool single, const QString& caption, uintptr_t owner);
// dHostSettings calls this only with a non-empty input blob and a non-null output.
bool ShowHostSettings(
    TarvelContext* ctx, const DataBlob* in, DataBlob* out, bool single, const QString& caption, uintptr_t owner);

// Viewers. ShowCertificate with asText fills textOut (room: TARVEL_CERTIFICATE_TEXT_SIZE bytes), or prints when
// it is NULL, without a window.
bool ShowCertificate(SFennixObject* fennix,
                     FnxCertificate* certificate,
                     bool asText,
                     char* textOut,
                     bool single,
                     const QString& caption,
                     uintptr_t owner);
// The CRL pointer is passed unchecked from the interface operation.
void ShowCRL(SFennixObject* fennix, FnxCRL* crl, bool single, const QString& caption, uintptr_t owner);
// Empty body: the interface operation calls it and nothing is shown.
void ShowCR(SFennixObject* fennix, FnxRequest* request, bool single, const QString& caption, uintptr_t owner);
// index is passed through unchecked from the interface operation.
void ShowCRData(
    SFennixObject* fennix, const DataBlob* records, int index, bool single, const QString& caption, uintptr_t owner);
// The three options are nonzero tests of the interface's integer arguments.
void ShowCMSInfo(SFennixObject* fennix,
                 const SignerInfo* info,
                 bool option1,
                 bool option2,
                 bool option3,
                 bool single,
                 const QString& caption,
                 uintptr_t owner);
// option is the caller's integer passed through unchanged.
void ShowEMailCMSInfo(
    SFennixObject* fennix, const SignerInfo* info, int option, bool single, const QString& caption, uintptr_t owner);
// Empty body: nothing is shown.
void ShowChangeCSRequest(
    SFennixObject* fennix, FnxObject* request, bool single, const QString& caption, uintptr_t owner);
// Empty body: nothing is shown.
void ShowTSRequest(
    SFennixObject* fennix, const DataBlob* request, bool single, const QString& caption, uintptr_t owner);
// Empty body: nothing is shown.
void ShowTS(SFennixObject* fennix, FnxSignedData* timeStamp, bool single, const QString& caption, uintptr_t owner);
// Empty body: nothing is shown.
void ShowPKeyInfo(SFennixObject* fennix, FnxPrivateKey* key, bool single, const QString& caption, uintptr_t owner);

} // namespace tarvel
