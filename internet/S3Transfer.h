// SPDX-License-Identifier: GPL-3.0-or-later
// Uploads to an S3-compatible object store: each file is one signed PUT
// (AWS Signature Version 4, computed by libcurl) of the whole object, so a
// reader sees the old object or the new one and no temporary name is needed.
//
// The host field names the store:
//   s3://BUCKET[/PREFIX]                      Amazon S3 in the configured region
//   s3+https://ENDPOINT[:PORT]/BUCKET[/PREFIX] any S3-compatible store, path-style
//   s3+http://ENDPOINT[:PORT]/BUCKET[/PREFIX]  the same without TLS
#pragma once

#include "FtpTransfer.h"

#include <memory>
#include <string>

struct CS3Location {
    std::string m_strBucketUrl; // scheme, host and (path-style) bucket, no trailing '/'
    std::string m_strBucket;
    std::string m_strRegion;
    std::string m_strPrefix; // key prefix written in the host after the bucket; may be empty
};

// Whether the host field names an object store rather than an FTP host.
bool IsS3Host(const std::string& strHost);

// Reads the host field and the region. Returns an empty string on success,
// else the status line that says what is wrong (nothing has been sent).
std::string ParseS3Location(const std::string& strHost, const std::string& strRegion,
                            CS3Location& location);

// The object key: the host's prefix, then the directory, then the name, with
// '\' as '/' and no leading '/' (keys are relative to the bucket).
std::string S3ObjectKey(const std::string& strPrefix, const std::string& strDirectory,
                        const std::string& strName);

// The Content-Type for a file name: the picture formats and the info file.
std::string S3ContentType(const std::string& strName);

// The store's error document: <Error><Code>..</Code><Message>..</Message>.
// Returns false when the body is not one.
bool ParseS3Error(const std::string& strBody, std::string& strCode, std::string& strMessage);

class CS3Transfer {
public:
    // The access key id and secret are the store's credentials; the secret
    // is used for signing only and appears in no text this class returns.
    CS3Transfer(CS3Location location, std::string strAccessKey, std::string strSecret,
                const CFtpOptions& options = {});
    ~CS3Transfer();

    CS3Transfer(const CS3Transfer&) = delete;
    CS3Transfer& operator=(const CS3Transfer&) = delete;

    // Stores the file's bytes as object strKey. strCacheControl empty: no
    // Cache-Control header. Returns 1 or 0; on 0 GetLastError() says why.
    int Put(const std::string& strLocalPath, const std::string& strKey,
            const std::string& strContentType, const std::string& strCacheControl);

    // After a failed Put: the store's error code and message with the HTTP
    // status ("NoSuchBucket: The specified bucket does not exist (HTTP 404)"),
    // or the transfer library's reason when no answer came.
    const std::string& GetLastError() const { return m_strLastError; }
    // The store's error code ("AccessDenied"), empty when it gave none.
    const std::string& GetLastStoreCode() const { return m_strLastStoreCode; }
    // The HTTP status of the last answer, 0 when none came.
    long GetLastHttpStatus() const { return m_nLastHttpStatus; }
    // Bytes sent by the last successful Put.
    long long GetLastSize() const { return m_nLastSize; }

    // An HTTP proxy ("host:port"); empty: none besides the environment's.
    void SetProxy(const std::string& strProxy) { m_strProxy = strProxy; }

    // The object's URL, for messages.
    std::string ObjectUrl(const std::string& strKey) const;

private:
    struct Curl;
    int Fail(const std::string& strText);

    CS3Location m_location;
    std::string m_strAccessKey;
    std::string m_strSecret;
    CFtpOptions m_options;
    std::string m_strProxy;
    std::string m_strLastError;
    std::string m_strLastStoreCode;
    long m_nLastHttpStatus = 0;
    long long m_nLastSize = 0;
    // One handle for the whole job: its connection is reused between puts.
    std::unique_ptr<Curl> m_pCurl;
};
