// SPDX-License-Identifier: GPL-3.0-or-later
// Loopback object stores for the upload tests, started on a free port and
// ended by their process id: s3rver (installed into the build by
// scripts/setup-s3rver) and the signature-checking fixture of
// tests/internet/s3/sigv4_fixture.py; and a stored object read back.
#pragma once

#include "Spawn.h"

#include <cctype>
#include <cstdlib>
#include <curl/curl.h>
#include <string>
#include <vector>

// A child that announces "<strMark><port>" on its standard output.
class CAnnouncedServer {
public:
    CAnnouncedServer(std::vector<std::string> args, const std::string& strMark) {
        std::string line;
        // s3rver starts slowly under load: node loads its modules first.
        m_pid = SpawnAndReadFirstLine(std::move(args), line, 30000, strMark);
        size_t at = line.find(strMark);
        if (at != std::string::npos)
            m_nPort = atoi(line.c_str() + at + strMark.size());
    }
    ~CAnnouncedServer() { EndProcess(m_pid); }
    CAnnouncedServer(const CAnnouncedServer&) = delete;
    CAnnouncedServer& operator=(const CAnnouncedServer&) = delete;

    int Port() const { return m_nPort; }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_nPort); }

private:
    pid_t m_pid = -1;
    int m_nPort = 0;
};

class CS3TestServer : public CAnnouncedServer {
public:
    // The store's only account.
    static constexpr const char* kAccessKey = "S3RVER";

    CS3TestServer(const std::string& strDataDir, const std::string& strBucket)
        : CAnnouncedServer({Command(), "-d", strDataDir, "-a", "127.0.0.1", "-p", "0", "--silent",
                            "--configure-bucket", strBucket},
                           "listening on 127.0.0.1:") {}
    static std::string Command() {
        return std::string(PICTOVA_BINARY_DIR) + "/npm/node_modules/.bin/s3rver";
    }
};

class CSigV4Fixture : public CAnnouncedServer {
public:
    CSigV4Fixture(const std::string& strSecret, const std::string& strLog)
        : CAnnouncedServer({"/usr/bin/python3", Script(), "--secret", strSecret, "--log", strLog},
                           "PORT ") {}
    static std::string Script() {
        return std::string(PICTOVA_SOURCE_DIR) + "/tests/internet/s3/sigv4_fixture.py";
    }
};

// An object as the store serves it.
struct SStoredObject {
    long status = 0;
    std::string body;
    std::string headers;
    // The value of a header (name in lower case), or "(absent)".
    std::string Header(const std::string& name) const {
        std::string lower = headers;
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t pos = lower.find("\n" + name + ":");
        if (pos == std::string::npos)
            return "(absent)";
        size_t start = headers.find_first_not_of(' ', pos + name.size() + 2);
        return headers.substr(start, headers.find('\r', start) - start);
    }
};

// The object read back anonymously (s3rver serves GET without a signature).
inline SStoredObject ReadStoredObject(const std::string& url) {
    auto append = [](char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    };
    curl_write_callback write = append;
    SStoredObject object;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &object.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, write);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &object.headers);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
    if (curl_easy_perform(h) == CURLE_OK)
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &object.status);
    curl_easy_cleanup(h);
    return object;
}
