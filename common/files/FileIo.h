// read(2) and write(2) of a whole buffer, carried across short transfers and
// interrupted calls.
#pragma once

#include <cstddef>

// False when the file ends before size bytes or a read fails (errno says why).
bool ReadExactly(int fd, void* pData, std::size_t nSize);

// False when a write fails (errno says why; EIO when nothing could be written).
bool WriteAll(int fd, const void* pData, std::size_t nSize);
