// SPDX-License-Identifier: GPL-3.0-or-later
// The upload job against real object stores on loopback: s3rver for the
// store's behaviour and errors, and a fixture that checks the signatures.
#include "EndlessHttpServer.h"
#include "ReservedPort.h"
#include "S3TestServer.h"
#include "TempDir.h"

#include "Clock.h"
#include "FtpUpload.h"
#include "FtpView.h"
#include "PasswordProtector.h"
#include "Settings.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// s3rver does not check the secret, so any value serves; this one must
// never show up in a line.
constexpr const char* kSecret = "wJalrXUtn/Pictova+Secret0Key";

class CRecordingView : public IFtpView {
public:
    void ShowStatus(const std::string& s) override { status.push_back(s); }
    void SetTitle(const std::string& s) override { titles.push_back(s); }
    void Trace(int, const std::string& s) override { traces.push_back(s); }
    std::vector<std::string> status, titles, traces;
};

std::string Bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed) & 0xff);
    return s;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class S3UploadTest : public ::testing::Test {
public:
    void SetUp() override {
        m_local = m_scratch.MakeDir("local");
        m_settings =
            std::make_unique<CSettings>(m_scratch.MakeDir("prog"), m_scratch.MakeDir("key"));
        CSettings& s = *m_settings;
        s.m_bFtpEnabled = 1;
        s.m_strFtpUser = CS3TestServer::kAccessKey;
        s.m_strFtpPassword = kSecret;
        s.m_strFtpDirectory = "/cam1";
        s.m_strFileName = "cam-%P.jpg";
        s.m_bWriteInfoFile = 1;
        s.m_bFtpSendInfoFile = 1;
        s.m_bThumbnailGenerate = 1;
        s.m_bFtpSendThumbnail = 1;
        s.m_nRasUseNetwork = 0;
        s.m_bClockSync = 1;
        m_picture = m_local + "/cam-0001.jpg";
        WriteFile(m_picture, Bytes(70000, 7));
        WriteFile(m_local + "/info.txt", "cam-0001.jpg 70000 12/18/26 21:00:00 60 320x240");
        WriteFile(m_local + "/thumb.jpg", Bytes(900, 3));
    }

    void TearDown() override {
        for (auto* lines : {&m_view.status, &m_view.titles, &m_view.traces})
            for (auto& line : *lines)
                EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    }

    void StartStore() {
        m_store = std::make_unique<CS3TestServer>(m_scratch.MakeDir("store"), "cams");
        ASSERT_GT(m_store->Port(), 0)
            << "s3rver did not start (" << CS3TestServer::Command() << ")";
        m_settings->m_strFtpHost = "s3+http://" + m_store->Endpoint() + "/cams";
    }

    std::string ObjectUrl(const std::string& key) const {
        return "http://" + m_store->Endpoint() + "/cams/" + key;
    }

    void Run(std::shared_ptr<const std::atomic<bool>> pCancel = nullptr) {
        m_view = {};
        m_syncs = 0;
        CFtpJob job;
        job.m_options.m_limits.pCancel = std::move(pCancel);
        job.m_pSettings = m_settings.get();
        job.m_strOutputPath = m_picture;
        job.m_strInfoFilePath = m_local + "/info.txt";
        job.m_strThumbnailPath = m_local + "/thumb.jpg";
        job.m_pView = &m_view;
        job.m_pClock = &m_clock;
        job.m_fnSyncClock = [this](const std::string&) { return ++m_syncs, 1; };
        job.m_options.m_nConnectTimeoutSec = 5;
        job.m_options.m_nLowSpeedTimeSec = 5;
        int done = 0;
        job.m_fnDone = [&done](bool) { ++done; };
        EXPECT_EQ(FtpThreadProc(job), 0);
        EXPECT_EQ(done, 1);
    }

    std::string Storing() const {
        return "S3: storing to http://" + m_store->Endpoint() +
               "/cams as S3RVER (secret key "
               "suppressed)";
    }

    CTempDir m_scratch{"pictova-s3"};
    CFakeClock m_clock{1700000000};
    std::string m_local, m_picture;
    std::unique_ptr<CSettings> m_settings;
    std::unique_ptr<CS3TestServer> m_store;
    CRecordingView m_view;
    int m_syncs = 0;
};

} // namespace

