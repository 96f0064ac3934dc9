// SPDX-License-Identifier: GPL-3.0-or-later
// The capture device object against a stand-in device: opening, the
// adjustments pushed on the first grab, the store per format, and the
// failures that must leave the picture unpublished.
#include "WebCAM.h"
#include "Device.h"
#include "ImageOperations.h"
#include "ImagingTestSupport.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>

namespace {

using Log = std::vector<std::string>;

// Records every call; Grab writes a real picture into the grab file.
class CFakeDevice : public IDeviceApi {
public:
    // Scripted answers, returned as they are by the matching calls. A test sets them before the
    // call it wants to steer. The defaults give a device that opens, accepts the adjustments and
    // grabs, writes no JPEG and has no dialogs of its own.
    int32_t nOpen = 1, nCanWriteJpg = 0, nBeginConfig = 1, nGrab = 1, nOwnDialogs = 0;
    int32_t nWorker = 1;
    Log log;
    std::string strGrabFile;
    int32_t nWidth = 0, nHeight = 0;

    int32_t Open(int32_t flags, void* owner) override {
        log.push_back("Open " + std::to_string(flags) + (owner ? " owner" : " null"));
        return nOpen;
    }
    int32_t Close() override { return Add("Close", 1); }
    int32_t BeginConfig() override { return Add("BeginConfig", nBeginConfig); }
    int32_t Grab() override {
        Add("Grab", 0);
        if (nGrab == 1) {
            CLead lead;
            lead.CreateBlank(nWidth, nHeight, 0x808080);
            lead.Save(strGrabFile, nCanWriteJpg ? CLead::kFormatJpeg : CLead::kFormatBmp, 24, 62);
        }
        return nGrab;
    }
    int32_t SetGrabFile(const std::string& f) override {
        strGrabFile = f;
        return Add("SetGrabFile " + f, 1);
    }
    int32_t SetGrabSize(int32_t w, int32_t h) override {
        nWidth = w;
        nHeight = h;
        return Add("SetGrabSize " + std::to_string(w) + " " + std::to_string(h), 1);
    }
    int32_t AllowsWorkerThread() override { return Add("AllowsWorkerThread", nWorker); }
    int32_t SetCameraControls(const SCameraControls& wanted) override {
        controls = wanted;
        return 1;
    }
    SCameraControls controls;
    std::string GetInterfaceText() override { return "Fake device"; }
    int32_t CanWriteFormat(const std::string& ext) override {
        return Add("CanWriteFormat " + ext, ext == "jpg" ? nCanWriteJpg : 0);
    }
    int32_t SetColorBalance(int32_t r, int32_t g, int32_t b) override {
        return Add("SetColorBalance " + std::to_string(r) + " " + std::to_string(g) + " " +
                       std::to_string(b),
                   1);
    }
    int32_t SetBrightness(int32_t v) override { return Add("SetBrightness " + N(v), 1); }
    int32_t SetContrast(int32_t v) override { return Add("SetContrast " + N(v), 1); }
    int32_t SetNegative(int32_t v) override { return Add("SetNegative " + N(v), 1); }
    int32_t HasOwnDialogs() override { return Add("HasOwnDialogs", nOwnDialogs); }
    int32_t ShowSizeDialog() override { return Add("ShowSizeDialog", 0); }
    int32_t GetSizeCount() override { return Add("GetSizeCount", 2); }
    int32_t GetSize(int32_t i, int32_t* w, int32_t* h) override {
        *w = i == 0 ? 160 : 640;
        *h = i == 0 ? 120 : 480;
        return Add("GetSize " + N(i), 1);
    }
    int32_t SupportsCustomSize() override { return Add("SupportsCustomSize", 1); }
    int32_t GetCurrentSize(int32_t* w, int32_t* h) override {
        *w = 352;
        *h = 288;
        return Add("GetCurrentSize", 1);
    }
    int32_t SetParameter(int32_t p, int32_t v) override {
        return Add("SetParameter " + N(p) + " " + N(v), 1);
    }
    // When set, hands over a frame whose pixels differ from the grab file's,
    // so the picture shows which of the two a store used.
    std::vector<uint8_t> handedFrame;
    std::vector<std::string> framesAsked;
    int32_t ReadGrabbedFrame(const std::string& file, const FrameReader& take) override {
        framesAsked.push_back(file);
        if (handedFrame.empty())
            return 0;
        take(nWidth, nHeight, handedFrame.data());
        return 1;
    }

private:
    static std::string N(int32_t v) { return std::to_string(v); }
    // Logs the call and passes the scripted result through, which keeps each override to one line
    // and the log in call order.
    int32_t Add(const std::string& s, int32_t result) {
        log.push_back(s);
        return result;
    }
};

// An owner that records the picture steps; SaveImage writes a marker file.
class CRecordingOwner : public IImageOwner {
public:
    // Results of LoadImage and SaveImage; 0 makes that step fail.
    int nLoad = 1, nSave = 1;
    Log calls;
    Log status;

