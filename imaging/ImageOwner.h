// SPDX-License-Identifier: GPL-3.0-or-later
// What the capture device object asks of its owner, the main window: the
// picture steps of each store and a line in the status window.
#pragma once

#include <functional>
#include <string>

class CLead;

class IImageOwner {
public:
    virtual ~IImageOwner() = default;

    virtual void ShowStatus(const std::string& strText) = 0;
    // 1 when the file was loaded into the image window (caption drawn when
    // captions are on), 0 when it is missing or not a picture.
    virtual int LoadImage(const std::string& strPath) = 0;
    // 1 when the loaded picture was saved (grey first when asked; the
    // thumbnail follows when thumbnails are on), 0 when the save failed.
    virtual int SaveImage(const std::string& strPath, int nFormat, int nBits, int nQuality) = 0;

    // Puts the grabbed frame into a picture without reading the grab file;
    // false when the file must be read after all.
    using FrameSource = std::function<bool(CLead& picture)>;
    // LoadImage of the grab file at strPath, which `frame` may fill from
    // memory when it holds exactly what the file holds; same result, same
    // status lines. An owner without that shortcut reads the file.
    virtual int LoadGrabFile(const std::string& strPath, const FrameSource& frame) {
        (void)frame;
        return LoadImage(strPath);
    }
};
