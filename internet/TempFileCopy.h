// SPDX-License-Identifier: GPL-3.0-or-later
// A private copy of a file that is about to be uploaded, so the next capture
// may overwrite the source while the upload still reads the copy. The copy
// lives in the temporary directory and is deleted with the object.
#pragma once

#include <string>

class IClock;

class CTempFileCopy {
public:
    // Reserves "Snap" + the owner tag + a unique suffix in strTempDir (empty: $TMPDIR, else
    // /tmp) and copies strSource into it with the file copier's retries.
    explicit CTempFileCopy(const std::string& strSource, const std::string& strTempDir = {});
    CTempFileCopy(const std::string& strSource, const std::string& strTempDir, IClock& clock);
    ~CTempFileCopy();

    CTempFileCopy(const CTempFileCopy&) = delete;
    CTempFileCopy& operator=(const CTempFileCopy&) = delete;

    // The temporary file's path (empty when none could be reserved).
    const std::string& GetPath() const { return m_strPath; }
    const std::string& GetSource() const { return m_strSource; }
    // 1 when the source was copied completely. A failed copy must not be
    // uploaded: it would replace the good remote file with an empty one.
    int IsCopied() const { return m_bCopied; }
    // Why the copy failed (empty after a success).
    const std::string& GetError() const { return m_strError; }
    // errno of the failure (ENOENT for a missing source), 0 after a success.
    int GetErrno() const { return m_nErrno; }

    static std::string DefaultTempDir();

private:
    void Make(IClock& clock, const std::string& strTempDir);

    std::string m_strSource;
    std::string m_strPath;
    int m_bCopied = 0;
    std::string m_strError;
    int m_nErrno = 0;
};
