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
int g_bAvailable = 0;

constexpr size_t kMaxPhoneBookEntries = 32;

} // namespace

void LoadRasLibrary(std::shared_ptr<IDialUpProvider> pProvider) {
    int available = pProvider && pProvider->IsUsable() ? 1 : 0;
    std::lock_guard lock(g_mutex);
    g_pProvider = std::move(pProvider);
    g_bAvailable = available;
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
    std::lock_guard lock(g_mutex);
    return g_bAvailable;
}

std::shared_ptr<IDialUpProvider> GetRasProvider() {
    std::lock_guard lock(g_mutex);
    return g_bAvailable ? g_pProvider : nullptr;
}

std::vector<std::string> EnumRasEntryNames() {
    std::vector<std::string> names;
    auto provider = GetRasProvider();
    if (!provider || provider->RasEnumEntries(names, kMaxPhoneBookEntries) != 0)
        names.clear();
    return names;
}
