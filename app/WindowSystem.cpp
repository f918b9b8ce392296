// The choice of Qt's window-system platform at start-up (see WindowSystem.h).
// Window thread only, before the application object exists.
//
// On a Wayland session the window runs through the session's X server
// (XWayland) when there is one: there the window can place itself (centred on
// the primary screen when first shown) and read the pointer's position to
// fit its scale to the monitor under it, which a native Wayland client can do
// neither of; and the title bar is drawn by the desktop from the window's
// hints (no maximise button on a fixed-size window), where Qt's own Wayland
// decoration always offers one. The platform is passed as a command-line
// option of the application object, not through the environment, so that
// programs started from the window (the web browser of Help > Home page...)
// see the user's environment unchanged.
#include "WindowSystem.h"

#include <cstdlib>
#include <cstring>

namespace hg {

namespace {

bool IsSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool Equals(const char *name, const char *text)
{
    const char *value = std::getenv(name);
    return value != nullptr && std::strcmp(value, text) == 0;
}

char kPlatformOption[] = "-platform";
char kXcb[] = "xcb";

} // namespace

bool PlatformOnCommandLine(int argc, const char *const *argv)
{
    // Qt takes "-platform NAME", also spelt with two dashes, anywhere among
    // the arguments; a "-platform" at the very end names nothing.
    for (int i = 1; i + 1 < argc; ++i) {
        const char *arg = argv[i];
        if (arg == nullptr || arg[0] != '-')
            continue;
        if (arg[1] == '-')
            ++arg;
        if (std::strcmp(arg, "-platform") == 0)
            return true;
    }
    return false;
}

TSessionFacts CurrentSessionFacts(int argc, const char *const *argv)
{
    TSessionFacts facts;
    facts.platformChosen = IsSet("QT_QPA_PLATFORM") || PlatformOnCommandLine(argc, argv);
    facts.waylandSession = IsSet("WAYLAND_DISPLAY") || Equals("XDG_SESSION_TYPE", "wayland");
    facts.xDisplay = IsSet("DISPLAY");
    return facts;
}

std::string PlatformForSession(const TSessionFacts &facts)
{
    if (facts.platformChosen || !facts.waylandSession || !facts.xDisplay)
        return {};
    return kXcb;
}

std::vector<char *> ApplicationArguments(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    if (!PlatformForSession(CurrentSessionFacts(argc, argv)).empty()) {
        args.push_back(kPlatformOption);
        args.push_back(kXcb);
    }
    args.push_back(nullptr);
    return args;
}

} // namespace hg