TEST_F(S3UploadTest, StoresPictureInfoFileAndThumbnailWithTheirHeaders) {
    StartStore();
    Run();
    EXPECT_EQ(m_view.status,
              (std::vector<std::string>{
                  Storing(), "S3: file transferred successfully. (70000 bytes/sec)",
                  "S3: INFO file (cam1/info.txt) transferred successfully.",
                  "S3: Thumbnail file (cam1/thumb.jpg) transferred successfully.",
                  "Atomic Clock: updating clock aginst " + m_settings->m_strClockUrl + "...",
                  "Atomic Clock: system clock updated."}));
    EXPECT_EQ(m_view.titles, std::vector<std::string>{"S3 sending..."});

    struct SCase {
        const char* key;
        std::string bytes;
        const char* type;
        const char* cache; // a new name each capture: the store's default
    } cases[] = {
        {"cam1/cam-0001.jpg", Bytes(70000, 7), "image/jpeg", "(absent)"},
        {"cam1/info.txt", ReadFile(m_local + "/info.txt"), "text/plain", "no-cache"},
        {"cam1/thumb.jpg", Bytes(900, 3), "image/jpeg", "no-cache"},
    };
    for (const SCase& c : cases) {
        SStoredObject object = ReadStoredObject(ObjectUrl(c.key));
        EXPECT_EQ(object.status, 200) << c.key;
        EXPECT_TRUE(object.body == c.bytes)
            << c.key << " differs, " << object.body.size() << " bytes";
        EXPECT_EQ(object.Header("content-type"), c.type) << c.key;
        EXPECT_EQ(object.Header("cache-control"), c.cache) << c.key;
    }
}

TEST_F(S3UploadTest, OverwritesAFixedNameWithTheConfiguredCacheControl) {
    StartStore();
    m_settings->m_bFtpUseFileName = 1;
    m_settings->m_strFtpFileName = "latest.jpg";
    m_settings->m_bFtpRename = 1; // no temporary name for an object store
    m_settings->m_bFtpSendInfoFile = 0;
    m_settings->m_bFtpSendThumbnail = 0;
    Run();
    WriteFile(m_picture, Bytes(1234, 99));
    m_settings->m_strS3CacheControl = "max-age=5";
    Run();
    EXPECT_EQ(m_view.status[1], "S3: file transferred successfully. (1234 bytes/sec)");
    SStoredObject object = ReadStoredObject(ObjectUrl("cam1/latest.jpg"));
    EXPECT_TRUE(object.body == Bytes(1234, 99)) << object.body.size() << " bytes";
    EXPECT_EQ(object.Header("cache-control"), "max-age=5");
    // Only the one object: nothing under a temporary name.
    EXPECT_EQ(
        ReadStoredObject("http://" + m_store->Endpoint() + "/cams?prefix=cam1/").body.find("snap"),
        std::string::npos);
}

