set(QAX_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-qual -Woverloaded-virtual
    -Wsuggest-override -Wformat=2 -Wimplicit-fallthrough -Wextra-semi)
set(QAX_C_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
if(QAX_WERROR)
    list(APPEND QAX_WARNINGS -Werror)
    list(APPEND QAX_C_WARNINGS -Werror)
endif()

# Hardening applies to everything we build.
add_compile_options(-fstack-protector-strong)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT QAX_SANITIZE)
    add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
add_link_options(-Wl,-z,relro,-z,now)

# lld links the programs and libraries several times faster than the default linker, most of all the test
# programs over the client's whole core.
option(QAX_LLD "Link with lld when it is installed" ON)
if(QAX_LLD)
    find_program(QAX_LLD_PROGRAM ld.lld)
    if(QAX_LLD_PROGRAM)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# Shared libraries resolve every symbol when they are linked, except in a clang sanitizer or libFuzzer build:
# there the sanitizer and coverage runtimes live in the program, and a library's references to them resolve
# when the program loads it.
set(QAX_NO_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (QAX_SANITIZE OR QAX_FUZZ))
    set(QAX_NO_UNDEFINED)
endif()

if(QAX_FUZZ)
    # Coverage for libFuzzer in every library the fuzz targets link, not only in their entry files.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(QAX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# The algorithm libraries are optimised at -O3 in every configuration (the benchmarks show it well ahead of -O2),
# except the AddressSanitizer test build, which is never measured: there -O1 compiles the curve engines and the
# cipher kernels in a fraction of the time. The libFuzzer build keeps -O3 for the speed of its runs.
function(qax_algorithm_optimisation target)
    if(QAX_SANITIZE AND NOT QAX_FUZZ)
        target_compile_options(${target} PRIVATE -O1)
    else()
        target_compile_options(${target} PRIVATE -O3)
    endif()
endfunction()

# Our own targets get the warning set; third-party headers come in as system includes.
function(qax_warnings target)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QAX_WARNINGS}>
                                             $<$<COMPILE_LANGUAGE:C>:${QAX_C_WARNINGS}>)
endfunction()
