#pragma once

// What the sanitizer builds add to a process's start and end, for the checks that a process
// ends or answers "within so long". At its end a process built with LeakSanitizer stops every
// thread (its own deadlines too) and scans all the memory it still holds for pointers, which on
// a busy machine takes seconds, more with large buffers live; AddressSanitizer's start maps its
// shadow memory. The plain build, which the product ships, keeps the tight bounds.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int sanitizerProcessMarginMs = 10'000;
#else
inline constexpr int sanitizerProcessMarginMs = 0;
#endif
