// SPDX-License-Identifier: GPL-3.0-or-later
#include "MqttLink.h"

#include "PathUtil.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// How long the client waits for the socket in one turn of the loop: also
// how soon a new picture goes out.
constexpr int kLoopMillis = 200;
// Messages handed to the client and not yet written: past this a slow
// broker makes the newest picture wait in its slot instead.
constexpr int kMaxInFlight = 4;
// A picture bigger than this is not sent (brokers refuse such messages).
constexpr std::streamoff kMaxPictureBytes = 32 * 1024 * 1024;
// A retained command is taken only when it carries a Unix time this fresh.
constexpr time_t kFreshSeconds = 60;
// Snap commands closer together than this count once.
constexpr int64_t kSnapGapMillis = 1000;

// Taken from the steady clock, so setting the system time neither stretches nor shortens the gap
// between snaps. The value has no meaning as a date; only differences count.
int64_t SteadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// ISO 8601 local time with its offset ("2027-01-03T06:10:00+01:00").
std::string IsoTime(time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string s = text;
    // %z writes the offset as +0100; inserting before the last two characters gives +01:00.
    if (s.size() > 2)
        s.insert(s.size() - 2, ":");
    return s;
}

// These words go out in the "result" field of the state message, so subscribers may match on them.
// The switch has no default, which lets the compiler warn when an enumerator is added and not
// handled.
const char* ResultName(ECaptureResult eResult) {
    switch (eResult) {
    case ECaptureResult::NoCamera:
        return "no_camera";
    case ECaptureResult::GrabFailed:
        return "grab_failed";
    case ECaptureResult::StoreFailed:
        return "store_failed";
    case ECaptureResult::NoDirectory:
        return "no_directory";
    case ECaptureResult::Stored:
        break;
    }
    return "stored";
}

// Opens at the end so that tellg gives the size, and checks it before allocating. An empty file is
// refused along with a failed tellg (-1): an empty retained message would clear the picture on the
// broker instead of replacing it. A file that shrinks meanwhile gives a short read and false.
bool ReadPicture(const std::string& strPath, std::vector<char>& bytes) {
    std::ifstream in(strPath, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff nSize = in.tellg();
    if (nSize <= 0 || nSize > kMaxPictureBytes)
        return false;
    bytes.resize(static_cast<size_t>(nSize));
    in.seekg(0);
    return static_cast<bool>(in.read(bytes.data(), nSize));
}

// The library's initialisation is per process, while several links may exist, hence the once flag.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

bool ParseMqttHost(const std::string& strHost, SMqttAddress& address, std::string& strError) {
    address = {};
    std::string rest;
    // The scheme is compared without regard to case; 7 and 8 are the lengths of the two prefixes.
    if (strncasecmp(strHost.c_str(), "mqtt://", 7) == 0) {
        rest = strHost.substr(7);
    } else if (strncasecmp(strHost.c_str(), "mqtts://", 8) == 0) {
        rest = strHost.substr(8);
        address.bTls = true;
        address.nPort = 8883;
    } else {
        strError = "the host must begin with mqtt:// or mqtts://";
        return false;
    }
    // Forgives one trailing slash; a second one, or a path, is caught by the next check.
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find_first_of("@/ \t") != std::string::npos) {
        strError = "the host is host[:port] after the scheme (user and password are settings of "
                   "their own)";
        return false;
    }
    const size_t nColon = rest.rfind(':');
    if (nColon != std::string::npos) {
        const std::string port = rest.substr(nColon + 1);
        char* pEnd = nullptr;
        const long nPort = std::strtol(port.c_str(), &pEnd, 10);
        // The *pEnd test refuses trailing text such as "1883x", which strtol would read as 1883. A
        // number too large for a long comes back as LONG_MAX and fails the range check.
        if (port.empty() || *pEnd != '\0' || nPort < 1 || nPort > 65535) {
            strError = "the port is not a number from 1 to 65535";
            return false;
        }
        address.nPort = static_cast<int>(nPort);
        rest.resize(nColon);
    }
    if (rest.empty()) {
        strError = "no host name";
        return false;
    }
    address.strHost = rest;
    return true;
}

