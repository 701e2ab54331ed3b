/* The store boundary headers as a C11 caller compiles them: the tables must have the sizes the stores use. */
#include "nostrel/FSCRLs.h"
#include "nostrel/FSCertificates.h"

size_t certificateStoreSlotsInC(void);
size_t crlStoreSlotsInC(void);

size_t certificateStoreSlotsInC(void)
{
    return sizeof(FSCertificatesOperations) / sizeof(void*);
}

size_t crlStoreSlotsInC(void)
{
    return sizeof(FSCRLsOperations) / sizeof(void*);
}
