// SPDX-License-Identifier: GPL-3.0-or-later
// A mosquitto broker of the test's own on a loopback port, and its command
// line clients.
#pragma once

#include "Loopback.h"
#include "Spawn.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// Runs a real mosquitto process for a test and talks to it through the mosquitto command line
// clients. The constructor only writes the configuration into the given directory; Start launches
// the broker, and Stop or the destructor kills it. The port stays the same throughout, so a test
// can stop the broker and start it again under the same URL. Persistence is off, so retained
// messages do not survive such a restart.
class CMosquittoBroker {
public:
    CMosquittoBroker(const std::filesystem::path& dir, int nPort) : m_dir(dir), m_nPort(nPort) {
        std::ofstream(dir / "mosquitto.conf") << "listener " << nPort << " 127.0.0.1\n"
                                              << "allow_anonymous true\npersistence false\n";
    }
    ~CMosquittoBroker() { Stop(); }
    CMosquittoBroker(const CMosquittoBroker&) = delete;
    CMosquittoBroker& operator=(const CMosquittoBroker&) = delete;

    void Start() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opened for appending, so the log of an earlier run is kept when the broker starts again.
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir / "broker.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // File actions run in the order they were added: stdout is already the log here, so stderr
        // joins it.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        m_pid = SpawnProcess({"/usr/sbin/mosquitto", "-c", (m_dir / "mosquitto.conf").string()},
                             actions);
        // Tries to connect up to 100 times, 50 ms apart, so the wait ends after about 5 s even
        // when nothing answers.
        for (int i = 0; i < 100 && !Accepts(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void Stop() {
        EndProcess(m_pid, SIGKILL);
        // Forgets the pid, so that the destructor's Stop after an explicit one does not signal a
        // number the system may have given to another process.
        m_pid = -1;
    }
    int Port() const { return m_nPort; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_nPort); }

    // What mosquitto_sub prints ("topic payload" lines) of nCount messages
    // within nSeconds.
    std::string Subscribe(const std::string& strTopics, int nCount, int nSeconds) const {
        // -C ends the client after nCount messages and -W after nSeconds, whichever comes first.
        // strTopics is inserted as it stands, so it brings its own -t options and can name several
        // topics.
        return CommandOutput(Client("mosquitto_sub") + " -v -C " + std::to_string(nCount) + " -W " +
                             std::to_string(nSeconds) + " " + strTopics + " 2>/dev/null");
    }
    // One message; strOptions adds mosquitto_pub's own ("-r" to retain it).
    void Publish(const std::string& strTopic, const std::string& strPayload,
                 const std::string& strOptions = {}) const {
        // The payload stands in single quotes, so it may hold spaces but no single quote; topic
        // and options are unquoted.
        CommandOutput(Client("mosquitto_pub") + " " + strOptions + " -t " + strTopic + " -m '" +
                      strPayload + "'");
    }
    // Removes what the topic retains.
    void ClearRetained(const std::string& strTopic) const {
        // -r -n sends a retained message with an empty payload, which a broker takes as the order
        // to drop the retained one.
        CommandOutput(Client("mosquitto_pub") + " -r -n -t " + strTopic);
    }
    // nPerSecond messages a second for nSeconds on one connection, paced in
    // slices of 10 ms.
    void Flood(const std::string& strTopic, int nPerSecond, int nSeconds) const {
        // Each slice sleeps until a time counted from t0, so delays don't add up, and a late slice
        // doesn't sleep at all. The rate is rounded down to a multiple of 100: 250 a second gives
        // 2 lines per slice, thus 200, and less than 100 gives none. The script uses single quotes
        // only, as the shell gets it in double quotes.
        const std::string pacer = "import sys, time\n"
                                  "t0 = time.monotonic()\n"
                                  "for i in range(" +
                                  std::to_string(nSeconds * 100) +
                                  "):\n"
                                  "    sys.stdout.write('PRESS\\n' * " +
                                  std::to_string(nPerSecond / 100) +
                                  ")\n"
                                  "    sys.stdout.flush()\n"
                                  "    time.sleep(max(0, t0 + (i + 1) / 100 - time.monotonic()))\n";
        // -l publishes each input line as one message over a single connection.
        CommandOutput("python3 -c \"" + pacer + "\" | " + Client("mosquitto_pub") + " -t " +
                      strTopic + " -l");
    }

private:
    std::string Client(const char* pszProgram) const {
        return std::string(pszProgram) + " -h 127.0.0.1 -p " + std::to_string(m_nPort);
    }
    // A completed TCP connect is enough to show that the broker listens; no MQTT is spoken.
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bOk = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return bOk;
    }

    std::filesystem::path m_dir;
    int m_nPort;
    // -1 while no broker is running.
    pid_t m_pid = -1;
};
