#include "DialUpProvider.h"

#include "Clock.h"
#include "FakeDialUpProvider.h"
#include "NetworkManagerProvider.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
std::shared_ptr<IDialUpProvider> g_pProvider;
// -1: not asked yet. Asking the provider may start a program (nmcli), so it
// is asked at the first use, not at start: most runs never dial.
int g_bAvailable = 0;

constexpr size_t kMaxPhoneBookEntries = 32;

} // namespace

void LoadRasLibrary(std::shared_ptr<IDialUpProvider> pProvider) {
    std::lock_guard lock(g_mutex);
    g_bAvailable = pProvider ? -1 : 0;
    g_pProvider = std::move(pProvider);
}

void LoadRasLibrary() {
    const char* name = getenv("PICTOVA_DIALUP");
    if (name && strcmp(name, "none") == 0) {
        LoadRasLibrary(nullptr);
        return;
    }
    if (name && strcmp(name, "fake") == 0) {
        // Demonstrations and whole-program tests: every entry dials at once.
        auto fake = std::make_shared<CFakeDialUpProvider>(&SystemClock());
        fake->m_entries = {"Office", "Home"};
        LoadRasLibrary(fake);
        return;
    }
    LoadRasLibrary(std::make_shared<CNetworkManagerProvider>());
}

void FreeRasLibrary() {
    std::lock_guard lock(g_mutex);
    g_pProvider.reset();
    g_bAvailable = 0;
}

int IsRasAvailable() {
    return GetRasProvider() ? 1 : 0;
}

std::shared_ptr<IDialUpProvider> GetRasProvider() {
    std::shared_ptr<IDialUpProvider> pProvider;
    int available;
    {
        std::lock_guard lock(g_mutex);
        pProvider = g_pProvider;
        available = g_bAvailable;
    }
    if (available < 0) {
        // Without the lock: the question may take the provider seconds.
        available = pProvider->IsUsable() ? 1 : 0;
        std::lock_guard lock(g_mutex);
        if (g_pProvider == pProvider)
            g_bAvailable = available;
    }
    return available > 0 ? pProvider : nullptr;
}

std::vector<std::string> EnumRasEntryNames() {
    std::vector<std::string> names;
    auto provider = GetRasProvider();
    if (!provider || provider->RasEnumEntries(names, kMaxPhoneBookEntries) != 0)
        names.clear();
    return names;
}