    void ShowStatus(const std::string& s) override { status.push_back(s); }
    int LoadImage(const std::string& path) override {
        calls.push_back("LoadImage " + path);
        return nLoad;
    }
    // The marker text contains the path, so a copy can be traced back to the scratch file it was
    // made from. When nSave is 0 no file is written, as for a save that failed outright.
    int SaveImage(const std::string& path, int format, int bits, int quality) override {
        calls.push_back("SaveImage " + path + " " + std::to_string(format) + " " +
                        std::to_string(bits) + " " + std::to_string(quality));
        if (nSave)
            std::ofstream(path) << "converted " << path;
        return nSave;
    }
};

// Runs each test in a scratch directory of its own, because the camera object uses bare file names
// such as Pictova.BMP. The adjustments from red to brightness are 1 to 5, so two values swapped on
// the way to the device show up in the log.
class WebCAMTest : public ::testing::Test {
protected:
    WebCAMTest() : m_cwd(m_scratch.Dir()), m_settings(m_program.Dir(), m_program.Path("key")) {
        m_settings.m_nRedValue = 1;
        m_settings.m_nGreenValue = 2;
        m_settings.m_nBlueValue = 3;
        m_settings.m_nContrast = 4;
        m_settings.m_nBrightness = 5;
        m_settings.m_bNegative = 1;
        m_settings.m_nSnappyPort = 2;
        m_settings.m_nSnappyMode = 3;
        m_settings.m_nImageQuality = 75;
    }

    // Device calls made after construction.
    Log CallsSince(size_t n) const { return Log(m_device.log.begin() + n, m_device.log.end()); }

