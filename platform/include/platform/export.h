// Marks the exported C entries of a deliverable. Everything else is hidden
// (the build compiles with -fvisibility=hidden).
#pragma once

#if defined(__GNUC__)
#define QEL_EXPORT __attribute__((visibility("default")))
#else
#define QEL_EXPORT
#endif