// The id becomes a topic level and part of the client and entity ids, so characters with a meaning
// in topics (/, + and #) must not get through. "front door" becomes "front_door". The work is done
// per byte, so a two-byte UTF-8 letter turns into two underscores.
std::string MqttNodeId(const std::string& strProfile) {
    std::string id;
    for (const char c : strProfile) {
        const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-';
        id += bPlain ? c : '_';
    }
    // "(default)" -> "default", not "_default_".
    while (!id.empty() && id.front() == '_')
        id.erase(0, 1);
    while (!id.empty() && id.back() == '_')
        id.pop_back();
    // A name with nothing usable in it, such as "***", is trimmed down to nothing and gets the
    // fallback.
    return id.empty() ? "default" : id;
}

// Trailing slashes go because topics are built by appending "/set/" and the like: "home/cam/"
// would otherwise lead to "home/cam//set/+", which is a different topic.
CMqttLink::CMqttLink(SMqttConfig config, SCallbacks callbacks)
    : m_config(std::move(config)), m_callbacks(std::move(callbacks)) {
    while (!m_config.strTopic.empty() && m_config.strTopic.back() == '/')
        m_config.strTopic.pop_back();
}

// The worker has to be joined before the client is destroyed, since it uses the client up to its
// last step, SayGoodbye. The join can therefore take a few seconds. A client without a worker is
// possible too, when Start gave up at the TLS step.
CMqttLink::~CMqttLink() {
    {
        // Set under the mutex so the worker cannot test the flag, miss the notification and then
        // sleep on until its next try.
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    if (m_pClient)
        mosquitto_destroy(m_pClient);
}

std::string CMqttLink::Where() const {
    return m_address.strHost + ":" + std::to_string(m_address.nPort);
}

// Prepares the client completely and starts the worker last, because from then on the client
// belongs to that thread. No connection is made here: true means the link is running, not that a
// broker was reached. Each failure is reported before false is returned.
bool CMqttLink::Start() {
    std::string error;
    if (!ParseMqttHost(m_config.strHost, m_address, error)) {
        m_callbacks.status("*** ERROR *** MQTT: Host \"" + m_config.strHost + "\": " + error +
                           "; MQTT is off");
        return false;
    }
    InitLibrary();
    // A broker drops an existing session when another client arrives with the same id; the process
    // id keeps two runs of one profile apart.
    const std::string clientId = "pictova-" + m_config.strNodeId + "-" + std::to_string(::getpid());
    // The true asks for a clean session, so the broker forgets subscriptions and OnConnect has to
    // subscribe each time. The last argument comes back as p in the callbacks.
    m_pClient = mosquitto_new(clientId.c_str(), true, this);
    if (!m_pClient) {
        m_callbacks.status("*** ERROR *** MQTT: cannot make a client; MQTT is off");
        return false;
    }
    mosquitto_connect_callback_set(
        m_pClient, [](mosquitto*, void* p, int rc) { static_cast<CMqttLink*>(p)->OnConnect(rc); });
    mosquitto_disconnect_callback_set(m_pClient, [](mosquitto*, void* p, int rc) {
        static_cast<CMqttLink*>(p)->OnDisconnect(rc);
    });
    // Makes room for PublishDue as messages are written. The floor at zero keeps a stray
    // confirmation, say for a message counted before OnConnect reset the counter, from making it
    // negative and letting more than kMaxInFlight through.
    mosquitto_publish_callback_set(m_pClient, [](mosquitto*, void* p, int) {
        auto* pLink = static_cast<CMqttLink*>(p);
        pLink->m_nInFlight = std::max(0, pLink->m_nInFlight - 1);
    });
    mosquitto_message_callback_set(m_pClient,
                                   [](mosquitto*, void* p, const mosquitto_message* message) {
                                       if (message)
                                           static_cast<CMqttLink*>(p)->OnMessage(*message);
                                   });
    // An empty user means no login at all; an empty password is passed as null, so none is sent.
    if (!m_config.strUser.empty())
        mosquitto_username_pw_set(m_pClient, m_config.strUser.c_str(),
                                  m_config.strPassword.empty() ? nullptr
                                                               : m_config.strPassword.c_str());
    static const char kOffline[] = "offline";
    // The broker publishes this by itself when the link drops without a goodbye. It travels in the
    // connection request, so it must be set before the first attempt. The size leaves out the
    // terminating zero: 7 bytes.
    mosquitto_will_set(m_pClient, AvailabilityTopic().c_str(), sizeof kOffline - 1, kOffline, 1,
                       true);
    if (m_address.bTls && mosquitto_tls_set(m_pClient, nullptr, "/etc/ssl/certs", nullptr, nullptr,
                                            nullptr) != MOSQ_ERR_SUCCESS) {
        m_callbacks.status("*** ERROR *** MQTT: cannot set up TLS; MQTT is off");
        return false;
    }
    m_worker = std::thread(&CMqttLink::Run, this);
    return true;
}

// The first call gives the client its address; later ones reuse it. A successful return only means
// the attempt is under way: its outcome comes through OnConnect, an error from the loop, or the
// time limit in Run.
void CMqttLink::BeginAttempt() {
    // Without a socket thread of the client's own, nothing but this thread
    // touches the client.
    const int rc = m_bEverTried
                       ? mosquitto_reconnect_async(m_pClient)
                       : mosquitto_connect_async(m_pClient, m_address.strHost.c_str(),
                                                 m_address.nPort, m_config.nKeepAliveSeconds);
    m_bEverTried = true;
    m_bAccepted = false;
    // Has to come before the Fail below, which ignores calls made while Waiting. Otherwise an
    // immediate failure would be lost and no later retry time set.
    m_ePhase = EPhase::Connecting;
    m_tPhase = Clock::now();
    if (rc != MOSQ_ERR_SUCCESS)
        Fail(EFailure::Unreachable,
             rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
}

// Every failed attempt or lost connection ends here. One event can arrive twice, from a callback
// and again as the loop's return value; the Waiting test counts only the first.
void CMqttLink::Fail(EFailure eFailure, const std::string& strWhy) {
    if (m_ePhase == EPhase::Waiting)
        return; // this attempt's end is told already
    const bool bWasConnected = m_ePhase == EPhase::Connected;
    m_ePhase = EPhase::Waiting;
    m_tPhase = Clock::now();
    ++m_nFailures;
    // The wait doubles with each failure: the first gives kFirstRetry, the second twice that, the
    // fourth eight times. Stopping the shift at 8 keeps the multiplication small however long the
    // outage lasts, and kLastRetry caps the result.
    const int nShift = std::min(m_nFailures - 1, 8);
    m_tNextTry = m_tPhase + std::min(kFirstRetry * (1 << nShift), kLastRetry);
    // Only the first failure of an outage is reported; later ones just move the next try. Run ends
    // the outage once a connection has held for kSteadyTime.
    if (m_bOutage)
        return;
    m_bOutage = true;
    switch (eFailure) {
    case EFailure::Unreachable:
        m_callbacks.status("MQTT: cannot reach " + Where() + " (" + strWhy +
                           "); trying again in the background");
        break;
    case EFailure::Refused:
        m_callbacks.status("*** ERROR *** MQTT: " + Where() + " refused the connection: " + strWhy +
                           "; trying again");
        break;
    case EFailure::NoAnswer:
        m_callbacks.status("MQTT: " + Where() + " " + strWhy + "; trying again with back-off");
        break;
    case EFailure::Lost:
        m_callbacks.status(bWasConnected
                               ? "MQTT: lost the broker " + Where() + "; trying again with back-off"
                               : "MQTT: " + Where() +
                                     " closed the connection before answering; "
                                     "trying again with back-off");
        break;
    case EFailure::Silent:
        m_callbacks.status("MQTT: lost the broker " + Where() +
                           ": it stopped answering; trying again with back-off");
        break;
    }
}

// Runs inside mosquitto_loop on the worker thread. It only sets flags for publishing; PublishDue
// does the sending on the next turn.
void CMqttLink::OnConnect(int nResult) {
    if (nResult != 0) {
        // The client closes the socket itself.
        Fail(EFailure::Refused, mosquitto_connack_string(nResult));
        return;
    }
    const std::string topic = m_config.strTopic + "/set/+";
    // The + matches one topic level, so this covers the snap, start and stop topics that OnMessage
    // knows.
    mosquitto_subscribe(m_pClient, nullptr, topic.c_str(), 0);
    m_ePhase = EPhase::Connected;
    m_tPhase = Clock::now();
    m_bAnnounce = true;
    // Messages of the previous connection may never be confirmed; a count left at kMaxInFlight
    // would keep PublishDue from sending anything.
    m_nInFlight = 0;
    // During an outage the good news waits for Run, so a broker that accepts and drops again does
    // not fill the log.
    if (!m_bOutage)
        m_callbacks.status("MQTT: connected to " + Where() + ", topics under " + m_config.strTopic);
}

void CMqttLink::OnDisconnect(int nResult) {
    // 0: asked for (a refused or given-up attempt, or the goodbye).
    if (nResult != 0)
        FailFromClient(nResult);
}

// Chooses the wording from how far the attempt got: no accepted socket is Unreachable, a missed
// keepalive while connected is Silent, and the rest is Lost. The reason is fetched first, before
// errno can change.
void CMqttLink::FailFromClient(int nResult) {
    const std::string why =
        nResult == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(nResult);
    EFailure eFailure = EFailure::Lost;
    if (m_ePhase == EPhase::Connecting && !m_bAccepted)
        eFailure = EFailure::Unreachable;
    else if (m_ePhase == EPhase::Connected && nResult == MOSQ_ERR_KEEPALIVE)
        eFailure = EFailure::Silent;
    Fail(eFailure, why);
}

// Turns a message into a command bit and tells the owner to collect it with TakeCommands. It runs
// on the worker thread, so the command itself is not carried out here. With the topic "cam",
// "cam/set/snap" yields the name "snap"; unknown names are ignored.
void CMqttLink::OnMessage(const mosquitto_message& message) {
    const std::string prefix = m_config.strTopic + "/set/";
    const std::string topic = message.topic ? message.topic : "";
    if (!topic.starts_with(prefix))
        return;
    const std::string name = topic.substr(prefix.size());
    unsigned nCommand = 0;
    if (name == "snap")
        nCommand = kSnap;
    else if (name == "start")
        nCommand = kStart;
    else if (name == "stop")
        nCommand = kStop;
    // An empty message is how a retained one is cleared, not a command.
    if (nCommand == 0 || message.payloadlen <= 0)
        return;
    if (message.retain) {
        // Left on the broker by someone, maybe long ago: taken only when
        // its payload is a Unix time of the last minute.
        const std::string payload(static_cast<const char*>(message.payload),
                                  static_cast<size_t>(std::max(0, message.payloadlen)));
        char* pEnd = nullptr;
        const long long nWhen = std::strtoll(payload.c_str(), &pEnd, 10);
        const time_t tNow = std::time(nullptr);
        // The window is open both ways to allow for clocks that differ: at 1000000, values from
        // 999940 to 1000060 are taken. Trailing text after the number is refused.
        if (payload.empty() || *pEnd != '\0' || nWhen > tNow + kFreshSeconds ||
            nWhen < tNow - kFreshSeconds)
            return;
    }
    // Bits gather until they are taken, so two snaps become one, and the order of different
    // commands is not kept.
    m_commands.fetch_or(nCommand);
    // Only the first command since the last TakeCommands sends a notice. The bit is set before
    // this, so whoever acts on the notice finds it.
    if (!m_bCommandPosted.exchange(true))
        m_callbacks.commandsWaiting();
}

unsigned CMqttLink::TakeCommands() {
    // Must be cleared before the bits are taken. A command arriving in between then sends another
    // notice, which at worst finds nothing. The other way round, its bit could be left waiting
    // with no notice sent.
    m_bCommandPosted = false;
    unsigned nCommands = m_commands.exchange(0);
    if (nCommands & kSnap) {
        const int64_t nNow = SteadyMillis();
        // The gap counts from the last accepted snap, and a dropped one does not extend it: of
        // snaps at 0, 400, 800 and 1200 ms, those at 0 and 1200 are taken.
        if (nNow - m_nLastSnapMillis.load() < kSnapGapMillis)
            nCommands &= ~static_cast<unsigned>(kSnap);
        else
            m_nLastSnapMillis = nNow;
    }
    return nCommands;
}

// Only records the outcome for the worker, so the caller never waits for the network. The picture
// slot holds one entry: a newer picture replaces an unsent one, while a failed capture changes the
// state message and leaves the slot alone.
void CMqttLink::NoteCapture(const SCaptureOutcome& outcome) {
    {
        std::lock_guard lock(m_mutex);
        m_last = outcome;
        // "uploading" is provisional, until NoteUploadDone replaces it with "sent" or "failed".
        m_strUpload = outcome.eUpload == EUploadState::Started   ? "uploading"
                      : outcome.eUpload == EUploadState::Skipped ? "skipped"
                                                                 : "off";
        if (outcome.eResult == ECaptureResult::Stored)
            m_pendingPicture = outcome;
        m_bStateDue = true;
    }
    m_wake.notify_all();
}

void CMqttLink::NoteUploadDone(bool bSent) {
    {
        std::lock_guard lock(m_mutex);
        m_strUpload = bSent ? "sent" : "failed";
        m_bStateDue = true;
    }
    m_wake.notify_all();
}

// For the worker thread, without holding m_mutex, as the client may write to the network here.
// Messages go out at QoS 0, and true means the client took the message, not that the broker has
// it.
bool CMqttLink::Publish(const std::string& strTopic, const void* pData, size_t nSize,
                        bool bRetain) {
    const int rc = mosquitto_publish(m_pClient, nullptr, strTopic.c_str(), static_cast<int>(nSize),
                                     pData, 0, bRetain);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    ++m_nInFlight;
    return true;
}

// The caller must hold m_mutex, because NoteCapture and NoteUploadDone change these fields from
// other threads. A snap time of 0 means no capture yet and gives an empty string, which PublishDue
// does not send. Only the file name is included, not its directory.
std::string CMqttLink::StateJson() const {
    if (m_last.tSnapTime == 0)
        return {};
    return "{\"time\":" + JsonString(IsoTime(m_last.tSnapTime)) +
           ",\"counter\":" + std::to_string(m_last.nCounter) +
           ",\"size\":" + std::to_string(m_last.nFileSize) +
           ",\"file\":" + JsonString(GetFileNameOnly(m_last.strOutputPath)) +
           ",\"result\":" + JsonString(ResultName(m_last.eResult)) +
           ",\"upload\":" + JsonString(m_strUpload) + "}";
}

// Announces the entities by Home Assistant's MQTT discovery convention. The messages are retained,
// so a Home Assistant that starts later finds them as well.
void CMqttLink::PublishDiscovery() {
    const std::string& node = m_config.strNodeId;
    // Shared ending of every payload, hence the leading comma. The same identifier in each one
    // groups the entities under a single device.
    const std::string device = ",\"availability_topic\":" + JsonString(AvailabilityTopic()) +
                               ",\"device\":{\"identifiers\":[" + JsonString("pictova_" + node) +
                               "],\"name\":" + JsonString(m_config.strName) +
                               ",\"model\":\"Pictova\"}";
    // The name is escaped here, but fields must already be valid JSON. For node "default", the
    // picture's topic is "homeassistant/camera/pictova_default/picture/config".
    const auto entity = [&](const std::string& component, const std::string& object,
                            const std::string& name, const std::string& fields) {
        const std::string topic =
            "homeassistant/" + component + "/pictova_" + node + "/" + object + "/config";
        const std::string payload = "{\"name\":" + JsonString(name) + ",\"unique_id\":" +
                                    JsonString("pictova_" + node + "_" + object) + "," + fields +
                                    device + "}";
        Publish(topic, payload.data(), payload.size(), true);
    };
    entity("camera", "picture", "Picture", "\"topic\":" + JsonString(PictureTopic()));
    entity("sensor", "last_capture", "Last capture",
           "\"state_topic\":" + JsonString(StateTopic()) +
               ",\"value_template\":\"{{ value_json.time }}\",\"device_class\":\"timestamp\"");
    entity("sensor", "upload", "Upload",
           "\"state_topic\":" + JsonString(StateTopic()) +
               ",\"value_template\":\"{{ value_json.upload }}\"");
    // The object names double as the last topic level and must match those in OnMessage. The
    // payload only has to be non-empty there.
    for (const auto& [object, name] :
         {std::pair{"snap", "Snap now"}, std::pair{"start", "Start"}, std::pair{"stop", "Stop"}})
        entity("button", object, name,
               "\"command_topic\":" + JsonString(m_config.strTopic + "/set/" + object) +
                   ",\"payload_press\":\"PRESS\"");
}

// The worker's loop, and the place where phases are acted on: Waiting sleeps until the next try,
// Connecting watches the time limit, Connected publishes what is due. In the last two,
// mosquitto_loop sets the pace and runs the callbacks, so the phase fields stay on this thread.
void CMqttLink::Run() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_ePhase == EPhase::Waiting)
                m_wake.wait_until(lock, m_tNextTry, [this] { return m_bStop; });
            if (m_bStop)
                break;
        }
        const Clock::time_point tNow = Clock::now();
        if (m_ePhase == EPhase::Waiting) {
            if (tNow >= m_tNextTry)
                BeginAttempt();
            continue;
        }
        if (m_ePhase == EPhase::Connecting) {
            // A socket with a peer was accepted: from then on the broker owes
            // an answer.
            sockaddr_storage peer{};
            socklen_t nPeer = sizeof peer;
            // getpeername fails while the connection is still being set up. Once it has succeeded
            // the answer is kept, since a peer that hangs up later would make it fail again.
            m_bAccepted =
                m_bAccepted || ::getpeername(mosquitto_socket(m_pClient),
                                             reinterpret_cast<sockaddr*>(&peer), &nPeer) == 0;
            if (tNow - m_tPhase >= m_config.answerTime) {
                // Whole seconds, rounded down but at least 1: 2500 ms reads "2 s" and 400 ms reads
                // "1 s".
                const std::string within =
                    std::to_string(std::max<long long>(1, m_config.answerTime.count() / 1000)) +
                    " s";
                if (m_bAccepted)
                    Fail(EFailure::NoAnswer,
                         "accepted the connection but did not answer within " + within);
                else
                    Fail(EFailure::Unreachable, "no answer within " + within);
                // Comes after Fail, so the phase is already Waiting and a disconnect reported from
                // here does not count as a second failure.
                mosquitto_disconnect(m_pClient);
                continue;
            }
        }
        if (m_ePhase == EPhase::Connected) {
            // The failure count is reset only after the connection has held for a while. A broker
            // that accepts and drops at once therefore keeps lengthening the back-off.
            if (m_bOutage && tNow - m_tPhase >= kSteadyTime) {
                m_bOutage = false;
                m_nFailures = 0;
                m_callbacks.status("MQTT: connected to " + Where() + " again, topics under " +
                                   m_config.strTopic);
            }
            PublishDue();
        }
        // Any error ends the attempt: the next one starts with a new socket.
        const int rc = mosquitto_loop(m_pClient, kLoopMillis, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            FailFromClient(rc);
    }
    SayGoodbye();
}

