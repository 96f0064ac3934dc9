// SPDX-License-Identifier: GPL-3.0-or-later
// One capture as the program makes it: the test card grabbed through the
// device layer, a caption, JPEG quality 75, an 80 x 60 thumbnail and the
// safe copy into the output directory. Everything lives in a scratch
// directory that is the current directory while the rig exists.
#pragma once

#include "ImageOperations.h"
#include "Settings.h"
#include "WebCAM.h"

#include <memory>
#include <string>

class CPipelineRig {
public:
    CPipelineRig(int nWidth, int nHeight);
    ~CPipelineRig();

    // One grab and store; false when either failed.
    bool Capture() { return Grab() && Store(); }
    bool Grab();
    bool Store();
    // The steps of Store one by one, each on what the step before left:
    // the grabbed frame into the image window with its caption, the JPEG
    // scratch file (without thumbnail), the thumbnail from it, the safe copy.
    bool Load();
    bool Save();
    bool Thumbnail();
    bool Copy();
    // The pixels of the last grab, RGB rows top to bottom.
    bool LastFrame(int& nWidth, int& nHeight, const uint8_t*& pRgb) const;
    const std::string& OutputPath() const { return m_strOutput; }

private:
    std::string m_strOldCwd;
    std::string m_strDir;
    std::string m_strOutput;
    std::unique_ptr<CSettings> m_pSettings;
    std::unique_ptr<CImageOperations> m_pOps;
    std::unique_ptr<CWebCAM> m_pCam;
};
