// SPDX-License-Identifier: GPL-3.0-or-later
// The INI reader on arbitrary bytes: nothing may crash, reads stay within
// their limits, and writing keys as a save does leaves every line outside
// the written sections as it was.
#include "ProfileFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

const char* const kWritten[] = {"General", "Captions", "Schedule Periods", "Fuzz Own"};

// The text without the written sections and without its trailing line ends
// (an appended section may give the last line an end and add a blank line).
std::string Unrelated(CProfileFile file) {
    for (const char* section : kWritten)
        file.DeleteSection(section);
    std::string text = file.ToText();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CProfileFile original;
    original.Parse(text);
    Check(original.ToText() == text);

    for (const std::string& section : original.GetSections()) {
        for (const std::string& key : original.GetKeys(section)) {
            Check(original.GetString(section, key, "").size() <= CProfileFile::kMaxString);
            original.GetInt(section, key, 0);
        }
        original.GetList(section);
    }

    CProfileFile saved = original;
    saved.SetString("General", "Duration", "5");
    saved.SetInt("Captions", "Font Size", -3);
    saved.DeleteSection("Schedule Periods");
    saved.SetString("Schedule Periods", "1", "08:00  -  12:00");
    saved.SetString("Fuzz Own", "Value", " line\nbreak ");
    Check(saved.GetInt("General", "Duration", 0) == 5);
    Check(saved.GetInt("Captions", "Font Size", 0) == -3);
    Check(saved.GetList("Schedule Periods").size() == 1);
    Check(saved.GetString("Fuzz Own", "Value", "") == " line break ");

    // What was written reads back the same after a reload of the bytes.
    CProfileFile reloaded;
    reloaded.Parse(saved.ToText());
    Check(reloaded.ToText() == saved.ToText());
    Check(reloaded.GetString("Fuzz Own", "Value", "") == " line break ");

    Check(Unrelated(saved) == Unrelated(original));
    return 0;
}
