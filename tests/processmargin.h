#pragma once

// What the sanitizer builds add to a process's run, for the checks that a process ends or
// answers "within so long". Its code runs a few times slower, at its end LeakSanitizer stops
// every thread (its own deadlines too) and scans all the memory it still holds, and in the
// sanitizer suite many such processes share the machine: an application that ends 3.3 s after
// the signal alone under AddressSanitizer (1.6 s short of its 5 s bound) can run past it
// there. The plain build, which the product ships, keeps the tight bounds.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int sanitizerProcessMarginMs = 10'000;
#else
inline constexpr int sanitizerProcessMarginMs = 0;
#endif
