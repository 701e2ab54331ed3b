/* The boundary header as a C11 host compiles it: its layouts must be those the library was built with. */
#include "tarvel/Tarvel.h"

size_t tarvelContextSizeInC(void);
size_t tarvelIssuerOffsetInC(void);
size_t tarvelOperationsInC(void);

size_t tarvelContextSizeInC(void)
{
    return sizeof(TarvelContext);
}

size_t tarvelIssuerOffsetInC(void)
{
    return offsetof(TarvelContext, certIssuer);
}

size_t tarvelOperationsInC(void)
{
    return sizeof(ITarvelOperations) / sizeof(void*) + sizeof(IPEMGUIOperations) / sizeof(void*)
           + sizeof(IDGUIOperations) / sizeof(void*);
}