    // The order of these members matters: m_cwd is built from m_scratch and m_settings from
    // m_program, so each must follow its directory. Destruction runs backwards, so m_cwd goes
    // before the directory it points into.
    TempDir m_scratch; // the current directory: the scratch files go here
    CurrentDirScope m_cwd;
    TempDir m_program;
    TempDir m_out;
    CSettings m_settings;
    CFakeDevice m_device;
    CRecordingOwner m_owner;
    CFakeClock m_clock;
};

// The full push in its expected order, with the fixture's values: colours 1 2 3, contrast 4,
// brightness 5, negative 1, then parameter 0 with the port 2 and parameter 2 with the mode 3. The
// fixture sets no size, so the last entry shows the size a fresh settings object leads to.
const Log kPushAll = {"BeginConfig",      "SetColorBalance 1 2 3", "SetContrast 4",
                      "SetBrightness 5",  "SetNegative 1",         "SetParameter 0 2",
                      "SetParameter 2 3", "SetGrabSize 320 240"};

// Only the result 1 counts as open. The last row returns 2, and the object must stay uninitialized
// and fall back to the BMP name although the device could write JPEG.
TEST_F(WebCAMTest, OpenChoosesTheGrabFileByWhatTheDeviceWrites) {
    const struct {
        int32_t nOpen, nJpg;
        bool bInitialized;
        const char* grabFile;
    } cases[] = {{1, 0, true, "Pictova.BMP"},
                 {1, 1, true, "Pictova.JPG"},
                 {0, 1, false, "Pictova.BMP"},
                 {2, 1, false, "Pictova.BMP"}};
    for (const auto& c : cases) {
        CFakeDevice device;
        device.nOpen = c.nOpen;
        device.nCanWriteJpg = c.nJpg;
        CWebCAM cam(&m_owner, m_settings, device, m_clock);
        EXPECT_EQ(cam.IsInitialized(), c.bInitialized) << c.nOpen;
        EXPECT_EQ(cam.GetGrabFile(), c.grabFile) << c.nOpen << c.nJpg;
        EXPECT_EQ(device.log[0], "Open 0 owner");
        // When open, the log holds Open and one CanWriteFormat; otherwise Open alone, because a
        // device that failed to open must not be asked further.
        EXPECT_EQ(device.log.size(), c.nOpen == 1 ? 2u : 1u) << "asks the format only when open";
    }
}

// The adjustments are pushed once, on the first grab after opening, and not by the constructor.
// Later grabs send just the size, the file name and the grab itself.
TEST_F(WebCAMTest, FirstGrabPushesAdjustmentsToADeviceWithoutDialogs) {
    CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
    size_t n = m_device.log.size();
    ASSERT_TRUE(cam.Grab());
    Log expected = {"HasOwnDialogs"};
    expected.insert(expected.end(), kPushAll.begin(), kPushAll.end());
    // The size is sent twice on a first grab: once as the end of the adjustments and once by the
    // grab's own steps.
    expected.insert(expected.end(), {"SetGrabSize 320 240", "SetGrabFile Pictova.BMP", "Grab"});
    EXPECT_EQ(CallsSince(n), expected);
    EXPECT_EQ(cam.GetCaptureWidth(), 320);

    n = m_device.log.size();
    ASSERT_TRUE(cam.Grab());
    EXPECT_EQ(CallsSince(n), (Log{"SetGrabSize 320 240", "SetGrabFile Pictova.BMP", "Grab"}));

    // Opening again makes the adjustments pending once more.
    cam.Open();
    n = m_device.log.size();
    ASSERT_TRUE(cam.Grab());
    // Twelve calls again: one HasOwnDialogs, the eight of kPushAll and the three that belong to
    // every real grab.
    EXPECT_EQ(CallsSince(n).size(), expected.size());
}

// A device with its own dialogs keeps what the user chose there, so HasOwnDialogs is followed
// directly by the grab steps. The size is still sent, here the custom 640 by 480, since
// m_bCustomImageSize is on.
TEST_F(WebCAMTest, DeviceWithOwnDialogsGetsNoAdjustmentsOnGrab) {
    m_device.nOwnDialogs = 1;
    m_settings.m_bCustomImageSize = 1;
    m_settings.m_nCustomImageWidth = 640;
    m_settings.m_nCustomImageHeight = 480;
    CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
    const size_t n = m_device.log.size();
    ASSERT_TRUE(cam.Grab());
    EXPECT_EQ(CallsSince(n),
              (Log{"HasOwnDialogs", "SetGrabSize 640 480", "SetGrabFile Pictova.BMP", "Grab"}));
}

// BeginConfig decides two things separately. 0 stops before any value is pushed; any other result
// lets the push go on, but only 1 makes ApplySettings report success. So 2 and -1 push everything
// and still return false.
TEST_F(WebCAMTest, ApplySettingsSucceedsOnlyWhenTheDeviceTookEverything) {
    const struct {
        int32_t nBegin;
        bool bResult;
        bool bPushed;
    } cases[] = {{0, false, false}, {1, true, true}, {2, false, true}, {-1, false, true}};
    for (const auto& c : cases) {
        m_device.nBeginConfig = c.nBegin;
        CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
        // Taken after construction, so the calls made while opening are not counted.
        const size_t n = m_device.log.size();
        EXPECT_EQ(cam.ApplySettings(), c.bResult) << c.nBegin;
        EXPECT_EQ(CallsSince(n), c.bPushed ? kPushAll : Log{"BeginConfig"}) << c.nBegin;
    }
}

TEST_F(WebCAMTest, ApplySettingsHandsOnOnlyTheCameraControlsTheProfileSets) {
    m_settings.m_nGain = 12;
    m_settings.m_bAutoWhiteBalance = 0;
    m_settings.m_nPowerLineFrequency = 2;
    CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
    ASSERT_TRUE(cam.ApplySettings());
    SCameraControls expected;
    expected.gain = 12;
    expected.autoWhiteBalance = false;
    expected.powerLineFrequency = 2;
    EXPECT_TRUE(expected == m_device.controls);
}

// A successful store comes first, so that the image-ready flag is true and the failing grab has
// something to clear.
TEST_F(WebCAMTest, FailedGrabClearsImageReadyAndTestModeTouchesNothing) {
    CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
    cam.SetFormat(2);
    ASSERT_TRUE(cam.Grab());
    ASSERT_TRUE(cam.StoreImage(m_out.Path("a.jpg")));
    ASSERT_TRUE(cam.IsImageReady());

    m_device.nGrab = 0;
    EXPECT_FALSE(cam.Grab());
    EXPECT_FALSE(cam.IsImageReady());

    // nGrab is still 0 here. A grab that returns true therefore cannot have asked the device, and
    // the unchanged log confirms it.
    cam.SetTestMode(true);
    const size_t n = m_device.log.size();
    EXPECT_TRUE(cam.Grab());
    EXPECT_TRUE(CallsSince(n).empty());
}

// One camera object goes through the four formats in turn, which also shows that SetFormat takes
// effect on the next store without reopening.
TEST_F(WebCAMTest, StoreSavesEachFormatThroughTheOwnerAndCopiesTheResult) {
    const struct {
        int nFormat;
        // The numbers are format, bits and quality. In the PNG row 75 is the format argument, not
        // the image quality of 75 set by the fixture. GIF is saved with 8 bits and a quality of
        // -1.
        const char* save; // expected SaveImage call, or nullptr
        const char* source;
    } cases[] = {
        {0, nullptr, "Pictova.BMP"},
        {1, "SaveImage Pictova.GIF 2 8 -1", "Pictova.GIF"},
        {2, "SaveImage Pictova.JPG 10 24 62", "Pictova.JPG"},
        {3, "SaveImage Pictova.PNG 75 24 62", "Pictova.PNG"},
    };
    CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        m_owner.calls.clear();
        cam.SetFormat(c.nFormat);
        ASSERT_TRUE(cam.Grab());
        const std::string target = m_out.Path("out" + std::to_string(c.nFormat));
        EXPECT_TRUE(cam.StoreImage(target));
        EXPECT_TRUE(cam.IsImageReady());
        EXPECT_EQ(cam.GetTargetPath(), target);
        // BMP too goes through LoadImage; it merely skips the save, and the grab file itself is
        // what gets copied.
        Log expected = {"LoadImage Pictova.BMP"};
        if (c.save)
            expected.push_back(c.save);
        EXPECT_EQ(m_owner.calls, expected);
        // For the converted formats the scratch file holds the owner's marker with its own path,
        // so equal contents prove that the right file was copied and not a neighbour from an
        // earlier round.
        EXPECT_EQ(TempDir::ReadFile(target), m_scratch.Read(c.source));
    }
    EXPECT_TRUE(m_owner.status.empty());
}

