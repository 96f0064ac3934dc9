// SPDX-License-Identifier: GPL-3.0-or-later
// Room for large pixel buffers, taken in one step: a fresh frame of several
// megabytes would otherwise cost a page fault per 4 KiB page as it is first
// written, most of a cold capture's system time.
#pragma once

#include <cstddef>
#include <vector>

// Has the kernel back [p, p + bytes) with memory now, in one call. Without
// support for it (Linux before 5.14) nothing changes: the pages come as
// they are touched.
void PrefaultPages(void* p, size_t bytes);

// Gives v room for count elements, backed at once when the room is new; the
// size is left as it is.
template <class T, class A> void ReservePrefaulted(std::vector<T, A>& v, size_t count) {
    if (v.capacity() >= count)
        return;
    v.reserve(count);
    PrefaultPages(v.data(), count * sizeof(T));
}
