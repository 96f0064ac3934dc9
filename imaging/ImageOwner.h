// What the capture device object asks of its owner, the main window: the
// picture steps of each store and a line in the status window.
#pragma once

#include <string>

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
};