// The three steps of a store, load, save and copy, fail one after the other. Each failure must
// stop the steps after it and leave the image-ready flag down.
TEST_F(WebCAMTest, StoreFailuresLeaveThePictureUnpublished) {
    CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
    cam.SetFormat(2);

    // Load fails: nothing saved, nothing copied.
    ASSERT_TRUE(cam.Grab());
    // This store succeeds so that the flag is up; otherwise the check after the failed load would
    // pass without proving anything.
    ASSERT_TRUE(cam.StoreImage(m_out.Path("ok.jpg")));
    m_owner.nLoad = 0;
    m_owner.calls.clear();
    EXPECT_FALSE(cam.StoreImage(m_out.Path("load.jpg")));
    EXPECT_FALSE(cam.IsImageReady());
    // The single call is LoadImage: after it fails, SaveImage must not be reached.
    EXPECT_EQ(m_owner.calls.size(), 1u);
    EXPECT_FALSE(m_out.Exists("load.jpg"));

    // Save fails: no copy.
    m_owner.nLoad = 1;
    m_owner.nSave = 0;
    EXPECT_FALSE(cam.StoreImage(m_out.Path("save.jpg")));
    EXPECT_FALSE(m_out.Exists("save.jpg"));

    // Copy fails: the status line names both files.
    m_owner.nSave = 1;
    // The parent directories don't exist, so the target can't be created while load and save still
    // work.
    const std::string target = m_out.Path("no/such/dir/x.jpg");
    EXPECT_FALSE(cam.StoreImage(target));
    EXPECT_FALSE(cam.IsImageReady());
    // The whole status log is compared, so this also shows that the failed load and the failed
    // save put no line of their own there.
    EXPECT_EQ(m_owner.status, Log{"*** ERROR *** copying file from Pictova.JPG to " + target +
                                  ": No such file or directory"});
}

