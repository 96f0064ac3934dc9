// SPDX-License-Identifier: GPL-3.0-or-later
// The status window's contents without the window: the lines in arrival
// order, whether lines are accepted, the widest line so far (the horizontal
// scrolling extent) and the selected (last) line. The desktop's status window
// shows it; any thread may add lines.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CStatusLog {
public:
    // A list holds this many lines; the next one empties it and starts again.
    static constexpr size_t kMaxLines = 32767;

    // Width of a line in pixels as the window measures it; by default its
    // length in characters.
    using Measure = std::function<int(const std::string&)>;
    // Told after every change (on the thread that made it).
    using Listener = std::function<void()>;

    explicit CStatusLog(Measure measure = {}, size_t nMaxLines = kMaxLines);

    // Lines are dropped until the window has been shown once.
    void SetEnabled(int bEnabled);
    int IsEnabled() const;

    void AddMessage(const std::string& strText);
    // The "Clear" button; the scrolling extent stays as wide as before.
    void Clear();

    std::vector<std::string> Lines() const;
    int GetMaxWidth() const;
    // Index of the selected line, -1 when the list is empty.
    int GetSelection() const;

    void SetListener(Listener listener);

private:
    Measure m_measure;
    size_t m_nMaxLines;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_bEnabled = 0;
    int m_nMaxWidth = 0;
    int m_nSelection = -1;
    Listener m_listener;
};
