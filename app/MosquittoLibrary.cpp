// SPDX-License-Identifier: GPL-3.0-or-later
// The libmosquitto entry points the MQTT link uses, bound at run time:
// `pictova` does not link libmosquitto (nor, through it, OpenSSL's TLS), so a
// run without MQTT never loads it. The first call opens libmosquitto.so.1;
// when it is missing or lacks an entry point, every call fails the way
// libmosquitto reports a failure, and mosquitto_strerror says why.
#include <mosquitto.h>

#include "ModuleLoader.h"

#include <cerrno>
#include <mutex>
#include <string>

namespace {

// Defines functions with the names and signatures from mosquitto.h, so callers such as CMqttLink
// are written as if they were linked to the client library. Each one fetches the shared table from
// Library(), tests bBound, then either forwards its arguments unchanged or gives a fixed failure.
// Nothing has to be called beforehand: whichever function runs first does the loading, and the
// outcome, good or bad, stands for the rest of the process.
constexpr const char* kSoname = "libmosquitto.so.1";

// One pointer per forwarded function. Taking the type from the header with decltype keeps each
// pointer in step with the declaration it stands for, so a changed signature shows up at compile
// time in the forwarding call. A new entry point needs three additions: a field here, a Symbol
// line in Library(), and a function in the extern "C" block.
struct SMosquittoLibrary {
    decltype(&::mosquitto_lib_init) lib_init = nullptr;
    decltype(&::mosquitto_new) create = nullptr;
    decltype(&::mosquitto_destroy) destroy = nullptr;
    decltype(&::mosquitto_connect_callback_set) connect_callback_set = nullptr;
    decltype(&::mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
    decltype(&::mosquitto_publish_callback_set) publish_callback_set = nullptr;
    decltype(&::mosquitto_message_callback_set) message_callback_set = nullptr;
    decltype(&::mosquitto_username_pw_set) username_pw_set = nullptr;
    decltype(&::mosquitto_will_set) will_set = nullptr;
    decltype(&::mosquitto_tls_set) tls_set = nullptr;
    decltype(&::mosquitto_connect_async) connect_async = nullptr;
    decltype(&::mosquitto_reconnect_async) reconnect_async = nullptr;
    decltype(&::mosquitto_loop) loop = nullptr;
    decltype(&::mosquitto_socket) socket = nullptr;
    decltype(&::mosquitto_disconnect) disconnect = nullptr;
    decltype(&::mosquitto_subscribe) subscribe = nullptr;
    decltype(&::mosquitto_publish) publish = nullptr;
    decltype(&::mosquitto_strerror) strerror = nullptr;
    decltype(&::mosquitto_connack_string) connack_string = nullptr;

    // Stands for the whole table: the functions below test this flag and not their own pointer, so
    // no pointer may be called while it is false.
    bool bBound = false;
    std::string strError; // why it is not bound
};

// The loading happens inside call_once, so threads that arrive together wait for one attempt and
// then see its finished result. A failure is kept too: installing the library while the process
// runs changes nothing until a restart.
const SMosquittoLibrary& Library() {
    static SMosquittoLibrary api;
    static CModuleLoader library;
    static std::once_flag once;
    std::call_once(once, [] {
        using L = CModuleLoader;
        // The && matters: Bind is tried only after the library has opened. Each line pairs an
        // exported name with the field that belongs to it, and the two must be kept matched by
        // hand.
        api.bBound =
            library.OpenLibrary(kSoname) &&
            library.Bind({L::Symbol("mosquitto_lib_init", api.lib_init),
                          L::Symbol("mosquitto_new", api.create),
                          L::Symbol("mosquitto_destroy", api.destroy),
                          L::Symbol("mosquitto_connect_callback_set", api.connect_callback_set),
                          L::Symbol("mosquitto_disconnect_callback_set", api.disconnect_callback_set),
                          L::Symbol("mosquitto_publish_callback_set", api.publish_callback_set),
                          L::Symbol("mosquitto_message_callback_set", api.message_callback_set),
                          L::Symbol("mosquitto_username_pw_set", api.username_pw_set),
                          L::Symbol("mosquitto_will_set", api.will_set),
                          L::Symbol("mosquitto_tls_set", api.tls_set),
                          L::Symbol("mosquitto_connect_async", api.connect_async),
                          L::Symbol("mosquitto_reconnect_async", api.reconnect_async),
                          L::Symbol("mosquitto_loop", api.loop),
                          L::Symbol("mosquitto_socket", api.socket),
                          L::Symbol("mosquitto_disconnect", api.disconnect),
                          L::Symbol("mosquitto_subscribe", api.subscribe),
                          L::Symbol("mosquitto_publish", api.publish),
                          L::Symbol("mosquitto_strerror", api.strerror),
                          L::Symbol("mosquitto_connack_string", api.connack_string)});
        // Written inside the once block, so the text never changes afterwards and the c_str()
        // pointers handed out below stay valid.
        if (!api.bBound)
            api.strError = library.Error();
    });
    // Readers need no lock: nothing writes to the table once call_once has returned.
    return api;
}

} // namespace

extern "C" {

// CMqttLink ignores this result when it initialises the library; a failed load shows up there as a
// null client from mosquitto_new.
int mosquitto_lib_init() {
    const auto& api = Library();
    return api.bBound ? api.lib_init() : MOSQ_ERR_NOT_SUPPORTED;
}

// The gate for the rest of the interface. With nothing bound there is no client object, so a
// caller that stops on null, as CMqttLink::Start does, never gets as far as the functions that
// need one.
mosquitto* mosquitto_new(const char* id, bool clean_session, void* obj) {
    const auto& api = Library();
    if (!api.bBound) {
        // A null result comes with errno set, as callers of mosquitto_new expect; ENOSYS says the
        // function itself is not available.
        errno = ENOSYS;
        return nullptr;
    }
    return api.create(id, clean_session, obj);
}

// Nothing to release when unbound, because mosquitto_new handed out no object.
void mosquitto_destroy(mosquitto* mosq) {
    if (const auto& api = Library(); api.bBound)
        api.destroy(mosq);
}

// This and the three setters after it return void, so an unbound library is passed over silently
// here; the caller has to notice it from mosquitto_new.
void mosquitto_connect_callback_set(mosquitto* mosq, void (*on_connect)(mosquitto*, void*, int)) {
    if (const auto& api = Library(); api.bBound)
        api.connect_callback_set(mosq, on_connect);
}

void mosquitto_disconnect_callback_set(mosquitto* mosq,
                                       void (*on_disconnect)(mosquitto*, void*, int)) {
    if (const auto& api = Library(); api.bBound)
        api.disconnect_callback_set(mosq, on_disconnect);
}

void mosquitto_publish_callback_set(mosquitto* mosq, void (*on_publish)(mosquitto*, void*, int)) {
    if (const auto& api = Library(); api.bBound)
        api.publish_callback_set(mosq, on_publish);
}

void mosquitto_message_callback_set(
    mosquitto* mosq, void (*on_message)(mosquitto*, void*, const mosquitto_message*)) {
    if (const auto& api = Library(); api.bBound)
        api.message_callback_set(mosq, on_message);
}

int mosquitto_username_pw_set(mosquitto* mosq, const char* username, const char* password) {
    const auto& api = Library();
    return api.bBound ? api.username_pw_set(mosq, username, password) : MOSQ_ERR_NOT_SUPPORTED;
}

int mosquitto_will_set(mosquitto* mosq, const char* topic, int payloadlen, const void* payload,
                       int qos, bool retain) {
    const auto& api = Library();
    return api.bBound ? api.will_set(mosq, topic, payloadlen, payload, qos, retain)
                      : MOSQ_ERR_NOT_SUPPORTED;
}

int mosquitto_tls_set(mosquitto* mosq, const char* cafile, const char* capath,
                      const char* certfile, const char* keyfile,
                      int (*pw_callback)(char* buf, int size, int rwflag, void* userdata)) {
    const auto& api = Library();
    return api.bBound ? api.tls_set(mosq, cafile, capath, certfile, keyfile, pw_callback)
                      : MOSQ_ERR_NOT_SUPPORTED;
}

int mosquitto_connect_async(mosquitto* mosq, const char* host, int port, int keepalive) {
    const auto& api = Library();
    return api.bBound ? api.connect_async(mosq, host, port, keepalive) : MOSQ_ERR_NOT_SUPPORTED;
}

int mosquitto_reconnect_async(mosquitto* mosq) {
    const auto& api = Library();
    return api.bBound ? api.reconnect_async(mosq) : MOSQ_ERR_NOT_SUPPORTED;
}

int mosquitto_loop(mosquitto* mosq, int timeout, int max_packets) {
    const auto& api = Library();
    return api.bBound ? api.loop(mosq, timeout, max_packets) : MOSQ_ERR_NOT_SUPPORTED;
}

// Must be -1 and not an MOSQ_ERR code: those codes are positive and would pass for a real file
// descriptor, for example in the getpeername call in CMqttLink::Run.
int mosquitto_socket(mosquitto* mosq) {
    const auto& api = Library();
    return api.bBound ? api.socket(mosq) : -1;
}

int mosquitto_disconnect(mosquitto* mosq) {
    const auto& api = Library();
    return api.bBound ? api.disconnect(mosq) : MOSQ_ERR_NOT_SUPPORTED;
}

int mosquitto_subscribe(mosquitto* mosq, int* mid, const char* sub, int qos) {
    const auto& api = Library();
    return api.bBound ? api.subscribe(mosq, mid, sub, qos) : MOSQ_ERR_NOT_SUPPORTED;
}

int mosquitto_publish(mosquitto* mosq, int* mid, const char* topic, int payloadlen,
                      const void* payload, int qos, bool retain) {
    const auto& api = Library();
    return api.bBound ? api.publish(mosq, mid, topic, payloadlen, payload, qos, retain)
                      : MOSQ_ERR_NOT_SUPPORTED;
}

// Unbound, the code passed in is ignored: whatever the caller asks about, the answer is why
// loading failed, since that is the cause behind every error returned here. The caller must not
// free the text.
const char* mosquitto_strerror(int mosq_errno) {
    const auto& api = Library();
    return api.bBound ? api.strerror(mosq_errno) : api.strError.c_str();
}

// Falls back to the load error in the same way, so the result can go straight into a status line
// without a null check.
const char* mosquitto_connack_string(int connack_code) {
    const auto& api = Library();
    return api.bBound ? api.connack_string(connack_code) : api.strError.c_str();
}

} // extern "C"
