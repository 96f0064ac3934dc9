#include "WebPage.h"

#include "HTMLBuilder.h"
#include "PathUtil.h"
#include "Settings.h"

#include <sys/stat.h>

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
