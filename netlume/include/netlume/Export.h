// SPDX-License-Identifier: MIT
// Symbols of libnetlume.so are hidden unless marked with NETLUME_EXPORT.
#pragma once

#if defined(NETLUME_BUILDING)
#define NETLUME_EXPORT __attribute__((visibility("default")))
#else
#define NETLUME_EXPORT
#endif
