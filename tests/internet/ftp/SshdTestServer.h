// SPDX-License-Identifier: GPL-3.0-or-later
// A private sshd on a free loopback port serving SFTP, with its own host key
// and a client key, for the SFTP upload tests. Run as root, it drops to
// "nobody" (an unprivileged sshd needs no system directories); otherwise it
// runs as the current user. Stopped by its process id.
#pragma once

#include "Loopback.h"
#include "Spawn.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class CSshdTestServer {
public:
    explicit CSshdTestServer(const std::string& strDir) : m_dir(strDir) {
        // The unprivileged sshd must reach its files: open this directory and
        // the scratch directory holding it.
        chmod(m_dir.c_str(), 0755);
        chmod(std::filesystem::path(m_dir).parent_path().c_str(), 0755);
        std::string keygen = "ssh-keygen -q -t ed25519 -N '' -f ";
        if (system((keygen + Path("hostkey") + " && " + keygen + Path("otherkey") + " && " +
                    keygen + Path("userkey") + " && cp " + Path("userkey.pub") + " " +
                    Path("authorized_keys"))
                       .c_str()) != 0)
            return;
        std::filesystem::create_directories(UploadDir());
        chmod(UploadDir().c_str(), 0777);
        m_nPort = m_port.Port();
        std::ofstream(Path("sshd_config"))
            << "Port " << m_nPort << "\nListenAddress 127.0.0.1\nHostKey " << Path("hostkey")
            << "\nPidFile none\nAuthorizedKeysFile " << Path("authorized_keys")
            << "\nStrictModes no\nUsePAM yes\nPasswordAuthentication no\n"
               "KbdInteractiveAuthentication no\nPrintMotd no\nSubsystem sftp internal-sftp\n";

        std::vector<std::string> args;
        if (geteuid() == 0) {
            m_user = "nobody";
            passwd* pw = getpwnam("nobody");
            if (!pw)
                return;
            for (const char* f : {"hostkey", "authorized_keys", "userkey"})
                if (chown(Path(f).c_str(), pw->pw_uid, pw->pw_gid) != 0)
                    return;
            args = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        } else {
            passwd* pw = getpwuid(geteuid());
            m_user = pw ? pw->pw_name : "";
        }
        for (const char* a : {"/usr/sbin/sshd", "-D", "-e", "-f"})
            args.push_back(a);
        args.push_back(Path("sshd_config"));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, Path("sshd.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        m_pid = SpawnProcess(std::move(args), actions);
        // Bounded wait until it listens.
        for (int i = 0; i < 50 && m_pid > 0 && !m_bReady; ++i) {
            m_bReady = CanConnect();
            if (!m_bReady)
                usleep(100000);
        }
    }
    ~CSshdTestServer() { EndProcess(m_pid); }
    CSshdTestServer(const CSshdTestServer&) = delete;
    CSshdTestServer& operator=(const CSshdTestServer&) = delete;

    bool Ready() const { return m_bReady; }
    int Port() const { return m_nPort; }
    const std::string& User() const { return m_user; }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    std::string UploadDir() const { return m_dir + "/up"; }
    // A known_hosts line for this server with the given public key file.
    std::string KnownHostsLine(const std::string& pubKeyFile) const {
        std::ifstream in(Path(pubKeyFile));
        std::string type, key;
        in >> type >> key;
        return "[127.0.0.1]:" + std::to_string(m_nPort) + " " + type + " " + key + "\n";
    }

private:
    bool CanConnect() const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_nPort));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    }

    std::string m_dir;
    std::string m_user;
    pid_t m_pid = -1;
    CReservedPort m_port;
    int m_nPort = 0;
    bool m_bReady = false;
};
