// Clang's thread-safety attributes under leveldb's names; other compilers see nothing.
#pragma once

#if defined(__clang__)
// Clang gets each annotation below as an attribute for its -Wthread-safety check at compile time,
// and other compilers get empty text. The macros take no lock and change no run-time behaviour;
// they all go through this one wrapper.
#define TVX_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TVX_THREAD_ATTRIBUTE(x)
#endif

#define LOCKABLE TVX_THREAD_ATTRIBUTE(capability("mutex"))
#define SCOPED_LOCKABLE TVX_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) TVX_THREAD_ATTRIBUTE(guarded_by(x))
// Guards what the pointer points to; the pointer itself needs GUARDED_BY.
#define PT_GUARDED_BY(x) TVX_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define EXCLUSIVE_LOCKS_REQUIRED(...) TVX_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define LOCKS_EXCLUDED(...) TVX_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define EXCLUSIVE_LOCK_FUNCTION(...) TVX_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was taken.
#define EXCLUSIVE_TRYLOCK_FUNCTION(...) TVX_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define ASSERT_EXCLUSIVE_LOCK(...) TVX_THREAD_ATTRIBUTE(assert_capability(__VA_ARGS__))
#define UNLOCK_FUNCTION(...) TVX_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TVX_THREAD_ATTRIBUTE(no_thread_safety_analysis)
