/* The boundary headers compile as C11: their static assertions pin the records and tables for C too. */
#include "ext/Dornick.h"
#include "ext/Obel.h"
#include "ext/Ulva.h"
#include "nostrel/CASettings.h"
#include "nostrel/KeyMedia.h"

int qaxBoundaryHeadersCompileAsC(void);

int qaxBoundaryHeadersCompileAsC(void)
{
    return (int)(sizeof(FileStoreSettings) + sizeof(KeyMediaParams) + sizeof(DornickOperations));
}
