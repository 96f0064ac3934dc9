// SPDX-License-Identifier: GPL-3.0-or-later
// The libcurl entry points the program uses, bound at run time: `pictova`
// does not link libcurl (and its thirty-odd dependencies), so a capture that
// neither uploads nor calls a URL never loads it. The first call opens
// libcurl.so.4; when it is missing every call fails the way libcurl reports
// a failed start, and the callers' status lines say so.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>

namespace {

class CCurlLibrary {
public:
    static const CCurlLibrary& Get() {
        static const CCurlLibrary library;
        return library;
    }

    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    char* (*easy_escape)(CURL*, const char*, int) = nullptr;
    void (*free_memory)(void*) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    void (*easy_reset)(CURL*) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*url_cleanup)(CURLU*) = nullptr;
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    const char* (*url_strerror)(CURLUcode) = nullptr;

private:
    CCurlLibrary() {
        void* pLibrary = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!pLibrary)
            return;
        Bind(pLibrary, global_init, "curl_global_init");
        Bind(pLibrary, easy_init, "curl_easy_init");
        Bind(pLibrary, easy_setopt, "curl_easy_setopt");
        Bind(pLibrary, easy_perform, "curl_easy_perform");
        Bind(pLibrary, easy_cleanup, "curl_easy_cleanup");
        Bind(pLibrary, easy_getinfo, "curl_easy_getinfo");
        Bind(pLibrary, easy_strerror, "curl_easy_strerror");
        Bind(pLibrary, easy_escape, "curl_easy_escape");
        Bind(pLibrary, free_memory, "curl_free");
        Bind(pLibrary, slist_append, "curl_slist_append");
        Bind(pLibrary, slist_free_all, "curl_slist_free_all");
        Bind(pLibrary, easy_reset, "curl_easy_reset");
        Bind(pLibrary, url, "curl_url");
        Bind(pLibrary, url_cleanup, "curl_url_cleanup");
        Bind(pLibrary, url_set, "curl_url_set");
        Bind(pLibrary, url_get, "curl_url_get");
        Bind(pLibrary, url_strerror, "curl_url_strerror");
        // All or nothing: a half-bound library would fail in odd places.
        if (!global_init || !easy_init || !easy_setopt || !easy_perform || !easy_cleanup ||
            !easy_getinfo || !easy_strerror || !easy_escape || !free_memory || !slist_append ||
            !slist_free_all || !easy_reset || !url || !url_cleanup || !url_set || !url_get ||
            !url_strerror)
            *this = CCurlLibrary(nullptr);
    }
    explicit CCurlLibrary(std::nullptr_t) {}

    template <typename F> static void Bind(void* pLibrary, F& function, const char* pszName) {
        function = reinterpret_cast<F>(::dlsym(pLibrary, pszName));
    }
};

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const auto& curl = CCurlLibrary::Get();
    return curl.global_init ? curl.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const auto& curl = CCurlLibrary::Get();
    return curl.easy_init ? curl.easy_init() : nullptr;
}

// One argument follows the option; its type is given by the option's range.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const auto& curl = CCurlLibrary::Get();
    if (!curl.easy_setopt || !handle)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl.easy_setopt(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = curl.easy_setopt(handle, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = curl.easy_setopt(handle, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = curl.easy_setopt(handle, option, va_arg(args, curl_off_t));
    else
        result = curl.easy_setopt(handle, option, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    const auto& curl = CCurlLibrary::Get();
    return curl.easy_perform && handle ? curl.easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    const auto& curl = CCurlLibrary::Get();
    if (curl.easy_cleanup && handle)
        curl.easy_cleanup(handle);
}

// Every query the program makes takes one pointer to the answer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const auto& curl = CCurlLibrary::Get();
    if (!curl.easy_getinfo || !handle)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode result = curl.easy_getinfo(handle, info, va_arg(args, void*));
    va_end(args);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    const auto& curl = CCurlLibrary::Get();
    return curl.easy_strerror ? curl.easy_strerror(code)
                              : "libcurl (libcurl.so.4) is not installed";
}

char* curl_easy_escape(CURL* handle, const char* pszText, int nLength) {
    const auto& curl = CCurlLibrary::Get();
    return curl.easy_escape ? curl.easy_escape(handle, pszText, nLength) : nullptr;
}

void curl_free(void* p) {
    const auto& curl = CCurlLibrary::Get();
    if (curl.free_memory && p)
        curl.free_memory(p);
}

curl_slist* curl_slist_append(curl_slist* pList, const char* pszText) {
    const auto& curl = CCurlLibrary::Get();
    return curl.slist_append ? curl.slist_append(pList, pszText) : nullptr;
}

void curl_slist_free_all(curl_slist* pList) {
    const auto& curl = CCurlLibrary::Get();
    if (curl.slist_free_all && pList)
        curl.slist_free_all(pList);
}

void curl_easy_reset(CURL* handle) {
    const auto& curl = CCurlLibrary::Get();
    if (curl.easy_reset && handle)
        curl.easy_reset(handle);
}

CURLU* curl_url() {
    const auto& curl = CCurlLibrary::Get();
    return curl.url ? curl.url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    const auto& curl = CCurlLibrary::Get();
    if (curl.url_cleanup && handle)
        curl.url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* pszPart, unsigned int flags) {
    const auto& curl = CCurlLibrary::Get();
    return curl.url_set && handle ? curl.url_set(handle, what, pszPart, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** ppszPart, unsigned int flags) {
    const auto& curl = CCurlLibrary::Get();
    return curl.url_get && handle ? curl.url_get(handle, what, ppszPart, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode code) {
    const auto& curl = CCurlLibrary::Get();
    return curl.url_strerror ? curl.url_strerror(code) : "libcurl (libcurl.so.4) is not installed";
}

} // extern "C"
