// SPDX-License-Identifier: GPL-3.0-or-later
#include "S3Transfer.h"

#include "CurlGlobal.h"
#include "HostText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        CurlGlobalInit();
        if (sodium_init() < 0)
            abort(); // no random source: nothing here could work
    });
}

// Bucket names of every common store fit in these characters; anything
// else would need escaping in a host name or change the path.
bool IsBucketName(const std::string& s) {
    // all_of is true for an empty string, hence the separate empty test. The cast matters because
    // isalnum is undefined for negative char values, which bytes above 127 can be.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

// Returns an empty string for a usable region, else the status line. Blanks are tested first so
// that a stray space gets its own hint instead of the general message. An empty region would pass,
// so ParseS3Location puts in the default before calling.
std::string CheckRegion(const std::string& strRegion) {
    if (std::any_of(strRegion.begin(), strRegion.end(),
                    [](char c) { return isspace(static_cast<unsigned char>(c)); }))
        return "S3: the region \"" + strRegion + "\" contains blanks; write it as the store " +
               "names it, for example us-east-1.";
    // The region becomes part of the signing scope "aws:amz:REGION:s3".
    if (!std::all_of(strRegion.begin(), strRegion.end(), [](char c) {
            return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        }))
        return "S3: the region \"" + strRegion +
               "\" is not a region name (letters, digits and '-' only).";
    return {};
}

// Returns the text of the first element with this tag, or an empty string when either tag is
// absent. It is a plain text search, not an XML parser: an opening tag with attributes does not
// match.
std::string XmlText(const std::string& strBody, const char* tag) {
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    size_t start = strBody.find(open);
    if (start == std::string::npos)
        return {};
    start += open.size();
    size_t end = strBody.find(close, start);
    if (end == std::string::npos)
        return {};
    std::string raw = strBody.substr(start, end - start);
    static const struct {
        const char* entity;
        char ch;
    } kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    // Entities are decoded in one pass and the output is not scanned again, so "&amp;lt;" becomes
    // "&lt;" and not "<". An entity outside the table, such as a numeric one, is copied as it
    // stands.
    for (size_t i = 0; i < raw.size();) {
        bool replaced = false;
        if (raw[i] == '&') {
            for (const auto& e : kEntities) {
                size_t n = strlen(e.entity);
                if (raw.compare(i, n, e.entity) == 0) {
                    out += e.ch;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            // One line: the text ends up in a status line.
            char c = raw[i++];
            // The cast keeps UTF-8 bytes, which may be negative as char, from being taken for
            // control characters and blanked.
            out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

// An error document is a few hundred bytes, and a stored object's answer has
// none: a longer answer is no store's, and is not read to its end.
constexpr size_t kAnswerLimit = 64 * 1024;

struct SAnswerBody {
    std::string text;
    bool bTooLong = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<SAnswerBody*>(user);
    const size_t n = size * count;
    if (n > kAnswerLimit - body->text.size()) {
        body->bTooLong = true;
        return 0; // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    body->text.append(data, n);
    return n;
}

// A text from the store, fit for a status line: at most nMax characters,
// control characters as '?'.
std::string StatusText(std::string text, size_t nMax) {
    if (text.size() > nMax)
        text = text.substr(0, nMax) + "...";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

// Read position in a body owned by Put. The vector must outlive the transfer, and offset never
// exceeds its size, which the subtraction in ReadBody relies on.
struct SBodySource {
    const std::vector<unsigned char>* bytes;
    size_t offset = 0;
};

// Hands libcurl the next piece, at most size * count bytes. At the end n is 0, which tells libcurl
// that the body is complete.
size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<SBodySource*>(user);
    size_t n = std::min(size * count, source->bytes->size() - source->offset);
    memcpy(buffer, source->bytes->data() + source->offset, n);
    source->offset += n;
    return n;
}

// Lets libcurl rewind the body when it has to send the request again, for example after a reused
// connection turns out to be dead. Only absolute positions from 0 up to and including the size are
// accepted.
int SeekBody(void* user, curl_off_t offset, int origin) {
    auto* source = static_cast<SBodySource*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > source->bytes->size())
        return CURL_SEEKFUNC_FAIL;
    source->offset = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// The whole file, read at once: the next capture may replace it while the
// upload runs, and the body's hash must be that of the bytes sent.
bool ReadWholeFile(const std::string& strPath, std::vector<unsigned char>& bytes,
                   std::string& strError) {
    int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strError = strPath + ": " + strerror(errno);
        return false;
    }
    struct stat st {};
    // open succeeds on a directory too, so the type is checked here, on the open descriptor, where
    // the path can no longer be switched to another file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        strError = strPath + ": not a regular file";
        close(fd);
        return false;
    }
    // The size at this moment is the upper bound: bytes appended to the file later are not read.
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        // A signal may interrupt the read before any byte arrives; that is no error, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(done); // a file cut short while read is sent as read
    return true;
}

std::string Sha256Hex(const std::vector<unsigned char>& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    // Two hex digits for each of the 32 digest bytes plus the terminating NUL: 65 characters.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Owns a header list for the length of a scope. libcurl does not copy the list it is given, so the
// owner must stay alive until the transfer has ended.
struct CurlSlist {
    curl_slist* p = nullptr;
    ~CurlSlist() { curl_slist_free_all(p); }
    void Add(const std::string& s) { p = curl_slist_append(p, s.c_str()); }
};

} // namespace

bool IsS3Host(const std::string& strHost) {
    return StartsWithNoCase(strHost, "s3://") || StartsWithNoCase(strHost, "s3+https://") ||
           StartsWithNoCase(strHost, "s3+http://");
}

// Expects a host for which IsS3Host is true, since the scheme is cut off without checking that
// "://" is there. On failure the location may be partly filled, so use it only when the returned
// string is empty.
std::string ParseS3Location(const std::string& strHost, const std::string& strRegion,
                            CS3Location& location) {
    location = {};
    if (HasControlChar(strHost))
        return "S3: the host contains control characters.";
    // Not echoed: whatever stands before the '@' may be a secret.
    if (strHost.find('@') != std::string::npos)
        return "S3: the host holds credentials ('@'); put the access key id in User and the "
               "secret key in Password instead.";
    location.m_strRegion = strRegion.empty() ? "us-east-1" : strRegion;
    std::string problem = CheckRegion(location.m_strRegion);
    if (!problem.empty())
        return problem;

    const bool amazon = StartsWithNoCase(strHost, "s3://");
    const bool tls = amazon || StartsWithNoCase(strHost, "s3+https://");
    std::string rest = strHost.substr(strHost.find("://") + 3);
    std::string authority;
    if (!amazon) {
        size_t slash = rest.find('/');
        authority = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    size_t slash = rest.find('/');
    location.m_strBucket = rest.substr(0, slash);
    location.m_strPrefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
    const std::string shown = "\"" + strHost + "\"";

    if (!amazon) {
        const std::string scheme = tls ? "https" : "http";
        // libcurl's own URL parser judges the endpoint, so a bad port or host name is reported
        // here rather than at the first upload. The host is fetched only to see whether there is
        // one.
        CURLU* url = curl_url();
        CURLUcode rc =
            url ? curl_url_set(url, CURLUPART_URL, (scheme + "://" + authority + "/").c_str(), 0)
                : CURLUE_OUT_OF_MEMORY;
        char* host = nullptr;
        if (rc == CURLUE_OK)
            rc = curl_url_get(url, CURLUPART_HOST, &host, 0);
        curl_free(host);
        curl_url_cleanup(url);
        // A '?' or '#' is tested separately because the parser accepts it as the start of a query
        // or fragment; rc is then CURLUE_OK and the message falls back to the bad host name text.
        if (authority.empty() || rc != CURLUE_OK ||
            authority.find_first_of("?#") != std::string::npos)
            return "S3: the endpoint " + shown + " is not a URL (" +
                   (authority.empty() ? std::string("no host name")
                                      : std::string(curl_url_strerror(
                                            rc == CURLUE_OK ? CURLUE_BAD_HOSTNAME : rc))) +
                   "); write s3+https://HOST[:PORT]/BUCKET.";
        if (location.m_strBucket.empty())
            return "S3: the host " + shown + " names no bucket; write s3+" + scheme + "://" +
                   authority + "/BUCKET.";
        if (!IsBucketName(location.m_strBucket))
            return "S3: \"" + location.m_strBucket + "\" is not a bucket name.";
        location.m_strBucketUrl =
            (tls ? "https://" : "http://") + authority + "/" + location.m_strBucket;
        return {};
    }

    if (location.m_strBucket.empty())
        return "S3: the host " + shown + " names no bucket; write s3://BUCKET.";
    if (!IsBucketName(location.m_strBucket))
        return "S3: \"" + location.m_strBucket + "\" is not a bucket name.";
    const std::string endpoint = "s3." + location.m_strRegion + ".amazonaws.com";
    // A dotted bucket name does not fit the store's TLS certificate as a host
    // name: address it by path.
    if (location.m_strBucket.find('.') != std::string::npos)
        location.m_strBucketUrl = "https://" + endpoint + "/" + location.m_strBucket;
    else
        location.m_strBucketUrl = "https://" + location.m_strBucket + "." + endpoint;
    return {};
}

// Joins the non-empty parts with one '/' each. Prefix "/cam/", directory "\2024\may\" and name
// "a.jpg" give "cam/2024/may/a.jpg". Slashes doubled inside a part are kept.
std::string S3ObjectKey(const std::string& strPrefix, const std::string& strDirectory,
                        const std::string& strName) {
    std::string key;
    for (const std::string& part : {strPrefix, strDirectory, strName}) {
        std::string piece = part;
        std::replace(piece.begin(), piece.end(), '\\', '/');
        // For a part made of slashes alone find_first_not_of returns npos, and erasing that many
        // characters empties it, so the part is skipped below.
        piece.erase(0, piece.find_first_not_of('/'));
        while (!piece.empty() && piece.back() == '/')
            piece.pop_back();
        if (piece.empty())
            continue;
        if (!key.empty())
            key += '/';
        key += piece;
    }
    return key;
}

std::string S3ContentType(const std::string& strName) {
    static const struct {
        const char* ext;
        const char* type;
    } kTypes[] = {{"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"png", "image/png"},
                  {"gif", "image/gif"},   {"bmp", "image/bmp"},   {"webp", "image/webp"},
                  {"avif", "image/avif"}, {"txt", "text/plain"},  {"htm", "text/html"},
                  {"html", "text/html"},  {"mp4", "video/mp4"}};
    size_t slash = strName.find_last_of('/');
    size_t dot = strName.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = strName.substr(dot + 1);
        for (const auto& t : kTypes) {
            if (strcasecmp(ext.c_str(), t.ext) == 0)
                return t.type;
        }
    }
    return "application/octet-stream";
}

// Needs a non-empty Code as well as the <Error> tag; otherwise Put reports the bare HTTP status.
// Both output strings are left untouched when the tag is missing.
bool ParseS3Error(const std::string& strBody, std::string& strCode, std::string& strMessage) {
    if (strBody.find("<Error>") == std::string::npos)
        return false;
    strCode = XmlText(strBody, "Code");
    strMessage = XmlText(strBody, "Message");
    return !strCode.empty();
}

// Keeps the libcurl types out of the header. The error buffer sits beside the handle because
// libcurl holds a pointer to it, so both need the same lifetime.
struct CS3Transfer::Curl {
    CURL* h = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    ~Curl() {
        if (h)
            curl_easy_cleanup(h);
    }
};

CS3Transfer::CS3Transfer(CS3Location location, std::string strAccessKey, std::string strSecret,
                         const CFtpOptions& options)
    : m_location(std::move(location)), m_strAccessKey(std::move(strAccessKey)),
      m_strSecret(std::move(strSecret)), m_options(options) {}

// Overwrites this object's copy of the secret before the string releases its memory;
// sodium_memzero is not optimised away as a plain memset could be. Copies held by the caller are
// not touched.
CS3Transfer::~CS3Transfer() {
    sodium_memzero(m_strSecret.data(), m_strSecret.size());
}

// Records the reason and returns 0, Put's failure value, so an error exit is a single return
// statement.
int CS3Transfer::Fail(const std::string& strText) {
    m_strLastError = strText;
    return 0;
}

// Escapes the key segment by segment, because escaping it whole would turn each '/' into %2F. "a
// b/c.jpg" is appended to the bucket URL as "/a%20b/c.jpg".
std::string CS3Transfer::ObjectUrl(const std::string& strKey) const {
    std::string url = m_location.m_strBucketUrl;
    size_t pos = 0;
    while (true) {
        size_t slash = strKey.find('/', pos);
        std::string segment = strKey.substr(pos, slash == std::string::npos ? slash : slash - pos);
        char* escaped =
            curl_easy_escape(nullptr, segment.c_str(), static_cast<int>(segment.size()));
        url += "/";
        url += escaped ? escaped : "";
        curl_free(escaped);
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    return url;
}

int CS3Transfer::Put(const std::string& strLocalPath, const std::string& strKey,
                     const std::string& strContentType, const std::string& strCacheControl) {
    GlobalInit();
    m_strLastError.clear();
    m_strLastStoreCode.clear();
    m_nLastHttpStatus = 0;
    m_nLastSize = 0;
    if (strKey.empty() || HasControlChar(strKey))
        return Fail("the object name \"" + strKey + "\" cannot be stored");
    if (HasControlChar(strContentType) || HasControlChar(strCacheControl))
        return Fail("a header value contains control characters");

    std::vector<unsigned char> bytes;
    std::string readError;
    if (!ReadWholeFile(strLocalPath, bytes, readError))
        return Fail(readError);

    if (!m_pCurl) {
        m_pCurl = std::make_unique<Curl>();
        m_pCurl->h = curl_easy_init();
        if (!m_pCurl->h) {
            m_pCurl.reset();
            return Fail("cannot create a transfer handle");
        }
    }
    CURL* h = m_pCurl->h;
    curl_easy_reset(h); // keeps the connection cache
    SBodySource source{&bytes};
    SAnswerBody body;
    CurlSlist headers;
    headers.Add("Content-Type: " + strContentType);
    if (!strCacheControl.empty())
        headers.Add("Cache-Control: " + strCacheControl);
    // The store requires the payload hash; libcurl signs this value as it is.
    headers.Add("x-amz-content-sha256: " + Sha256Hex(bytes));
    const std::string sigv4 = "aws:amz:" + m_location.m_strRegion + ":s3";
    const std::string url = ObjectUrl(strKey);

    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // runs on a worker thread
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_pCurl->errbuf);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Pictova");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The key is sent exactly as named, "." and ".." segments included.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_AWS_SIGV4));
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, m_strAccessKey.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, m_strSecret.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.p);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, SeekBody);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &source);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_options.m_nConnectTimeoutSec);
    // The same bounds as the FTP upload: slower than 512 bytes/s for the
    // low-speed time, in either direction (a store that never answers
    // included), counts as stalled.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 512L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_options.m_nLowSpeedTimeSec);
    if (!m_options.m_strCaFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, m_options.m_strCaFile.c_str());
    if (!m_strProxy.empty())
        curl_easy_setopt(h, CURLOPT_PROXY, m_strProxy.c_str());

    ApplyTransferLimits(h, m_options.m_limits);
    m_pCurl->errbuf[0] = '\0';
    CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    m_nLastHttpStatus = status;
    if (rc != CURLE_OK && status == 0)
        return Fail(m_pCurl->errbuf[0] ? m_pCurl->errbuf : curl_easy_strerror(rc));
    if (rc == CURLE_OK && status >= 200 && status < 300) {
        m_nLastSize = static_cast<long long>(bytes.size());
        return 1;
    }
    std::string code, message;
    const std::string http = "HTTP " + std::to_string(status);
    if (body.bTooLong)
        return Fail("the store's answer was longer than " + std::to_string(kAnswerLimit / 1024) +
                    " KiB (" + http + ")");
    if (ParseS3Error(body.text, code, message)) {
        m_strLastStoreCode = StatusText(code, 64);
        message = StatusText(message, 300);
        return Fail(m_strLastStoreCode + (message.empty() ? "" : ": " + message) + " (" + http +
                    ")");
    }
    return Fail(rc != CURLE_OK
                    ? std::string(m_pCurl->errbuf[0] ? m_pCurl->errbuf : curl_easy_strerror(rc)) +
                          " (" + http + ")"
                    : http + " without an error document");
}
