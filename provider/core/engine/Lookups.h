#pragma once

// Certificate lookups in the provider's file store: by name, issuer and serial, key identifier and owner
// codes, the client-certificate searches (with the key-agreement partner a client needs), and the check of a
// store folder's revocation lists. Codes: 1 stores never started, 49 store not open or failing, 51 not found,
// 33 data or facade failure, 6 memory; the status codes of the chain check pass through.

#include "nostrel/FSCRLs.h"
#include "nostrel/SFennix.h"

#include <cstdint>

namespace nostrel {

// The text form of a name as the object model writes it back, so that any spacing or order matches the
// stored form: 0 or 33.
int32_t NormalizeNameText(const char* text, char* out);

int32_t FindCertificateByName(const char* name,
                              int32_t keyType,
                              int32_t keyUsage,
                              FnxCertificate** out,
                              const SYSTEMTIME* checkTime,
                              void* owner);
int32_t FindCertificateByIssuerSerial(const char* issuer,
                                      const uint8_t* serial,
                                      FnxCertificate** out,
                                      bool resolve,
                                      const SYSTEMTIME* checkTime,
                                      void* owner);
int32_t FindCertificateByKeyId(const uint8_t* keyId, FnxCertificate** out, bool check, void* owner);
int32_t FindCertificateByEDRPOU(const char* code,
                                bool gatewayOnly,
                                int32_t keyType,
                                int32_t keyUsage,
                                FnxCertificate** out,
                                const SYSTEMTIME* checkTime);
int32_t FindCertificateByDRFO(const char* code,
                              bool gatewayOnly,
                              int32_t keyType,
                              int32_t keyUsage,
                              FnxCertificate** out,
                              const SYSTEMTIME* checkTime);
// The client's signing certificate; when it is not dual-use and its kind needs key agreement, the
// key-agreement certificate of the same code is attached to it as its partner.
int32_t
FindClientCertificateByEDRPOU(const char* code, bool gatewayOnly, FnxCertificate** out, const SYSTEMTIME* checkTime);
int32_t
FindClientCertificateByDRFO(const char* code, bool gatewayOnly, FnxCertificate** out, const SYSTEMTIME* checkTime);

// Every revocation list of the store must verify with its issuer's certificate when the process's store
// knows the issuer: 0, 54 or 49.
int32_t CheckStoreCRLs(FSCRLsObject* store);

} // namespace nostrel
