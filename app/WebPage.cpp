// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebPage.h"

#include "AtomicFile.h"
#include "HTMLBuilder.h"
#include "HtmlText.h"
#include "PathUtil.h"
#include "Settings.h"
#include "ShippedFiles.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Produces the document in the server's root, either from a user's template or as a fixed
// automatic page. WriteTemplatePage checks and reads the template, has FillTemplate replace its
// codes, and swaps the result in through ReplacePage. When the template is unusable it calls
// WriteAutomaticPage, which writes only if nothing exists at the document's path, so a page made
// earlier stays in place.
void WriteAutomaticPage(const CSettings& settings) {
    const std::string strPath = JoinPath(settings.m_strServerRootDir, settings.m_strDocumentName);
    struct stat st;
    if (::stat(strPath.c_str(), &st) == 0)
        return;

    CHTMLBuilder html;
    if (!html.Open(strPath))
        return;
    html.WriteLine("<!--");
    html.WriteLine("\nName: " + settings.m_strDocumentName);
    html.WriteLine("\nCreated automatically by Pictova");
    html.WriteLine(std::string(kMakerNotice) + "\n");
    html.WriteLine("Visit the Pictova homepage for more information at:\n");
    html.WriteLine(std::string("    ") + kHomePageUrl + "\n");
    html.WriteLine("-->");
    html.Title("Pictova");
    html.WriteLine("<CENTER>");
    html.Heading(1, "Pictova");
    html.TableStart(1, 1, 4, 0, 0);
    html.WriteLine("<TR>");
    html.Cell("<img src=\"capture." + settings.GetFormatExtension() + "\">", 0, 2, 1, 1);
    html.WriteLine("</TR>");
    html.WriteLine("</TABLE>");
    html.WriteLine("</CENTER>");
    html.WriteLine("<HR>");
    html.WriteLine(std::string("This page and image were created by <a href=\"") + kHomePageUrl +
                   "\">Pictova</a>");
    html.WriteLine(kMakerNotice);
    html.Close();
}

namespace {
// The codes of the external-control table, expanded by the pattern code.
constexpr const char* kPatternCodes = "jodhmsycpwifez";

// Replaces the document in one step: readers see the old or the new page.
bool ReplacePage(const std::string& strPath, const std::string& strText) {
    SReplaceOptions options;
    // Lets other accounts read the page, such as that of a separate web server.
    options.newFileMode = 0644;
    std::string strReason;
    return ReplaceFile(strPath, strText.data(), strText.size(), options, strReason);
}
} // namespace

std::string FillTemplate(const std::string& strTemplate, const SPageValues& values, IClock& clock) {
    std::string out;
    out.reserve(strTemplate.size() + 256);
    // One pass over the template: inserted values go straight to out and are not scanned again, so
    // a '%' inside a value is not taken for a code.
    for (size_t i = 0; i < strTemplate.size(); ++i) {
        const char c = strTemplate[i];
        if (c != '%' || i + 1 >= strTemplate.size()) {
            out += c;
            continue;
        }
        // Codes work in either case. The cast is needed because tolower is undefined for negative
        // char values, which bytes above 127 can be.
        const char code =
            static_cast<char>(std::tolower(static_cast<unsigned char>(strTemplate[i + 1])));
        std::string value;
        bool bKnown = true;
        switch (code) {
        case 'l':
            value = values.strPictureUrl;
            break;
        case 't':
            value = values.strThumbnailUrl;
            break;
        case 'n':
            value = std::to_string(values.nIntervalSeconds);
            break;
        case 'v':
            value = values.strLiveUrl;
            break;
        case 'u':
            value = values.strLiveStillUrl;
            break;
        case 'g':
            value = values.strFilmUrl;
            break;
        case 'a':
            value = values.strAvifUrl;
            break;
        case 'b':
            value = values.strWebpUrl;
            break;
        case 'k':
            value = values.strPictureTime;
            break;
        case 'r':
            value = values.strNextTime;
            break;
        default:
            // strchr also finds the terminating zero of its string, so without the second test a
            // zero byte after '%' would count as a known code.
            if (std::strchr(kPatternCodes, code) && code != '\0')
                value = ExpandPattern(std::string("%") + code, EPatternTable::Parameters,
                                      values.pattern, clock);
            else
                bKnown = false;
        }
        if (!bKnown) {
            // Only the '%' is copied; the next character gets its own turn and may start a code
            // itself. With an interval of 30, "%%N" therefore becomes "%30".
            out += c;
            continue;
        }
        out += HtmlEscaped(value, true);
        // Steps over the code letter; the loop's own increment then moves past it.
        ++i;
    }
    return out;
}

int WriteTemplatePage(const CSettings& settings, const SPageValues& values, IClock& clock,
                      bool bReport, const std::function<void(const std::string&)>& status) {
    const std::string strTemplate =
        JoinPath(settings.m_strServerRootDir, settings.m_strTemplateName);
    const std::string strDocument =
        JoinPath(settings.m_strServerRootDir, settings.m_strDocumentName);
    // Shared exit for an unusable template. The automatic page is attempted even when bReport is
    // false; only the status line depends on it, and status is tested because it may be an empty
    // function.
    auto fallBack = [&](const std::string& strWhy) {
        WriteAutomaticPage(settings);
        if (bReport && status)
            status(strWhy + "; the automatic page " + strDocument + " is served instead");
        return 0;
    };

    struct stat st {};
    // The name is tested first, so an empty setting falls back without touching the disk.
    if (settings.m_strTemplateName.empty() || ::stat(strTemplate.c_str(), &st) != 0)
        return fallBack("No page template " + strTemplate);
    // Tested before opening, because opening something like a named pipe could block until a
    // writer appears.
    if (!S_ISREG(st.st_mode))
        return fallBack("*** ERROR *** the page template " + strTemplate +
                        " is not a regular file");
    if (st.st_size > kMaxTemplateBytes)
        return fallBack("*** ERROR *** the page template " + strTemplate + " is larger than " +
                        std::to_string(kMaxTemplateBytes / (1024 * 1024)) + " MB");
    // Binary mode passes the template's bytes and line ends through unchanged.
    std::ifstream in(strTemplate, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty template sets the fail state on text, not on in, so it passes this test and goes on
    // as empty text.
    if (!in.good() && !in.eof())
        return fallBack("*** ERROR *** cannot read the page template " + strTemplate);
    // Cut to the limit once more, since the file may have grown between the size check and the
    // read. A failed replacement returns 0 without trying the automatic page.
    if (!ReplacePage(strDocument, FillTemplate(text.str().substr(0, kMaxTemplateBytes), values,
                                               clock))) {
        if (bReport && status)
            status("*** ERROR *** cannot write the page " + strDocument + ": " +
                   std::strerror(errno));
        return 0;
    }
    return 1;
}

std::string ShippedTemplatePath() {
    return ShippedDataFile("index.template");
}
