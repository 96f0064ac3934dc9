// SPDX-License-Identifier: GPL-3.0-or-later
#include "PipelineRig.h"

#include "Device.h"
#include "FileCopier.h"
#include "ImageFormat.h"
#include "Lead.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// Builds a private working directory, the settings and a camera on the test source, then offers a
// capture whole or in steps. The constructor enters the directory before creating the camera,
// since the steps find their files by relative names such as Pictova.BMP. The current directory
// belongs to the whole process, so two rigs alive at once would disturb each other.
CPipelineRig::CPipelineRig(int nWidth, int nHeight) {
    char cwd[PATH_MAX];
    m_strOldCwd = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    std::string tmpl = (std::filesystem::temp_directory_path() / "pipeline-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's writable buffer.
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    m_strDir = tmpl;
    std::filesystem::create_directories(m_strDir + "/program");
    std::filesystem::create_directories(m_strDir + "/out");
    if (::chdir(m_strDir.c_str()) != 0) {
        std::perror("chdir");
        std::exit(1);
    }
    m_strOutput = m_strDir + "/out/capture.jpg";

    m_pSettings = std::make_unique<CSettings>(m_strDir + "/program", m_strDir + "/program");
    CSettings& s = *m_pSettings;
    s.m_bCustomImageSize = 1;
    s.m_nCustomImageWidth = nWidth;
    s.m_nCustomImageHeight = nHeight;
    s.m_nFormat = 2;
    s.m_nImageQuality = 75;
    s.m_bCaptionDraw = 1;
    s.m_strCaptionText = "Pictova %D.%O.%Y %H:%M:%S #%C";
    s.m_bCaptionDrawBackground = 1;
    s.m_nCaptionOrientation = 1;
    s.m_bThumbnailGenerate = 1;
    s.m_nThumbnailWidth = 80;
    s.m_nThumbnailHeight = 60;
    s.m_strThumbnailDirectory = m_strDir + "/out";
    s.m_strThumbnailFileName = "capture_t.jpg";

    DevSelectSource("test", 0);
    m_pOps = std::make_unique<CImageOperations>(s, [](const std::string& line) {
        // Other status lines go to stderr, apart from results printed on stdout.
        if (line != "Generating thumbnail image...")
            std::fprintf(stderr, "status: %s\n", line.c_str());
    });
    m_pOps->SetOutputPath(m_strOutput);
    m_pCam = std::make_unique<CWebCAM>(m_pOps.get(), s, DevFacadeDevice());
    if (!m_pCam->IsInitialized()) {
        std::fprintf(stderr, "the test card did not open\n");
        std::exit(1);
    }
    m_pCam->SetFormat(2);
}

// The camera holds a pointer to the operations, so it is destroyed first. The old directory is
// restored before the scratch one is deleted, or the process would be left in a directory that no
// longer exists.
CPipelineRig::~CPipelineRig() {
    m_pCam.reset();
    m_pOps.reset();
    m_pSettings.reset();
    (void)::chdir(m_strOldCwd.c_str());
    // With an error_code a failed removal does not throw, which would end the program from a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_strDir, ec);
}

bool CPipelineRig::Grab() {
    return m_pCam->Grab();
}

bool CPipelineRig::Store() {
    return m_pCam->StoreImage(m_strOutput);
}

// The lambda passes the device's grabbed pixels to the picture. bLoaded starts false, so a read
// that never calls back counts as a failure. LoadPixels reports success as 0, LoadGrabFile as 1.
bool CPipelineRig::Load() {
    const IImageOwner::FrameSource frame = [](CLead& picture) {
        bool bLoaded = false;
        DevReadGrabbedFrame("Pictova.BMP", [&](int32_t w, int32_t h, const uint8_t* rgb) {
            bLoaded = picture.LoadPixels(w, h, rgb) == 0;
        });
        return bLoaded;
    };
    return m_pOps->LoadGrabFile("Pictova.BMP", frame) == 1;
}

bool CPipelineRig::Save() {
    SSaveFormat format;
    GetSaveFormat(2, m_pSettings->m_nImageQuality, format);
    // With the flag on, saving would include the thumbnail, which has its own step. It is set
    // again afterwards so that a later Store still makes one.
    m_pSettings->m_bThumbnailGenerate = 0;
    const bool ok =
        m_pOps->SaveImage(format.strScratchFile, format.nFormat, format.nBits, format.nQuality);
    m_pSettings->m_bThumbnailGenerate = 1;
    return ok;
}

bool CPipelineRig::Thumbnail() {
    SSaveFormat format;
    GetSaveFormat(2, m_pSettings->m_nImageQuality, format);
    m_pOps->CreateThumbnail(format.strScratchFile, format.nFormat, format.nBits, format.nQuality);
    return true;
}

bool CPipelineRig::Copy() {
    CFileCopier copier;
    copier.SetRetries(m_pSettings->m_nFileRetryCount, m_pSettings->m_nFileRetryCount,
                      static_cast<uint32_t>(m_pSettings->m_nFileRetrySleepMSEC));
    return copier.SafeCopy(m_strOutput, "Pictova.JPG") == 1;
}

// nWidth and nHeight change only on success; pRgb goes straight to the device call.
bool CPipelineRig::LastFrame(int& nWidth, int& nHeight, const uint8_t*& pRgb) const {
    int32_t w = 0, h = 0;
    if (!DevGetLastFrame(&w, &h, &pRgb))
        return false;
    nWidth = w;
    nHeight = h;
    return true;
}
