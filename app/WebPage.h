// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic web page: a small document in the server's root that shows
// the published picture ("capture." + the format's extension).
#pragma once

#include "Clock.h"
#include "NamePattern.h"

#include <functional>
#include <string>

class CSettings;

// The product's home page and the maker's notice on the generated page.
constexpr const char* kHomePageUrl = "https://pictova.example.org/";
constexpr const char* kMakerNotice = "Pictova is free software for publishing webcam stills.";

// Writes Root Directory + Document Name when no file is there yet; an
// existing document is never touched, and a document that cannot be created
// is skipped silently.
void WriteAutomaticPage(const CSettings& settings);

// What the page codes of a template stand for, besides the name-pattern
// values (date, time, counter, size, %F, %E, %Z).
struct SPageValues {
    SPatternValues pattern;
    std::string strPictureUrl;   // %L: the published picture, "capture.jpg"
    std::string strThumbnailUrl; // %T: its thumbnail, empty when none is published
    int nIntervalSeconds = 0;    // %N: seconds between captures
    std::string strLiveUrl;      // %V: the live stream, empty when the live view is off
    std::string strLiveStillUrl; // %U: the newest live frame, empty when off
    std::string strFilmUrl;      // %G: the last timelapse film, empty while there is none
    // %A and %B: the AVIF and WebP copies ("capture.avif", "capture.webp")
    // for the <source> elements of a <picture>; empty when not published.
    std::string strAvifUrl;
    std::string strWebpUrl;
    // %K: when the published picture was taken ("2027-01-03 03:11:37 CET"),
    // empty while there is none; %R: when the next one is due, empty while
    // the camera is awaited.
    std::string strPictureTime;
    std::string strNextTime;
};

// Largest template that is filled (bytes).
constexpr long long kMaxTemplateBytes = 4LL * 1024 * 1024;

// The template text with every code replaced by its value, HTML-escaped: the
// codes of the external-control parameters (%J %O %D %H %M %S %Y %C %P %W
// %I %F %E %Z) and the page codes above. Any other code, and a '%' that ends
// the text, stays as it is.
std::string FillTemplate(const std::string& strTemplate, const SPageValues& values, IClock& clock);

// Template mode: the document (Root Directory + Document Name) is made from
// the template (Root Directory + Template Name) through a temporary file and
// a rename. Without a usable template the automatic page is written instead
// (only when no document is there yet), and when bReport is set one status
// line says why. Returns 1 when the document was made from the template.
int WriteTemplatePage(const CSettings& settings, const SPageValues& values, IClock& clock,
                      bool bReport, const std::function<void(const std::string&)>& status);

// The page template shipped with the program (ShippedFiles.h); empty when
// it is not installed.
std::string ShippedTemplatePath();
