// Run-time binding of the capture library and its add-ons (see
// Spectrum3DBinding.h). Start-up/shutdown thread only.
#include "Spectrum3DBinding.h"

#include <atomic>
#include <cfenv>
#include <cstddef>
#include <dlfcn.h>
#include <unistd.h>

namespace hg {
namespace {

// Loads `file` from `folder`; on success looks up every name into `found`
// (each looked up, even after a miss). Keeps the library only if all were
// found. The floating-point environment is restored after the load, since a
// library's start-up code may change it.
template <std::size_t N>
bool LoadGroup(const std::string &folder, const char *file, const char *const (&names)[N], void *&module, bool &flag,
               void *(&found)[N])
{
    // When the group is already loaded this returns true at once, with no dlopen and no lookup, so
    // `found` stays all null and the caller's binding step is skipped, leaving the earlier
    // pointers in place.
    if (flag)
        return true;
    // Only an absolute folder is accepted. An empty or relative one (such as "lib") fails before
    // any load and leaves `module` and `flag` untouched.
    if (folder.empty() || folder.front() != '/')
        return false;
    const std::string path = folder + "/" + file;
    std::fenv_t env;
    std::fegetenv(&env);
    // RTLD_NOW resolves every symbol of the library at load time, so an unresolved dependency
    // fails here rather than at a later call. RTLD_LOCAL keeps its symbols out of the global
    // namespace for later loads.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::fesetenv(&env);
    if (module == nullptr)
        return false;
    bool all = true;
    for (std::size_t i = 0; i < N; ++i) {
        found[i] = dlsym(module, names[i]);
        all = all && found[i] != nullptr;
    }
    if (all) {
        flag = true;
        return true;
    }
    // On any miss the library is closed, and module and flag are reset, so a later call attempts
    // the whole load again.
    dlclose(module);
    module = nullptr;
    flag = false;
    return false;
}

// Returns false, changing nothing, when no library is held or when dlclose reports an error. In
// the latter case the group still counts as loaded.
bool UnloadGroup(void *&module, bool &flag)
{
    if (module == nullptr)
        return false;
    if (dlclose(module) != 0)
        return false;
    module = nullptr;
    flag = false;
    return true;
}

// F is deduced from the member being assigned, so each pointer is cast to its own declared
// function type.
template <class F> void Bind(F &target, void *symbol)
{
    target = reinterpret_cast<F>(symbol);
}

} // namespace

// For example, "/opt/app/bin/prog" gives dir "/opt/app/bin", whose last segment is "bin", so the
// result is "/opt/app/lib/hushgauge". "/opt/app/prog" gives "/opt/app/lib". A path with no slash
// gives an empty string, which LoadGroup refuses.
std::string ProgramLibraryFolder(std::string_view executablePath)
{
    const std::size_t slash = executablePath.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    const std::string_view dir = executablePath.substr(0, slash);
    const std::size_t parentSlash = dir.rfind('/');
    if (parentSlash != std::string_view::npos && dir.substr(parentSlash + 1) == "bin")
        return std::string(dir.substr(0, parentSlash)) + "/lib/hushgauge";
    return std::string(dir) + "/lib";
}

std::string OwnLibraryFolder()
{
    char buf[4096];
    // readlink does not terminate the buffer, so the length `n` is carried into the string_view
    // instead. A failure (-1), an empty result or a relative target yields an empty folder.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0 || buf[0] != '/')
        return {};
    return ProgramLibraryFolder(std::string_view(buf, static_cast<std::size_t>(n)));
}

bool TAudioBinding::LoadBASS(const std::string &folder)
{
    static const char *const names[] = {"BASS_ChannelGetInfo", "BASS_ChannelIsActive", "BASS_ChannelGetData"};
    void *found[3] = {};
    const bool ok = LoadGroup(folder, kCoreLibraryFile, names, BASSModule, BASSLoaded, found);
    // Binding happens whenever the lookup ran and found anything. A partial lookup binds too, with
    // null for the names that were missing.
    if (found[0] || found[1] || found[2]) {
        Bind(BASS_ChannelGetInfo, found[0]);
        Bind(BASS_ChannelIsActive, found[1]);
        Bind(BASS_ChannelGetData, found[2]);
    }
    return ok;
}

bool TAudioBinding::LoadBASSmix(const std::string &folder)
{
    static const char *const names[] = {"BASS_Mixer_ChannelGetData"};
    void *found[1] = {};
    const bool ok = LoadGroup(folder, kMixerLibraryFile, names, BASSmixModule, BASSmixLoaded, found);
    // Only reached with a non-null pointer after this call's lookup.
    if (found[0])
        Bind(BASS_Mixer_ChannelGetData, found[0]);
    return ok;
}

bool TAudioBinding::LoadBASSWASAPI(const std::string &folder)
{
    static const char *const names[] = {"BASS_WASAPI_GetDevice", "BASS_WASAPI_SetDevice", "BASS_WASAPI_GetDeviceInfo",
                                        "BASS_WASAPI_GetInfo", "BASS_WASAPI_GetData"};
    void *found[5] = {};
    const bool ok = LoadGroup(folder, kDeviceLibraryFile, names, BASSWASAPIModule, BASSWASAPILoaded, found);
    // Same rule as in LoadBASS: the five pointers are bound together once any of them was found.
    if (found[0] || found[1] || found[2] || found[3] || found[4]) {
        Bind(BASS_WASAPI_GetDevice, found[0]);
        Bind(BASS_WASAPI_SetDevice, found[1]);
        Bind(BASS_WASAPI_GetDeviceInfo, found[2]);
        Bind(BASS_WASAPI_GetInfo, found[3]);
        Bind(BASS_WASAPI_GetData, found[4]);
    }
    return ok;
}

bool TAudioBinding::UnloadBASS()
{
    return UnloadGroup(BASSModule, BASSLoaded);
}
bool TAudioBinding::UnloadBASSmix()
{
    return UnloadGroup(BASSmixModule, BASSmixLoaded);
}
bool TAudioBinding::UnloadBASSWASAPI()
{
    return UnloadGroup(BASSWASAPIModule, BASSWASAPILoaded);
}

namespace {
// Start-ups count it down, shutdowns back up to 0: only the first start-up
// (0 -> -1) and the shutdown that brings it back to 0 do their work.
std::atomic<int> gInitCounter{0};
} // namespace

TAudioBinding &Spectrum3DBinding()
{
    static TAudioBinding binding;
    return binding;
}

void Spectrum3DUnitStartup()
{
    Spectrum3DUnitStartup(OwnLibraryFolder());
}

void Spectrum3DUnitStartup(const std::string &folder)
{
    // fetch_sub returns the previous value. The first start-up sees 0 (leaving -1) and loads; a
    // second sees -1, leaves -2 and returns.
    if (gInitCounter.fetch_sub(1, std::memory_order_relaxed) != 0)
        return;
    TAudioBinding &b = Spectrum3DBinding();
    // All three loads are attempted and their results ignored. Each add-on is tried whether or not
    // the capture library loaded.
    b.LoadBASS(folder);
    b.LoadBASSmix(folder);
    b.LoadBASSWASAPI(folder);
}

void Spectrum3DUnitShutdown()
{
    // compare_exchange_weak refreshes `value` on failure, so the loop re-checks against the
    // current count. It only increments while the count is negative.
    int value = gInitCounter.load(std::memory_order_relaxed);
    // A shutdown without a start-up changes nothing.
    do {
        if (value >= 0)
            return;
    } while (!gInitCounter.compare_exchange_weak(value, value + 1, std::memory_order_relaxed));
    // For example, -2 becomes -1 and returns here; -1 becomes 0 and falls through to unload.
    if (value + 1 != 0)
        return;
    TAudioBinding &b = Spectrum3DBinding();
    // The add-ons are unloaded before the capture library.
    b.UnloadBASSmix();
    b.UnloadBASSWASAPI();
    b.UnloadBASS();
}

} // namespace hg
