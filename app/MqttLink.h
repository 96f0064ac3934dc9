// SPDX-License-Identifier: GPL-3.0-or-later
// The program on an MQTT broker: after each capture the picture (retained)
// and a JSON state, availability online/offline with a last will, Home
// Assistant discovery under homeassistant/, and the commands snap, start
// and stop on <prefix>/set/... A broker that is down, slow or mute never
// holds up the caller: the newest picture and state wait in one slot each
// and older ones are dropped. One thread of the link's own drives the
// client: an attempt the broker does not answer ends after a deadline,
// attempts back off while the broker fails (a connection only counts as
// working once it has stood a while), and each outage is said once.
#pragma once

#include "CaptureOutcome.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

struct SMqttConfig {
    std::string strHost; // "mqtt://host[:port]" or "mqtts://host[:port]"
    std::string strUser;
    std::string strPassword;
    std::string strTopic;  // the prefix, without a trailing '/'
    std::string strNodeId; // the discovery node id: letters, digits, '_' and '-'
    std::string strName;   // the device name Home Assistant shows
    // How long an attempt waits for the broker's answer (CONNACK) before it
    // is given up.
    std::chrono::milliseconds answerTime = std::chrono::seconds(10);
    // A connection the broker leaves without a word for this long is pinged;
    // for as long again after that, it is given up.
    int nKeepAliveSeconds = 30;
    bool operator==(const SMqttConfig&) const = default;
};

// The broker's address as Host gives it; false with strError set when it
// is none.
struct SMqttAddress {
    std::string strHost;
    int nPort = 1883;
    bool bTls = false;
};
bool ParseMqttHost(const std::string& strHost, SMqttAddress& address, std::string& strError);

// The default prefix and node id for a profile: "pictova/<profile>" with
// anything but letters, digits, '_' and '-' as '_'.
std::string MqttNodeId(const std::string& strProfile);

class CMqttLink {
public:
    enum ECommand : unsigned { kSnap = 1, kStart = 2, kStop = 4 };
    // Lines for the status log, and the wake-up for commands: both called
    // on the client's threads and must only post to the UI thread.
    struct SCallbacks {
        std::function<void(const std::string&)> status;
        std::function<void()> commandsWaiting;
    };

    CMqttLink(SMqttConfig config, SCallbacks callbacks);
    // Says offline and disconnects (bounded).
    ~CMqttLink();
    CMqttLink(const CMqttLink&) = delete;
    CMqttLink& operator=(const CMqttLink&) = delete;

    // Connects in the background; false with a status line when it cannot
    // even begin (a bad Host, no client library).
    bool Start();

    // A finished capture; its upload's end. Return at once.
    void NoteCapture(const SCaptureOutcome& outcome);
    void NoteUploadDone(bool bSent);

    // The commands that came in since the last call (ECommand bits); each
    // command counts once however often it came.
    unsigned TakeCommands();

    // Topics, for tests and the README.
    std::string PictureTopic() const { return m_config.strTopic + "/picture"; }
    std::string StateTopic() const { return m_config.strTopic + "/state"; }
    std::string AvailabilityTopic() const { return m_config.strTopic + "/availability"; }

    // A connection that stands this long ends the outage and the back-off.
    static constexpr std::chrono::seconds kSteadyTime{5};
    // Waits between attempts: doubling from the first to the last.
    static constexpr std::chrono::seconds kFirstRetry{1};
    static constexpr std::chrono::seconds kLastRetry{60};

private:
    using Clock = std::chrono::steady_clock;
    enum class EPhase { Waiting, Connecting, Connected };
    // Why an attempt or a connection ended.
    enum class EFailure { Unreachable, Refused, NoAnswer, Lost, Silent };

    void Run();
    void BeginAttempt();
    void Fail(EFailure eFailure, const std::string& strWhy);
    void FailFromClient(int nResult);
    void PublishDue();
    void SayGoodbye();
    void PublishDiscovery();
    void OnConnect(int nResult);
    void OnDisconnect(int nResult);
    void OnMessage(const mosquitto_message& message);
    bool Publish(const std::string& strTopic, const void* pData, size_t nSize, bool bRetain);
    std::string StateJson() const;
    std::string Where() const;

    SMqttConfig m_config;
    SCallbacks m_callbacks;
    SMqttAddress m_address;
    mosquitto* m_pClient = nullptr;

    // Shared with the callers' threads.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
    // The newest capture not yet published, and the state to publish.
    std::optional<SCaptureOutcome> m_pendingPicture;
    bool m_bStateDue = false;
    SCaptureOutcome m_last;
    std::string m_strUpload = "off";
    std::thread m_worker;

    // The worker's own (the client's callbacks run on it too).
    EPhase m_ePhase = EPhase::Waiting;
    bool m_bEverTried = false;
    bool m_bAccepted = false;       // the broker took this attempt's socket
    Clock::time_point m_tPhase{};   // when the attempt, the connection or the wait began
    Clock::time_point m_tNextTry{}; // the next attempt, while waiting
    int m_nFailures = 0;            // in a row, since a connection last stood
    bool m_bOutage = false;         // a failure was said and the outage goes on
    bool m_bAnnounce = false;       // discovery and online are due (a new connection)
    int m_nInFlight = 0;            // messages handed to the client, not yet written

    std::atomic<unsigned> m_commands{0};
    std::atomic<bool> m_bCommandPosted{false};
    // When the last snap command was taken (steady milliseconds), against floods.
    std::atomic<int64_t> m_nLastSnapMillis{0};
};
