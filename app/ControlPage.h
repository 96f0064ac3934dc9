// SPDX-License-Identifier: GPL-3.0-or-later
// The web control page under /~control/: the cycle's state, its commands and
// the settings forms, for an admin who logged in, over HTTPS or from this
// machine. Requests arrive on the server's connection threads; what they ask
// of the program runs on the UI thread (IControlHost), and the connection
// waits for it.
#pragma once

#include "CaptureOutcome.h"
#include "ControlForm.h"
#include "ControlSessions.h"
#include "RemoteCommand.h"

#include "netlume/PathHandler.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSettings;
class CWEBSocket;
class IClock;
class IFrameLoop;

// How the cycle stands, for the page.
struct SControlState {
    std::string strCycle; // "stopped", "running", "capturing", "waiting for the schedule", ...
    bool bCanStart = false;
    bool bCanStop = false;
    bool bCanSnap = false;
    bool bHaveCapture = false; // last is a capture of this run
    SCaptureOutcome last;
    std::string strUpload;          // "off", "uploading", "sent", "failed", "skipped"
    std::string strPicture;         // the published picture's URL path
    std::vector<std::string> lines; // the status log's last lines
};

// What the page asks of the program; every call on the UI thread.
class IControlHost {
public:
    virtual ~IControlHost() = default;
    virtual SControlState ControlState() = 0;
    // False, with the reason, when the cycle cannot do it now.
    virtual bool RunCommand(ERemoteCommand eCommand, const std::string& strWho,
                            std::string& strReason) = 0;
    virtual const CSettings& CurrentSettings() = 0;
    // Writes the values through the profile save and applies them as a
    // reload does; false, with the reason, when they could not be saved.
    virtual bool ChangeSettings(const std::vector<SControlValue>& values,
                                const std::string& strUser, std::string& strMessage) = 0;
    virtual void ShowStatus(const std::string& strLine) = 0;
};

class CControlPage : public std::enable_shared_from_this<CControlPage> {
public:
    static constexpr const char* kRoot = "/~control/";
    // The paths it answers, for GET/HEAD and for POST.
    static const std::vector<std::string>& GetPaths();
    static const std::vector<std::string>& PostPaths();
    static bool IsControlPath(const std::string& strPath);
    // A form bigger than this is refused unread.
    static constexpr int kMaxBody = 4 * 1024 * 1024;
    // How long a request waits for the UI thread.
    static constexpr int kUiWaitMs = 10000;

    // strFilesDir holds index.html, control.css and control.js.
    CControlPage(IFrameLoop& loop, IControlHost& host, IClock& clock, std::string strFilesDir);

    // The profile sessions are bound to (UI thread, at every start).
    void SetProfile(const std::string& strProfile);
    // The host is going away: nothing reaches it from now on (UI thread).
    void Close();

    void ServeGet(CWEBSocket& connection, const SHandlerRequest& request);
    void ServePost(CWEBSocket& connection, const SHandlerRequest& request);

    // application/x-www-form-urlencoded into its pairs, in their order.
    static std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& strBody);

private:
    // Runs call on the UI thread and waits for it; false when it did not
    // run in time or the host is gone.
    bool OnUi(const std::function<void(IControlHost&)>& call);
    // Why the request may not have the page at all, or empty.
    static std::string Refusal(const CWEBSocket& connection, const SHandlerRequest& request);
    void Refuse(CWEBSocket& connection, const SHandlerRequest& request, const std::string& strWhy);
    std::string Profile() const;
    // Whether the request names a session of its user; else it is answered.
    bool HasSession(CWEBSocket& connection, const SHandlerRequest& request);
    void ServePage(CWEBSocket& connection, const SHandlerRequest& request);
    void ServeFile(CWEBSocket& connection, const SHandlerRequest& request,
                   const std::string& strName, const char* pszType);
    void ServeState(CWEBSocket& connection, const SHandlerRequest& request);
    void ServeForms(CWEBSocket& connection, const SHandlerRequest& request);
    void PostCommand(CWEBSocket& connection, const SHandlerRequest& request,
                     const std::vector<std::pair<std::string, std::string>>& form);
    void PostSettings(CWEBSocket& connection, const SHandlerRequest& request,
                      const std::vector<std::pair<std::string, std::string>>& form);

    IFrameLoop& m_loop;
    IControlHost* m_pHost;
    std::string m_strFilesDir;
    CControlSessions m_sessions;
    // Read by the UI thread's calls that were posted before Close; set
    // false under m_postMutex, which every post to the loop holds.
    std::shared_ptr<std::atomic<bool>> m_pOpen = std::make_shared<std::atomic<bool>>(true);
    std::mutex m_postMutex;
    mutable std::mutex m_mutex;
    std::string m_strProfile;
};