TEST_F(S3UploadTest, StoreErrorsNameTheStoresCode) {
    StartStore();
    const std::string endpoint = m_store->Endpoint();
    const CReservedPort nobody;
    struct SCase {
        const char* name;
        std::string host;
        std::string user;
        std::string reason; // after "S3: failed to store cam1/cam-0001.jpg: "
    } cases[] = {
        {"unknown access key", "s3+http://" + endpoint + "/cams", "AKIANOBODY",
         "InvalidAccessKeyId: The AWS Access Key Id you provided does not exist in our "
         "records. (HTTP 403)."},
        {"missing bucket", "s3+http://" + endpoint + "/nobucket", "S3RVER",
         "NoSuchBucket: The specified bucket does not exist (HTTP 404)."},
        {"server down", "s3+http://127.0.0.1:" + std::to_string(nobody.Port()) + "/cams", "S3RVER",
         "Couldn't connect to server"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->m_strFtpHost = c.host;
        m_settings->m_strFtpUser = c.user;
        Run();
        ASSERT_EQ(m_view.status.size(), 2u);
        const std::string prefix = "S3: failed to store cam1/cam-0001.jpg: ";
        EXPECT_EQ(m_view.status[1].rfind(prefix, 0), 0u) << m_view.status[1];
        EXPECT_NE(m_view.status[1].find(c.reason), std::string::npos) << m_view.status[1];
        EXPECT_EQ(m_syncs, 0) << "the clock step follows a complete upload only";
    }
    EXPECT_EQ(ReadStoredObject(ObjectUrl("cam1/cam-0001.jpg")).status, 404);
}

TEST_F(S3UploadTest, BadSettingsGiveOneLineAndSendNothing) {
    CSigV4Fixture fixture(kSecret, m_scratch.Path("requests.log"));
    ASSERT_GT(fixture.Port(), 0);
    const std::string good = "s3+http://" + fixture.Endpoint() + "/cams";
    // A secret sealed with another user's key.
    CPasswordProtector other(m_scratch.MakeDir("otherkeys"));
    std::string sealed;
    ASSERT_EQ(other.Protect(kSecret, sealed), 1);

    struct SCase {
        const char* name;
        std::string host;
        std::string region;
        bool sealedElsewhere;
        std::string line;
    } cases[] = {
        {"s3 host without a bucket", "s3://", "", false,
         "S3: the host \"s3://\" names no bucket; write s3://BUCKET."},
        {"endpoint without a bucket", "s3+http://" + fixture.Endpoint() + "/", "", false,
         "S3: the host \"s3+http://" + fixture.Endpoint() +
             "/\" names no bucket; write s3+http://" + fixture.Endpoint() + "/BUCKET."},
        {"endpoint that is not a URL", "s3+http://cam store/cams", "", false,
         "S3: the endpoint \"s3+http://cam store/cams\" is not a URL ("},
        {"endpoint without a host", "s3+https:///cams", "", false,
         "S3: the endpoint \"s3+https:///cams\" is not a URL (no host name); write "
         "s3+https://HOST[:PORT]/BUCKET."},
        {"port out of range", "s3+http://127.0.0.1:99999/cams", "", false,
         "S3: the endpoint \"s3+http://127.0.0.1:99999/cams\" is not a URL ("},
        {"region with blanks", good, "eu west 1", false,
         "S3: the region \"eu west 1\" contains blanks; write it as the store names it, for "
         "example us-east-1."},
        {"secret that cannot be unsealed", good, "", true,
         "S3: the stored secret key cannot be unsealed ("},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sealedElsewhere) {
            WriteFile(m_settings->m_strProfilePath, "[FTP]\nPwd=" + sealed + "\n");
            ASSERT_EQ(m_settings->Load(), 1);
            ASSERT_TRUE(m_settings->IsPasswordUnopened());
            m_settings->m_strFtpUser = CS3TestServer::kAccessKey;
        }
        m_settings->m_strFtpHost = c.host;
        m_settings->m_strS3Region = c.region;
        Run();
        ASSERT_EQ(m_view.status.size(), 1u);
        EXPECT_EQ(m_view.status[0].rfind(c.line, 0), 0u) << m_view.status[0];
        EXPECT_TRUE(m_view.titles.empty());
    }
    EXPECT_EQ(ReadFile(m_scratch.Path("requests.log")), "") << "a request was sent";
}

