// Clang's thread-safety attributes under leveldb's names; other compilers see nothing.
#pragma once

#if defined(__clang__)
// Clang's thread-safety analysis is switched on through one wrapper macro, and the lock macros
// below are built on it. A lock class is marked as a capability; data and functions then name the
// lock they need, and clang checks the callers when its thread-safety warnings are enabled.
#define SIPUA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
// Expands to nothing, so annotated declarations stay plain C++ here.
#define SIPUA_THREAD_ATTRIBUTE(x)
#endif

#define LOCKABLE SIPUA_THREAD_ATTRIBUTE(capability("mutex"))
#define GUARDED_BY(x) SIPUA_THREAD_ATTRIBUTE(guarded_by(x))
#define EXCLUSIVE_LOCKS_REQUIRED(...) SIPUA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define LOCKS_EXCLUDED(...) SIPUA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define EXCLUSIVE_TRYLOCK_FUNCTION(...) SIPUA_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define ASSERT_EXCLUSIVE_LOCK(...) SIPUA_THREAD_ATTRIBUTE(assert_capability(__VA_ARGS__))
#define UNLOCK_FUNCTION(...) SIPUA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS SIPUA_THREAD_ATTRIBUTE(no_thread_safety_analysis)