// Sends in a fixed order: announcement, picture, state. The lock is released around file reading
// and publishing so that NoteCapture is not held up. Each flag or slot is cleared before the
// release, so news that arrives meanwhile sets it again and is picked up on a later pass.
void CMqttLink::PublishDue() {
    std::unique_lock lock(m_mutex);
    while (m_nInFlight < kMaxInFlight) {
        if (m_bAnnounce) {
            m_bAnnounce = false;
            // A broker that restarted may have lost what was retained.
            if (m_last.eResult == ECaptureResult::Stored && m_last.tSnapTime != 0)
                m_pendingPicture = m_last;
            m_bStateDue = m_last.tSnapTime != 0;
            lock.unlock();
            // The limit is checked only between steps: the six discovery messages and "online" go
            // out together even though they exceed kMaxInFlight.
            PublishDiscovery();
            static const char kOnline[] = "online";
            Publish(AvailabilityTopic(), kOnline, sizeof kOnline - 1, true);
            lock.lock();
        } else if (m_pendingPicture) {
            const std::string path = m_pendingPicture->strOutputPath;
            // A picture that cannot be read is dropped, not retried; the next capture fills the
            // slot again.
            m_pendingPicture.reset();
            lock.unlock();
            std::vector<char> bytes;
            if (ReadPicture(path, bytes))
                Publish(PictureTopic(), bytes.data(), bytes.size(), true);
            lock.lock();
        } else if (m_bStateDue) {
            m_bStateDue = false;
            // Built while the lock is still held, as StateJson requires.
            const std::string state = StateJson();
            lock.unlock();
            if (!state.empty())
                Publish(StateTopic(), state.data(), state.size(), true);
            lock.lock();
        } else {
            break;
        }
    }
}