TEST_F(WebCAMTest, UnknownFormatStoresNothing) {
    CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
    cam.SetFormat(2);
    ASSERT_TRUE(cam.Grab());
    ASSERT_TRUE(cam.StoreImage(m_out.Path("before.jpg")));
    for (const int nFormat : {-1, 6, 7}) {
        SCOPED_TRACE(nFormat);
        m_owner.calls.clear();
        m_owner.status.clear();
        cam.SetFormat(nFormat);
        ASSERT_TRUE(cam.Grab());
        EXPECT_FALSE(cam.StoreImage(m_out.Path("capture.bmp")));
        EXPECT_FALSE(cam.IsImageReady()) << "the earlier picture is not published again";
        EXPECT_FALSE(m_out.Exists("capture.bmp"));
        EXPECT_TRUE(m_owner.calls.empty());
        EXPECT_EQ(m_owner.status,
                  Log{"*** ERROR *** unknown picture format " + std::to_string(nFormat) +
                      " (Format (General) must be 0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 WebP or 5 AVIF); "
                      "nothing stored"});
    }
}

// Here the real picture steps replace the recording owner, so the files are real pictures. The
// caption and thumbnail settings are switched on after ops is built and must still take effect.
TEST_F(WebCAMTest, WholeCaptureWithThePictureStepsMakesPictureAndThumbnail) {
    std::vector<std::string> status;
    CImageOperations ops(
        m_settings, [&](const std::string& s) { status.push_back(s); }, m_clock);
    m_settings.m_bCaptionDraw = 1;
    m_settings.m_bThumbnailGenerate = 1;
    m_settings.m_strThumbnailDirectory = m_out.Dir();
    m_settings.m_strThumbnailFileName = "capture_t.jpg";
    const struct {
        int nFormat;
        const char* magic;
    } cases[] = {{2, "\xFF\xD8\xFF"}, {3, "\x89PNG"}, {1, "GIF8"}, {0, "BM"}};
    CWebCAM cam(&ops, m_settings, m_device, m_clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nFormat);
        // Removes the thumbnail of the round before, so that each format has to make its own, and
        // so that BMP, which runs last, can be shown to make none.
        std::filesystem::remove(m_out.Path("capture_t.jpg"));
        cam.SetFormat(c.nFormat);
        ASSERT_TRUE(cam.Grab());
        ASSERT_TRUE(cam.StoreImage(m_out.Path("capture")));
        const std::string published = m_out.Read("capture");
        // rfind with position 0 can match only at the start, so this is a prefix test on the first
        // bytes of the published file.
        EXPECT_EQ(published.rfind(c.magic, 0), 0u);
        CLead back;
        ASSERT_EQ(back.Load(m_out.Path("capture")), 0);
        EXPECT_EQ(back.GetWidth(), 320);
        if (c.nFormat == 0) {
            EXPECT_EQ(published, m_scratch.Read("Pictova.BMP")) << "BMP is the grab file as is";
            EXPECT_TRUE(SPixelsCopy(back).AllGrey()) << "without caption";
            EXPECT_FALSE(m_out.Exists("capture_t.jpg"));
        } else {
            EXPECT_FALSE(SPixelsCopy(back).AllGrey()) << "with the blue caption";
            CLead thumb;
            ASSERT_EQ(thumb.Load(m_out.Path("capture_t.jpg")), 0);
            // 320 by 240 becomes 80 by 60, a quarter in each direction, so the proportions are
            // kept.
            EXPECT_EQ(thumb.GetWidth(), 80);
            EXPECT_EQ(thumb.GetHeight(), 60);
        }
    }
    // Pictova.BMP plus the JPG, PNG and GIF it was converted to. The camera is still alive, so its
    // destructor has not removed them yet.
    EXPECT_EQ(m_scratch.List().size(), 4u) << "grab file and three scratch files only";
}

