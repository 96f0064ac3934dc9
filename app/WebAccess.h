// SPDX-License-Identifier: GPL-3.0-or-later
// Who may see what of the built-in web server: the Access setting (WEB
// Server) over the users of the program directory.
#pragma once

#include "LoginGate.h"

#include <string>

enum class EWebAccess {
    Open,           // everything for anyone, as without accounts
    Viewers,        // every path needs a viewer or an admin
    PublicPictures, // the page and the pictures for anyone; live view and programs need a login
};

// The rule an Access value gives: "open", "viewers", "public pictures"
// (any case); empty means open while no user exists and viewers once one
// does. False for anything else (rule is then viewers: a typing error in
// the profile must not open the camera to everyone).
bool ParseWebAccess(const std::string& strSetting, bool bUsersExist, EWebAccess& eRule);

// What a request on route needs under rule. The status page needs an admin
// whenever accounts are on.
CLoginGate::ENeed WebAccessNeed(EWebAccess eRule, SAccessQuery::ERoute eRoute);
