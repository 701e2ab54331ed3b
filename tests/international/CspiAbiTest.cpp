// The tables that cross to the formats library: every slot at the position its number gives.

#include "ext/Cspi.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(CspiTable, SlotsSitAtTheirNumbers)
{
#define CHECK_SLOT(number, name, arguments)                                                                            \
    EXPECT_EQ(offsetof(CSPIOperations, name), (number) * sizeof(void*)) << #name;                                      \
    EXPECT_EQ(CSPI_SLOT_##name, number);
    CSPI_OPERATION_LIST(CHECK_SLOT)
#undef CHECK_SLOT
#define CHECK_PARAMETER_SLOT(number, name, arguments)                                                                  \
    EXPECT_EQ(offsetof(CSPIParametersOperations, name), (number) * sizeof(void*)) << #name;
    CSPI_PARAMETERS_OPERATION_LIST(CHECK_PARAMETER_SLOT)
#undef CHECK_PARAMETER_SLOT
#define CHECK_MODULE_SLOT(number, name, arguments)                                                                     \
    EXPECT_EQ(offsetof(CSPIKeyModuleOperations, name), (number) * sizeof(void*)) << #name;
    CSPI_KEY_MODULE_OPERATION_LIST(CHECK_MODULE_SLOT)
#undef CHECK_MODULE_SLOT
    // Positions 3 and 4 are the other way round from the national adapter's.
    EXPECT_EQ(offsetof(CSPIOperations, GetExternalRandom), 3 * sizeof(void*));
    EXPECT_EQ(offsetof(CSPIOperations, GenerateRandom), 4 * sizeof(void*));
}
