#pragma once

// The national algorithm library's logic: one C++ function for each entry point of ext/Quillon.h, with the
// same name and arguments. The shared library's exports wrap these in a guard; tests call them directly.

#include "ext/Quillon.h"
#include "qax/Boundary.h"

#include <cstdint>
#include <span>

namespace quillon {

#define QUILLON_DECLARE_LOGIC(result, name, parameters, arguments) result name parameters;
QUILLON_ENTRY_POINT_LIST(QUILLON_DECLARE_LOGIC)
#undef QUILLON_DECLARE_LOGIC

// The DSTU 4145 generator behind a handle: GOST 28147 in simple substitution, I = E(D); for each bit
// x = E(I ^ s), s = E(x ^ I), the bit being the lowest bit of x. Bits fill bytes from bit 0 upwards.
// False for a handle that is not a generator.
bool generatorFill(void* generator, std::span<uint8_t> out) noexcept;

// How the generator evaluates its cipher: Portable is the byte-table form, Vector the register-resident form,
// WideTable the 12-bit tables of the GOST 28147 wide kernel (each where the processor has every instruction it
// uses, else the byte-table form), Auto the fastest: the chain is bound by a round's latency, which the wide
// tables shorten and the vector form's permutes lengthen, so Auto is the wide tables where the processor has them
// and the byte tables elsewhere. All give the same output. Process-wide; meant for tests and benchmarks.
enum class GeneratorKernel
{
    Auto,
    Portable,
    Vector,
    WideTable,
};
void selectGeneratorKernel(GeneratorKernel kernel) noexcept;
bool generatorKernelAvailable(GeneratorKernel kernel) noexcept;

// The key-derivation input used when the caller gives no SharedInfo.
void buildSharedInfo(
    const uint8_t* ukm, uint32_t ukmLength, std::span<uint8_t>& out, uint8_t* buffer, std::size_t capacity);

using qax::wipe;

} // namespace quillon