// The fixture recomputes every signature itself (sigv4_fixture.py, checked
// against the published example by sigv4_fixture_known_answer).
TEST_F(S3UploadTest, SignaturesAreVersion4OverTheBytesSent) {
    const std::string log = m_scratch.Path("requests.log");
    CSigV4Fixture fixture(kSecret, log);
    ASSERT_GT(fixture.Port(), 0);
    m_settings->m_strFtpHost = "s3+http://" + fixture.Endpoint() + "/cams/site";
    m_settings->m_strFtpDirectory = "web cams\\one";
    m_settings->m_strS3Region = "eu-central-1";
    Run();
    ASSERT_EQ(m_view.status.size(), 6u) << m_view.status.back();
    std::ifstream in(log);
    std::vector<std::string> requests;
    for (std::string line; std::getline(in, line);)
        requests.push_back(line);
    ASSERT_EQ(requests.size(), 3u);
    const char* paths[] = {"/cams/site/web%20cams/one/cam-0001.jpg",
                           "/cams/site/web%20cams/one/info.txt",
                           "/cams/site/web%20cams/one/thumb.jpg"};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_NE(requests[i].find("\"ok\": true"), std::string::npos) << requests[i];
        EXPECT_NE(requests[i].find(std::string("\"path\": \"") + paths[i] + "\""),
                  std::string::npos)
            << requests[i];
        EXPECT_NE(requests[i].find("/eu-central-1/s3/aws4_request"), std::string::npos);
        // Content-Type is signed along with the required headers.
        EXPECT_NE(requests[i].find("\"content-type\", \"host\""), std::string::npos) << requests[i];
    }

    // Signed with another secret: the store's own refusal.
    m_settings->m_strFtpPassword = "not-the-secret";
    Run();
    ASSERT_EQ(m_view.status.size(), 2u);
    EXPECT_EQ(m_view.status[1].rfind("S3: failed to store site/web cams/one/cam-0001.jpg: "
                                     "SignatureDoesNotMatch: The request signature we "
                                     "calculated does not match",
                                     0),
              0u)
        << m_view.status[1];
}

namespace {

std::string Http(const std::string& strStatus, const std::string& strBody, long long nLength) {
    return "HTTP/1.1 " + strStatus +
           "\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(nLength) +
           "\r\n\r\n" + strBody;
}

} // namespace

TEST_F(S3UploadTest, AnswersThatNeverEndEndTheUploadWithOneLine) {
    const std::string longCode(54069, 'X');
    const std::string errorDocument = "<Error><Code>" + longCode + "</Code><Message>no\x1b[2J" +
                                      std::string(1000, 'm') + "</Message></Error>";
    struct SCase {
        const char* pName;
        std::string strAnswer, strTrickle;
        bool bCancel;
        std::string strLast; // the job's last status line starts so
    } cases[] = {
        {"a 200 whose body trickles for ever", Http("200 OK", "", 100000000), "<", false,
         "S3: the upload did not end within its time limit of 2 s (Upload Time Limit)."},
        {"the program stops meanwhile", Http("200 OK", "", 100000000), "<", true,
         "S3: the upload was cancelled: the program is stopping."},
        {"an answer far longer than any store's",
         Http("200 OK", std::string(1 << 20, 'x'), 1 << 20), "", false,
         "S3: failed to store cam1/cam-0001.jpg: the store's answer was longer than 64 KiB (HTTP "
         "200)."},
        {"an error code of 54,069 bytes",
         Http("403 Forbidden", errorDocument, errorDocument.size()), "", false,
         "S3: failed to store cam1/cam-0001.jpg: " + longCode.substr(0, 64) + "...: no [2J"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CEndlessHttpServer store(c.strAnswer, c.strTrickle);
        m_settings->m_strFtpHost = "s3+http://" + store.Authority() + "/cams";
        m_settings->m_nUploadTimeLimit = 2;
        auto pCancel = std::make_shared<std::atomic<bool>>(false);
        std::thread stopper;
        if (c.bCancel)
            stopper = std::thread([pCancel] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                pCancel->store(true);
            });
        const auto t0 = std::chrono::steady_clock::now();
        Run(pCancel);
        const auto took = std::chrono::steady_clock::now() - t0;
        if (stopper.joinable())
            stopper.join();
        EXPECT_LT(took, std::chrono::seconds(c.bCancel ? 2 : 4));
        ASSERT_FALSE(m_view.status.empty());
        EXPECT_EQ(m_view.status.back().substr(0, c.strLast.size()), c.strLast)
            << m_view.status.back();
        for (const std::string& line : m_view.status)
            EXPECT_LT(line.size(), 600u) << line.substr(0, 200);
        EXPECT_EQ(m_syncs, 0) << "no clock step after a failed upload";
    }
}
