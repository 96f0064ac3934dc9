// SPDX-License-Identifier: MIT
#include "netlume/TypeTable.h"

namespace {
// Finds the MIME type for a file extension. The constructor unpacks a compact built-in list into
// m_defaults, which then stays fixed, and copies it to m_live, the table that lookups use and that
// callers may extend or empty. A shared mutex guards m_live, so lookups can run side by side while
// Add and Clear have it to themselves.
struct SMimeGroup {
    const char* pType;
    const char* pExtensions; // space-separated
};

constexpr SMimeGroup kBuiltIn[] = {
    {"image/jpeg", "jpg jpe jpeg"},
    {"image/tiff", "tiff tif"},
    {"image/x-cmu-raster", "ras"},
    {"image/x-rgb", "rgb"},
    {"image/gif", "gif"},
    {"image/x-xbitmap", "xbm"},
    {"audio/basic", "au snd"},
    {"audio/wav", "wav"},
    {"video/mpeg", "mpg mpeg"},
    {"video/mpe", "mpe"},
    {"video/quicktime", "qt mov"},
    {"video/msvideo", "avi"},
    {"text/plain", "txt text log"},
    {"text/html", "htm html"},
    {"text/richtext", "rtx"},
    {"application/octet-stream", "bin exe com"},
    {"application/oda", "oda"},
    {"application/pdf", "pdf"},
    {"application/postscript", "ai eps ps"},
    {"application/rtf", "rtf"},
    {"application/mif", "mif"},
    {"application/x-csh", "csh"},
    {"application/x-dvi", "dvi"},
    {"application/x-hdf", "hdf"},
    {"application/x-latex", "latex ltx"},
    {"application/x-netcdf", "nc cdf"},
    {"application/x-sh", "sh"},
    {"application/x-tcl", "tcl"},
    {"application/x-tex", "tex"},
    {"application/x-texinfo", "texinfo texi txi"},
    {"application/x-troff", "t tr troff"},
    {"application/x-troff-man", "man"},
    {"application/x-troff-me", "me"},
    {"application/x-troff-ms", "ms"},
    {"application/x-wais-src", "src"},
    {"application/zip", "zip"},
    {"application/x-bcpio", "bcpio"},
    {"application/x-cpio", "cpio"},
    {"application/x-gtar", "gtar"},
    {"application/x-shar", "shar"},
    {"application/x-sv4cpio", "sv4cpio"},
    {"application/x-sv4crc", "sv4crc"},
    {"application/tar", "tar"},
    {"application/x-ustar", "ustar"},
    {"application/x-lzh", "lzh"},
    {"application/x-gzip", "gz"},
    {"application/mac-stuffit", "sit"},
    {"application/mac-binhex40", "hqx"},
    {"application/x-compress", "z"},
    {"application/msword", "doc"},
    {"application/mspaint", "bmp"},
};

constexpr const char* kDefaultType = "application/octet-stream";
} // namespace

CTypeTable::CTypeTable() {
    // Splits each list at its spaces. For "tiff tif", the first round takes positions 0 to 4, the
    // second starts at 5, finds no space and ends at the size 8, and start = 9 then stops the
    // loop. An extension listed twice would keep the later type.
    for (const SMimeGroup& g : kBuiltIn) {
        std::string list = g.pExtensions;
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(' ', start);
            if (end == std::string::npos)
                end = list.size();
            m_defaults[list.substr(start, end - start)] = g.pType;
            start = end + 1;
        }
    }
    m_live = m_defaults;
}

// The extension is compared exactly, so "GIF" or ".gif" does not match "gif" and gets the default
// type. The result is a copy made under the lock, so a later Add or Clear cannot affect it.
std::string CTypeTable::Lookup(const std::string& strExtension) const {
    std::shared_lock lock(m_mutex);
    auto it = m_live.find(strExtension);
    return it == m_live.end() ? kDefaultType : it->second;
}

// Replaces the type of an extension that is already present. Only the live table changes.
void CTypeTable::Add(const std::string& strExtension, const std::string& strType) {
    std::lock_guard lock(m_mutex);
    m_live[strExtension] = strType;
}

// Tells a listed extension from an unknown one, which Lookup cannot: "bin" and an unlisted
// extension both give application/octet-stream.
bool CTypeTable::Contains(const std::string& strExtension) const {
    std::shared_lock lock(m_mutex);
    return m_live.count(strExtension) != 0;
}

// Empties the built-in entries too, so every Lookup gives the default type until Add fills the
// table again. GetDefaults still returns the full built-in set.
void CTypeTable::Clear() {
    std::lock_guard lock(m_mutex);
    m_live.clear();
}

// Whatever out held before is replaced. No lock is needed, as m_defaults is only read here.
unsigned int CTypeTable::GetDefaults(std::map<std::string, std::string>& out) const {
    out = m_defaults; // never changes after construction
    return static_cast<unsigned int>(m_defaults.size());
}
