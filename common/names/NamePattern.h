// SPDX-License-Identifier: GPL-3.0-or-later
// Name patterns: a marker character (normally '%') and a letter stand for the
// date, the time, the running counter and the picture size. Four places use
// them, each with its own table of codes: the output picture path, the
// thumbnail path, the caption text and the external-control URLs and command
// lines. The callers pass the few values the codes need, so this knows nothing
// of where they are kept.
#pragma once

#include "Clock.h"

#include <string>

enum class EPatternTable { OutputName, ThumbnailName, Caption, Parameters };

struct SPatternValues {
    int nCounter = 0;         // Counter (Naming) as it stands now
    int nPreviousCounter = 0; // the counter before its last step
    int nImageWidth = 0;      // effective picture size, for %W and %I
    int nImageHeight = 0;
    std::string strOutputPath; // current output picture, for %F, %E and %Z
};

// Expands strPattern with the codes of one table; a code the table lacks, a
// doubled marker and a trailing marker expand to nothing. A pattern without
// the marker comes back unchanged. The local time is read once per expansion,
// so the date and time codes of one name always agree. *pbCounterUsed, when
// given, tells whether a counter code (%C, %P) was met.
std::string ExpandPattern(const std::string& strPattern, EPatternTable table,
                          const SPatternValues& values, IClock& clock, char chMarker = '%',
                          int* pbCounterUsed = nullptr);

// The output picture path: the expanded name pattern joined to the directory,
// then "." and the format's extension when bIncludeExtension is set (even if
// the pattern already ends in one). The caller steps the counter once when
// *pbCounterUsed comes back set.
std::string BuildOutputName(const std::string& strDirectory, const std::string& strPattern,
                            int bIncludeExtension, const std::string& strFormatExtension,
                            const SPatternValues& values, IClock& clock,
                            int* pbCounterUsed = nullptr);

// The thumbnail path: like the output name, with the thumbnail codes (the
// counter codes show the previous counter, the number the output name used).
std::string BuildThumbnailName(const std::string& strDirectory, const std::string& strPattern,
                               int bIncludeExtension, const std::string& strFormatExtension,
                               const SPatternValues& values, IClock& clock);

// The caption text drawn on the picture.
std::string ExpandCaptionText(const std::string& strPattern, const SPatternValues& values,
                              IClock& clock);

// Rewrites strText in place with the parameter codes and returns 1; returns 0
// and leaves it untouched when chMarker does not occur in it.
int SubstituteParameters(std::string& strText, char chMarker, const SPatternValues& values,
                         IClock& clock);

// Whether the code letter (lower case) expands to something in the table.
bool PatternTableKnows(EPatternTable table, char chCode);

// Bytes of the code after a marker at nPos: one whole UTF-8 character, so a
// dropped code never leaves half a character behind.
size_t PatternCodeLength(const std::string& str, size_t nPos);

// The counter step: the previous counter takes the current value, the counter
// grows by nStep, and with wrapping on a value above nWrapCount (compared
// unsigned) drops by nWrapCount + 1, so step 1 cycles through 0..nWrapCount.
// Arithmetic is 32-bit and wraps instead of overflowing. A freshly loaded
// counter should also be its own previous value.
void IncrementCounter(int& nCounter, int& nPreviousCounter, int nStep, int bWrapImages,
                      int nWrapCount);

// A picture's time as every page and status shows it: local time with its
// zone, "2027-01-03 03:11:37 CET".
std::string FormatPictureTime(const std::tm& local);
