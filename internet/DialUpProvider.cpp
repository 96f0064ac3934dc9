// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialUpProvider.h"

#include "Clock.h"
#include "FakeDialUpProvider.h"
#include "NetworkManagerProvider.h"

#include <cstdlib>
#include <cstring>

namespace {

// Chooses the dial-up service from an environment variable and queries it. A null provider is a
// valid choice meaning no dial-up, and both query functions accept it.
constexpr size_t kMaxPhoneBookEntries = 32;

} // namespace

std::shared_ptr<IDialUpProvider> MakeDialUpProvider() {
    const char* name = getenv("PICTOVA_DIALUP");
    if (name && strcmp(name, "none") == 0)
        return nullptr;
    if (name && strcmp(name, "fake") == 0) {
        // Demonstrations and whole-program tests: every entry dials at once.
        auto fake = std::make_shared<CFakeDialUpProvider>(&SystemClock());
        fake->m_entries = {"Office", "Home"};
        return fake;
    }
    // Unset and unknown names end here as well.
    return std::make_shared<CNetworkManagerProvider>();
}

int IsRasAvailable(IDialUpProvider* pProvider) {
    return pProvider && pProvider->IsUsable() ? 1 : 0;
}

std::vector<std::string> EnumRasEntryNames(IDialUpProvider* pProvider) {
    std::vector<std::string> names;
    // The availability check comes first because it also guards the pointer. Clearing drops names
    // that a failed call may have left behind.
    if (!IsRasAvailable(pProvider) || pProvider->RasEnumEntries(names, kMaxPhoneBookEntries) != 0)
        names.clear();
    return names;
}
