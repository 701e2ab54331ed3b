/*
 * The Win32 SYSTEMTIME layout, shared by every C boundary that passes times.
 *
 * Freestanding C11.
 */
#ifndef QAX_EXT_SYSTEMTIME_H
#define QAX_EXT_SYSTEMTIME_H

#include <stdint.h>

/* Times are UTC unless an operation says otherwise. */
typedef struct SYSTEMTIME
{
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} SYSTEMTIME;

#endif
