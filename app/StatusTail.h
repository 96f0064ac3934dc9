// SPDX-License-Identifier: GPL-3.0-or-later
// A view in front of another: everything goes on to it, and the last status
// lines are kept for the control page. Any thread may add lines.
#pragma once

#include "MainView.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class CStatusTail : public IMainView {
public:
    static constexpr size_t kKeptLines = 100;

    explicit CStatusTail(IMainView& view) : m_view(view) {}

    // The last nCount lines, oldest first.
    std::vector<std::string> LastLines(size_t nCount) const;

    void SetTitle(const std::string& text) override { m_view.SetTitle(text); }
    void AddStatusLine(const std::string& text) override;
    void ShowCountdown(int seconds) override { m_view.ShowCountdown(seconds); }
    void ShowWaitingMark(bool visible) override { m_view.ShowWaitingMark(visible); }
    void ShowError(const std::string& text) override;
    void StartTimer(int id, uint32_t periodMs) override { m_view.StartTimer(id, periodMs); }
    void KillTimer(int id) override { m_view.KillTimer(id); }
    void UpdateCommands() override { m_view.UpdateCommands(); }
    void ShowServiceStatus(const std::string& text) override { m_view.ShowServiceStatus(text); }

private:
    void Keep(const std::string& text);

    IMainView& m_view;
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
};