// The frame in memory is red and the grab file grey, both for the same grab. The colour of the
// published PNG therefore tells which of the two the store used.
TEST_F(WebCAMTest, StoreTakesTheGrabbedFrameWhenTheDeviceStillHasIt) {
    CImageOperations ops(m_settings, nullptr, m_clock);
    CWebCAM cam(&ops, m_settings, m_device, m_clock);
    cam.SetFormat(3); // lossless, so the colour tells the source
    const struct {
        bool bHand;
        SRgb expected;
    } cases[] = {{true, {255, 0, 0}}, {false, {128, 128, 128}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bHand ? "frame handed over" : "file read");
        m_device.handedFrame.clear();
        // Fills 320 * 240 pixels of three bytes, 230400 bytes in all, which matches the size the
        // grab sends to the device.
        if (c.bHand)
            for (int i = 0; i < 320 * 240; ++i)
                m_device.handedFrame.insert(m_device.handedFrame.end(), {255, 0, 0});
        m_device.framesAsked.clear();
        ASSERT_TRUE(cam.Grab());
        ASSERT_TRUE(cam.StoreImage(m_out.Path("capture.png")));
        // The device is asked once in both rounds, and by the grab file's name. The file is read
        // after the device has declined, not instead of asking.
        EXPECT_EQ(m_device.framesAsked, Log{"Pictova.BMP"});
        CLead back;
        ASSERT_EQ(back.Load(m_out.Path("capture.png")), 0);
        const SRgb p = SPixelsCopy(back).At(100, 100);
        EXPECT_EQ(std::make_tuple(p.r, p.g, p.b),
                  std::make_tuple(c.expected.r, c.expected.g, c.expected.b));
    }

    // A missing grab file is reported as before, whatever the device holds.
    std::vector<std::string> status;
    CImageOperations reporting(
        m_settings, [&](const std::string& s) { status.push_back(s); }, m_clock);
    CWebCAM again(&reporting, m_settings, m_device, m_clock);
    again.SetFormat(3);
    // The second camera has grabbed nothing itself; it would have used the file the first one left
    // in the shared current directory.
    std::filesystem::remove(m_scratch.Path("Pictova.BMP"));
    EXPECT_FALSE(again.StoreImage(m_out.Path("capture.png")));
    EXPECT_EQ(status, Log{"Error: the file Pictova.BMP doesn't exist"});
}

// The files are written by the test, not by the camera, so the destructor must delete them by name
// whether or not this object made them.
TEST_F(WebCAMTest, DestructorClosesTheDeviceAndDeletesTheScratchFiles) {
    for (const char* f : {"Pictova.BMP", "Pictova.GIF", "Pictova.JPG", "Pictova.PNG"})
        m_scratch.Write(f, "x");
    // A file with another name must survive, which rules out clearing the whole directory.
    m_scratch.Write("other.txt", "keep");
    { CWebCAM cam(&m_owner, m_settings, m_device, m_clock); }
    EXPECT_EQ(m_device.log.back(), "Close");
    EXPECT_EQ(m_scratch.List(), std::vector<std::string>{"other.txt"});
}

TEST_F(WebCAMTest, TheSizeDialogStoresItsSizeAndTheCaptureSizeIsKept) {
    CWebCAM cam(&m_owner, m_settings, m_device, m_clock);
    EXPECT_EQ(&cam.Device(), &m_device) << "other operations go to the camera itself";
    cam.ShowSizeDialog();
    EXPECT_EQ(m_settings.m_nImageWidth, 352);
    EXPECT_EQ(m_settings.m_nImageHeight, 288);

    const size_t n = m_device.log.size();
    cam.SetCaptureSize(800, 600);
    EXPECT_EQ(CallsSince(n), Log{}) << "kept for the next adjustment, not pushed";
    EXPECT_EQ(cam.GetCaptureWidth(), 800);
}

