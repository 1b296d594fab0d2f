// KELVRA_VECTOR_CLONES before a function builds it twice, for AVX2 and for
// any x86-64, the one to run chosen when the program is loaded.
//
// Not under ThreadSanitizer: the choice is made by a resolver that runs
// while the program's relocations are applied, before the sanitizer's
// runtime is up, and an instrumented resolver crashes there.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVRA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KELVRA_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(KELVRA_THREAD_SANITIZER)
#define KELVRA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KELVRA_VECTOR_CLONES
#endif
