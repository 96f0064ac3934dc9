// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebAccess.h"

#include <strings.h>

// Turns the Access setting into a rule, then a rule and a route into the login a request needs.
// Both steps lean to the stricter side: unknown text gives Viewers, and a route without a case of
// its own needs a Viewer.
bool ParseWebAccess(const std::string& strSetting, bool bUsersExist, EWebAccess& eRule) {
    const char* p = strSetting.c_str();
    if (strSetting.empty())
        eRule = bUsersExist ? EWebAccess::Viewers : EWebAccess::Open;
    else if (strcasecmp(p, "open") == 0)
        eRule = EWebAccess::Open;
    else if (strcasecmp(p, "viewers") == 0)
        eRule = EWebAccess::Viewers;
    else if (strcasecmp(p, "public pictures") == 0)
        eRule = EWebAccess::PublicPictures;
    else {
        eRule = EWebAccess::Viewers;
        return false;
    }
    return true;
}

CLoginGate::ENeed WebAccessNeed(EWebAccess eRule, SAccessQuery::ERoute eRoute) {
    using ENeed = CLoginGate::ENeed;
    using ERoute = SAccessQuery::ERoute;
    // Has to come first: under Open even the status page is for Anyone, while the next test would
    // demand an Admin.
    if (eRule == EWebAccess::Open)
        return ENeed::Anyone;
    if (eRoute == ERoute::Status)
        return ENeed::Admin;
    if (eRule == EWebAccess::PublicPictures && eRoute == ERoute::Document)
        return ENeed::Anyone;
    return ENeed::Viewer;
}