// The real device layer on its test card, end to end.
TEST(WebCAMOnTheTestCard, CapturesPublishAndCleanUp) {
    TempDir scratch, program, out;
    CurrentDirScope cwd(scratch.Dir());
    CSettings settings(program.Dir(), program.Path("key"));
    settings.m_bCustomImageSize = 1;
    settings.m_nCustomImageWidth = 640;
    settings.m_nCustomImageHeight = 480;
    settings.m_bCaptionDraw = 1;
    const std::unique_ptr<IDeviceApi> camera = MakeDeviceLayer(SystemClock());
    // The source has to be chosen before the camera object is built, because the constructor opens
    // the device.
    ASSERT_NE(camera->SelectSource("test", 0), 0);
    Log status;
    CImageOperations ops(settings, [&](const std::string& s) { status.push_back(s); });
    std::string first;
    {
        // The inner block ends the camera's life before the scratch directory is checked, since
        // the cleanup happens in its destructor.
        CWebCAM cam(&ops, settings, *camera);
        ASSERT_TRUE(cam.IsInitialized());
        EXPECT_EQ(cam.Device().HasOwnDialogs(), 0);
        cam.SetFormat(2);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(cam.Grab());
            ASSERT_TRUE(cam.StoreImage(out.Path("capture.jpg")));
            EXPECT_TRUE(cam.IsImageReady());
            if (i == 0)
                first = out.Read("capture.jpg");
        }
        CLead back;
        ASSERT_EQ(back.Load(out.Path("capture.jpg")), 0);
        EXPECT_EQ(back.GetWidth(), 640);
        EXPECT_EQ(back.GetHeight(), 480);
        // Two equal pictures would mean that the second store published the first grab again.
        EXPECT_NE(out.Read("capture.jpg"), first) << "the test card moves between frames";
    }
    EXPECT_TRUE(status.empty());
    EXPECT_TRUE(scratch.List().empty()) << "scratch files removed with the object";
}

// The frame taken from memory and the grab file read back make the same
// output picture and thumbnail, byte for byte.
TEST(WebCAMOnTheTestCard, TheGrabbedFrameAndTheGrabFileMakeTheSamePicture) {
    TempDir scratch, program, out;
    CurrentDirScope cwd(scratch.Dir());
    CSettings settings(program.Dir(), program.Path("key"));
    settings.m_bCustomImageSize = 1;
    // An uneven width on purpose: 333 pixels take 999 bytes at 24 bits, and BMP pads such a row to
    // 1000. A reader that mixed up packed and padded rows would make the two pictures differ.
    settings.m_nCustomImageWidth = 333;
    settings.m_nCustomImageHeight = 250;
    settings.m_bCaptionDraw = 1; // "Pictova": no time in it
    settings.m_bThumbnailGenerate = 1;
    settings.m_strThumbnailDirectory = out.Dir();
    settings.m_strThumbnailFileName = "thumb";
    const std::unique_ptr<IDeviceApi> camera = MakeDeviceLayer(SystemClock());
    ASSERT_NE(camera->SelectSource("test", 0), 0);
    CImageOperations ops(settings, nullptr);
    CWebCAM cam(&ops, settings, *camera);
    ASSERT_TRUE(cam.IsInitialized());
    // Used where just the return value matters, that is whether the device still has the frame.
    const auto ignore = [](int32_t, int32_t, const uint8_t*) {};
    for (const int nFormat : {2, 3, 1}) {
        SCOPED_TRACE(nFormat);
        // Greyscale is on for the PNG round alone, so both the grey and the colour path are
        // compared between memory and file.
        settings.m_bGrayscale = nFormat == 3;
        cam.SetFormat(nFormat);
        ASSERT_TRUE(cam.Grab());
        // Confirms that the device can still hand over the frame; without this both stores might
        // read the file and the comparison would show nothing.
        ASSERT_EQ(camera->ReadGrabbedFrame("Pictova.BMP", ignore), 1);
        ASSERT_TRUE(cam.StoreImage(out.Path("memory")));
        // Must be read now, because the second store writes its thumbnail under the same name.
        const std::string thumb = out.Read("thumb");
        // A new modification time: the store must read the file.
        const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        // Sets a fixed time in the past and leaves the pixels alone. The device then no longer
        // takes the file for the one it grabbed and refuses the frame, while the file still holds
        // the same picture.
        ASSERT_EQ(::utimensat(AT_FDCWD, "Pictova.BMP", times, 0), 0);
        ASSERT_EQ(camera->ReadGrabbedFrame("Pictova.BMP", ignore), 0);
        ASSERT_TRUE(cam.StoreImage(out.Path("file")));
        EXPECT_EQ(out.Read("memory"), out.Read("file"));
        EXPECT_EQ(thumb, out.Read("thumb"));
        // Guards the comparison above, which two empty thumbnails would also pass.
        EXPECT_FALSE(thumb.empty());
    }
}

} // namespace