// An orderly disconnect makes the broker discard the will, so "offline" has to be published by
// hand first.
void CMqttLink::SayGoodbye() {
    if (m_ePhase == EPhase::Connected) {
        static const char kOffline[] = "offline";
        Publish(AvailabilityTopic(), kOffline, sizeof kOffline - 1, true);
        // A moment for it to go out before the goodbye.
        const Clock::time_point tEnd = Clock::now() + std::chrono::seconds(1);
        while (m_nInFlight > 0 && Clock::now() < tEnd &&
               mosquitto_loop(m_pClient, kLoopMillis, 1) == MOSQ_ERR_SUCCESS) {
        }
    }
    if (m_ePhase == EPhase::Waiting)
        return;
    // Set before disconnecting, so that errors from here on are ignored by Fail and not reported
    // as a lost broker.
    m_ePhase = EPhase::Waiting;
    if (mosquitto_disconnect(m_pClient) != MOSQ_ERR_SUCCESS)
        return;
    const Clock::time_point tEnd = Clock::now() + std::chrono::seconds(1);
    // Gives the disconnect message up to a second to leave; the loop returns an error once the
    // connection is closed, which ends the wait early.
    while (Clock::now() < tEnd && mosquitto_loop(m_pClient, kLoopMillis, 1) == MOSQ_ERR_SUCCESS) {
    }
}
