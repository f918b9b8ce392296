// The start-up choice of the window-system platform: the user's choice on the
// command line read as Qt reads it, the session read from the environment,
// and the platform asked for in each case. No display needed. Test main
// thread.
#include "TempConfigHome.h"
#include "WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// One command line and whether PlatformOnCommandLine should report that it names a platform; argv
// carries no trailing null, so its size serves as argc.
struct TArgsCase {
    std::vector<const char *> argv;
    bool chosen;
};

TEST(WindowSystem, PlatformOnCommandLineIsReadAsQtReadsIt)
{
    // Both one and two dashes count, but only when a value follows and only after argv[0]; a name
    // that merely starts with "platform", or has three dashes, is no choice.
    const std::vector<TArgsCase> cases = {
        {{"hushgauge"}, false},
        {{"hushgauge", "-platform", "wayland"}, true},
        {{"hushgauge", "--platform", "xcb"}, true},
        {{"hushgauge", "-style", "fusion", "-platform", "xcb"}, true},
        {{"hushgauge", "-platform"}, false},              // names no platform: Qt ignores it
        {{"hushgauge", "-platformtheme", "gtk3"}, false}, // another option
        {{"hushgauge", "platform", "xcb"}, false},
        {{"-platform", "xcb"}, false}, // argv[0] is the program, never an option
        {{"hushgauge", "---platform", "xcb"}, false},
    };
    for (const TArgsCase &c : cases) {
        // Joined only for the failure message, so a failing case shows its own arguments.
        std::string joined;
        for (const char *a : c.argv)
            joined += std::string(a) + " ";
        EXPECT_EQ(hg::PlatformOnCommandLine(static_cast<int>(c.argv.size()), c.argv.data()), c.chosen) << joined;
    }
}

// Sets or removes environment variables for the life of the object.
class TEnvironment {
public:
    // A value of nullopt passes nullptr to ScopedEnv, which removes the variable for the object's
    // life.
    explicit TEnvironment(const std::map<std::string, std::optional<std::string>> &values)
    {
        for (const auto &[name, value] : values)
            vars_.push_back(std::make_unique<hg::test::ScopedEnv>(name.c_str(), value ? value->c_str() : nullptr));
    }

private:
    std::vector<std::unique_ptr<hg::test::ScopedEnv>> vars_;
};

struct TSessionCase {
    const char *what;
    std::optional<std::string> qpa, wayland, sessionType, display;
    std::vector<const char *> argv;
    // An empty string is what PlatformForSession returns when the user already chose or the
    // session needs no X client.
    std::string platform; // asked for; "" leaves it to Qt
    std::string appArgs;  // the application object's arguments after argv[0]
};

TEST(WindowSystem, WaylandSessionsWithAnXServerRunTheWindowAsAnXClient)
{
    // A Wayland session is named by a non-empty WAYLAND_DISPLAY or by XDG_SESSION_TYPE=wayland;
    // xcb is asked for only when DISPLAY is also non-empty and neither a non-empty QT_QPA_PLATFORM
    // nor -platform was given.
    const std::vector<TSessionCase> cases = {
        {"Wayland session with XWayland", {}, "wayland-0", "wayland", ":0", {"hushgauge"}, "xcb", "-platform xcb "},
        {"Wayland socket alone names the session", {}, "wayland-0", {}, ":1", {"hushgauge"}, "xcb", "-platform xcb "},
        {"session type alone names it", {}, {}, "wayland", ":0", {"hushgauge"}, "xcb", "-platform xcb "},
        {"empty Wayland socket", {}, "", "x11", ":0", {"hushgauge"}, "", ""},
        {"X11 session", {}, {}, "x11", ":0", {"hushgauge"}, "", ""},
        {"Wayland without an X server: native", {}, "wayland-0", "wayland", {}, {"hushgauge"}, "", ""},
        {"empty DISPLAY counts as none", {}, "wayland-0", "wayland", "", {"hushgauge"}, "", ""},
        {"user's QT_QPA_PLATFORM wins", "wayland", "wayland-0", "wayland", ":0", {"hushgauge"}, "", ""},
        {"empty QT_QPA_PLATFORM is no choice",
         "",
         "wayland-0",
         "wayland",
         ":0",
         {"hushgauge"},
         "xcb",
         "-platform xcb "},
        {"user's -platform wins",
         {},
         "wayland-0",
         "wayland",
         ":0",
         {"hushgauge", "-platform", "wayland"},
         "",
         "-platform wayland "},
        {"other arguments are kept",
         {},
         "wayland-0",
         "wayland",
         ":0",
         {"hushgauge", "-style", "fusion"},
         "xcb",
         "-style fusion -platform xcb "},
    };
    for (const TSessionCase &c : cases) {
        // All four variables are set or removed in each case, so the test runner's own session
        // cannot leak in; they are restored when env goes at the end of the iteration.
        TEnvironment env({{"QT_QPA_PLATFORM", c.qpa},
                          {"WAYLAND_DISPLAY", c.wayland},
                          {"XDG_SESSION_TYPE", c.sessionType},
                          {"DISPLAY", c.display}});
        const int argc = static_cast<int>(c.argv.size());
        EXPECT_EQ(hg::PlatformForSession(hg::CurrentSessionFacts(argc, c.argv.data())), c.platform) << c.what;

        // ApplicationArguments takes mutable pointers, so the literals are copied into a char*
        // vector without a trailing null.
        std::vector<char *> argv;
        for (const char *a : c.argv)
            argv.push_back(const_cast<char *>(a));
        const std::vector<char *> app = hg::ApplicationArguments(argc, argv.data());
        // Checked first, since back() and front() on an empty vector would be undefined.
        ASSERT_FALSE(app.empty()) << c.what;
        EXPECT_EQ(app.back(), nullptr) << c.what << ": the vector ends with a null pointer";
        // The first entry is the caller's own argv[0] pointer, not a copy.
        EXPECT_EQ(app.front(), argv.front()) << c.what;
        std::string rest;
        // Skips argv[0] and the closing null; each argument gets a trailing space, e.g.
        // {"hushgauge","-style","fusion"} gives "-style fusion -platform xcb ".
        for (std::size_t i = 1; i + 1 < app.size(); ++i)
            rest += std::string(app[i]) + " ";
        EXPECT_EQ(rest, c.appArgs) << c.what;
    }
}

} // namespace
