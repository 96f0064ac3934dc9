// Whole-file reads and crash-safe whole-file writes for the settings files.
#pragma once

#include <cstddef>
#include <string>

// Reads the file into text. Returns 0, or the errno of the failure (ENOENT
// when it does not exist, EFBIG when it is larger than maxBytes).
int ReadWholeFile(const std::string& path, std::string& text, std::size_t maxBytes);

// Replaces the file with text through a temporary file in the same directory,
// flushed to disk before the rename, so readers and a crash see either the old
// or the new file. The file keeps its permission bits; a symbolic link is
// followed and its target replaced. On failure error names the path and the
// cause, and the original file is untouched.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error,
                         unsigned newFileMode = 0666);

// Creates the directory and its missing parents. Returns 0 or an errno.
int MakeDirectories(const std::string& path, unsigned mode = 0777);
