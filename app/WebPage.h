// The automatic web page: a small document in the server's root that shows
// the published picture ("capture." + the format's extension).
#pragma once

#include <string>

class CSettings;

// The product's home page and the maker's notice on the generated page.
constexpr const char* kHomePageUrl = "https://pictova.example.org/";
constexpr const char* kMakerNotice = "Pictova is free software for publishing webcam stills.";

// Writes Root Directory + Document Name when no file is there yet; an
// existing document is never touched, and a document that cannot be created
// is skipped silently.
void WriteAutomaticPage(const CSettings& settings);
