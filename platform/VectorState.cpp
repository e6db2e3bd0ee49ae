/*
 * Clears the upper halves of the wide vector registers when the processor has AVX. The support
 * check runs only once per process.
 */
#include "platform/VectorState.h"

namespace platform {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

__attribute__((target("avx"))) void zeroUpperHalves() {
    __builtin_ia32_vzeroupper();
}

}  // namespace

void clearUpperVectorState() {
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) zeroUpperHalves();
}

#else

void clearUpperVectorState() {}

#endif

}  // namespace platform
