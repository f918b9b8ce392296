// The program on a Wayland session: a private headless weston with XWayland
// (Mesa's OpenGL, its own runtime folder, never the user's session), the
// program started as a desktop session starts it, with no platform chosen.
// It runs as an X client of XWayland: fitted to the monitor, asking for the
// centred place, a fixed size, and a title bar without a maximise button;
// both spectrum displays draw on the compositor's screen (its own
// screenshot); and closing the window ends the program cleanly. A user's
// explicit choice of the native Wayland platform still wins, and both
// displays draw there too. Test main
// thread; every process is ended by its own id. HG_WAYLAND_SCREENSHOT=FILE.png
// keeps the compositor's screenshot of the window (and FILE.png.reference.png
// of the comparison window) for a look.
#include "DPIFunctions.h"
#include "Subprocess.h"
#include "TempConfigHome.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QRect>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "XWindowRequests.h"

#include <csignal>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using hg::test::RequestClose;
using hg::test::TempDir;

namespace {

const std::string kProgram = HG_PROGRAM;
const std::string kWeston = HG_WESTON;
const std::string kScreenshooter = HG_WESTON_SCREENSHOOTER;
constexpr int kScreenW = 1920, kScreenH = 1080;

bool WaitFor(const std::function<bool()> &done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string ReadText(const fs::path &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A headless weston with XWayland and its desktop shell in a runtime folder
// of its own, stopped again when this goes.
class PrivateWeston {
public:
    PrivateWeston()
    {
        ::chmod(dir_.path().c_str(), 0700);
        const fs::path log = dir_.path() / "weston.log";
        pid_ = hg::test::StartProcess(kWeston,
                                      {"weston", "--backend=headless-backend.so", "--xwayland", "--use-gl", "--debug",
                                       "--socket=" + std::string(kSocket), "--width=" + std::to_string(kScreenW),
                                       "--height=" + std::to_string(kScreenH), "--log=" + log.string()},
                                      Env());
        // The log names the X display once XWayland listens; the shell is up
        // once its panel is mapped, which a first screenshot cannot tell, so
        // the caller waits for the program's window instead.
        const std::string mark = "xserver listening on display ";
        WaitFor(
            [&] {
                const std::string text = ReadText(log);
                const std::size_t at = text.find(mark);
                if (at == std::string::npos || !fs::exists(dir_.path() / kSocket))
                    return false;
                std::istringstream rest(text.substr(at + mark.size()));
                rest >> xDisplay_;
                return !xDisplay_.empty();
            },
            30000);
        if (xDisplay_.empty())
            log_ = ReadText(log);
    }
    ~PrivateWeston()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            hg::test::WaitProcess(pid_, 20000);
        }
    }
    PrivateWeston(const PrivateWeston &) = delete;
    PrivateWeston &operator=(const PrivateWeston &) = delete;

    // ":N", or "" when weston did not start; then log() says why.
    const std::string &xDisplay() const { return xDisplay_; }
    const std::string &log() const { return log_; }

    // The environment of a client of this session, as a desktop session sets
    // it: no platform chosen.
    hg::test::EnvChanges Env() const
    {
        return {{"XDG_RUNTIME_DIR", dir_.path().string()},
                {"WAYLAND_DISPLAY", std::string(kSocket)},
                {"XDG_SESSION_TYPE", "wayland"},
                {"DISPLAY", xDisplay_.empty() ? std::nullopt : std::optional<std::string>(xDisplay_)},
                {"QT_QPA_PLATFORM", std::nullopt}};
    }

    // What the compositor shows, through its screenshot tool.
    QImage Screenshot() const
    {
        const fs::path shots = dir_.path() / "shots";
        fs::remove_all(shots);
        fs::create_directories(shots);
        // The tool writes into the current folder.
        hg::test::RunProcess("/bin/sh", {"sh", "-c", "cd \"$0\" && exec \"$1\"", shots.string(), kScreenshooter}, Env(),
                             30000);
        for (const auto &e : fs::directory_iterator(shots))
            if (e.path().extension() == ".png")
                return QImage(QString::fromStdString(e.path().string())).convertToFormat(QImage::Format_RGB32);
        return {};
    }

private:
    static constexpr const char *kSocket = "hg-wayland";
    TempDir dir_;
    pid_t pid_ = -1;
    std::string xDisplay_;
    std::string log_;
};

int IgnoreXError(Display *, XErrorEvent *)
{
    return 0;
}

std::string WindowName(Display *x, Window w)
{
    char *name = nullptr;
    std::string text;
    if (XFetchName(x, w, &name) != 0 && name != nullptr) {
        text = name;
        XFree(name);
    }
    return text;
}

// The viewable window titled `title` among the root's children and their
// children (a window manager puts each top-level window into a frame of its
// own), or 0.
Window FindWindow(Display *x, Window parent, const std::string &title, int depth = 2)
{
    Window root = 0, up = 0, found = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, parent, &root, &up, &children, &count) == 0)
        return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(x, children[i], &a) == 0 || a.map_state != IsViewable)
            continue;
        if (WindowName(x, children[i]) == title)
            found = children[i];
        else if (depth > 1)
            found = FindWindow(x, children[i], title, depth - 1);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

struct Placed {
    int x = 0, y = 0, w = 0, h = 0; // on the root window (the compositor's screen)
};

Placed WhereIs(Display *x, Window w)
{
    XWindowAttributes a{};
    XGetWindowAttributes(x, w, &a);
    Placed p{0, 0, a.width, a.height};
    Window child = 0;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &p.x, &p.y, &child);
    return p;
}

// What the X server holds of window `w` (for a frame of the window manager:
// its decoration and the client window in it).
QImage XImageOf(Display *x, Window w)
{
    XWindowAttributes a{};
    if (XGetWindowAttributes(x, w, &a) == 0 || a.width <= 0 || a.height <= 0)
        return {};
    XImage *xi =
        XGetImage(x, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (xi == nullptr)
        return {};
    QImage img(a.width, a.height, QImage::Format_RGB32);
    for (int y = 0; y < a.height; ++y)
        for (int i = 0; i < a.width; ++i)
            img.setPixel(i, y, static_cast<QRgb>(XGetPixel(xi, i, y) & 0xffffff));
    XDestroyImage(xi);
    return img;
}

// Where `window` (of size `img`, its pixels at the sample points `at`) lies
// on `screen`: the offset at which every sample matches within 2 per
// channel, found by trying every place; nothing when there is none.
std::optional<QPoint> Locate(const QImage &screen, const QImage &img, const std::vector<QPoint> &at)
{
    const auto same = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    for (int oy = -img.height(); oy < screen.height(); ++oy)
        for (int ox = -img.width(); ox < screen.width(); ++ox) {
            bool all = !at.empty();
            for (const QPoint &p : at) {
                const int sx = ox + p.x(), sy = oy + p.y();
                if (sx < 0 || sy < 0 || sx >= screen.width() || sy >= screen.height() ||
                    !same(screen.pixel(sx, sy), img.pixel(p))) {
                    all = false;
                    break;
                }
            }
            if (all)
                return QPoint(ox, oy);
        }
    return std::nullopt;
}

// The parent of `w` (a window manager's frame around a top-level window).
Window ParentOf(Display *x, Window w)
{
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(x, w, &root, &parent, &kids, &n);
    if (kids != nullptr)
        XFree(kids);
    return parent;
}

// Where client window `client` and its frame lie on the compositor's
// `screen`. weston keeps its X frames at the X root's origin and places them
// on the screen itself, so the frame's own pixels (its title bar and the
// client area) are looked for on the screen.
struct OnScreen {
    Placed frame, client;
};
std::optional<OnScreen> FindOnScreen(Display *x, Window client, const QImage &screen)
{
    const Window frame = ParentOf(x, client);
    const Placed f = WhereIs(x, frame), c = WhereIs(x, client);
    const QImage img = XImageOf(x, frame);
    if (img.isNull())
        return std::nullopt;
    // Samples over the client area and the title bar above it (the frame's
    // shadow around them is blended with what lies beneath).
    const int cx = c.x - f.x, cy = c.y - f.y;
    std::vector<QPoint> at;
    for (int i = 0; i < 24; ++i)
        at.emplace_back(cx + 3 + i * (c.w - 6) / 23, cy / 2 + 8);
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 24; ++i)
            at.emplace_back(cx + i * (c.w - 1) / 23, cy + j * (c.h - 1) / 23);
    const std::optional<QPoint> o = Locate(screen, img, at);
    if (!o)
        return std::nullopt;
    return OnScreen{{o->x(), o->y(), f.w, f.h}, {o->x() + cx, o->y() + cy, c.w, c.h}};
}

// Pixels of a spectrum display's drawing inside `r` of `img`: its black
// ground, the grid's dark grey lines and the flat yellow curve.
struct DisplayPixels {
    int black = 0, grid = 0, curve = 0;
    bool Drawn() const { return black > 60000 && grid > 1500 && curve > 100; }
};

DisplayPixels CountDisplayPixels(const QImage &img, int x0, int y0, int w, int h)
{
    DisplayPixels n;
    for (int y = std::max(0, y0); y < std::min(img.height(), y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width(), x0 + w); ++x) {
            const QRgb p = img.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (r == 0 && g == 0 && b == 0)
                ++n.black;
            else if (r >= 20 && r < 60 && std::abs(r - g) < 6 && std::abs(r - b) < 6)
                ++n.grid;
            else if (r > 120 && g > 120 && b < 60)
                ++n.curve;
        }
    return n;
}

// The buttons in the right end of a title bar: runs of columns that hold a
// pixel of a button's black glyph (the boxes around them are grey), with
// gaps of 3 or more columns between buttons.
int TitleBarButtons(const QImage &img, const Placed &frame, const Placed &client)
{
    const int top = frame.y, bottom = client.y; // the title bar lies above the client window
    const int right = client.x + client.w, left = right - 160;
    int buttons = 0, gap = 3;
    for (int x = left; x < right; ++x) {
        bool dark = false;
        for (int y = top; y < bottom && !dark; ++y)
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 40)
                dark = true;
        if (dark && gap >= 3)
            ++buttons;
        gap = dark ? 0 : gap + 1;
    }
    return buttons;
}

} // namespace

// What one run of the program through XWayland showed.
struct XRun {
    bool shown = false;
    Placed client;             // the program's window on the screen
    XSizeHints hints{};        // what it asked of the window manager
    DisplayPixels left, right; // Input 1's and Input 2's half of the window
    bool found = false;        // the window was found on the compositor's screen
    int buttons = -1;          // in its title bar
    int exitCode = -1;         // after it was asked to close
    QImage shot;
};

// Runs the program in `session` with `settings` as its settings file, waits
// for its window on XWayland's display, reads what it asked for and, when
// `look`, what the compositor shows of it; closes it and waits for the end.
XRun RunThroughXWayland(const PrivateWeston &session, Display *x, const std::string &settings, bool look)
{
    XRun run;
    TempDir config;
    fs::create_directories(config.path() / "Orvelle/Hushgauge");
    std::ofstream(config.path() / "Orvelle/Hushgauge/hushgauge.ini") << settings;
    hg::test::EnvChanges env = session.Env();
    env["XDG_CONFIG_HOME"] = config.path().string();
    // No sound server: the window lists no devices.
    env["PULSE_SERVER"] = "unix:" + (config.path() / "no-server").string();
    hg::test::AddQtChildSanitizerOptions(env);
    const pid_t pid = hg::test::StartProcess(kProgram, {kProgram}, env);
    Window window = 0;
    run.shown =
        pid > 0 && WaitFor([&] { return (window = FindWindow(x, DefaultRootWindow(x), "Hushgauge")) != 0; }, 60000);
    if (!run.shown) {
        hg::test::WaitProcess(pid, 0);
        return run;
    }
    run.client = WhereIs(x, window);
    long supplied = 0;
    XGetWMNormalHints(x, window, &run.hints, &supplied);
    if (look) {
        WaitFor(
            [&] {
                run.shot = session.Screenshot();
                const std::optional<OnScreen> on = FindOnScreen(x, window, run.shot);
                if (!on)
                    return false;
                run.found = true;
                const Placed &c = on->client;
                run.left = CountDisplayPixels(run.shot, c.x, c.y, c.w / 2, c.h);
                run.right = CountDisplayPixels(run.shot, c.x + c.w / 2, c.y, c.w - c.w / 2, c.h);
                run.buttons = TitleBarButtons(run.shot, on->frame, c);
                return run.left.Drawn() && run.right.Drawn();
            },
            20000);
    }
    RequestClose(x, window);
    run.exitCode = hg::test::WaitProcess(pid, 60000);
    return run;
}

TEST(Wayland, ProgramRunsThroughXWaylandFittedCentredFixedAndDrawing)
{
    PrivateWeston session;
    ASSERT_FALSE(session.xDisplay().empty()) << "weston with XWayland did not start; its log:\n" << session.log();
    Display *x = XOpenDisplay(session.xDisplay().c_str());
    ASSERT_NE(x, nullptr) << "XWayland's display " << session.xDisplay() << " does not answer";
    XSetErrorHandler(IgnoreXError);

    // An X window for comparison that asks for every decoration, the
    // maximise button among them (Motif hints, as toolkits set them): its
    // title bar shows more than the close button.
    int reference = 0;
    {
        const Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 500, 300, 0, 0, 0xffffff);
        XStoreName(x, w, "Reference");
        const long decorations[5] = {2 /* decorations given */, 0, 0x7e /* all but "all" */, 0, 0};
        const Atom motif = XInternAtom(x, "_MOTIF_WM_HINTS", False);
        XChangeProperty(x, w, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(decorations),
                        5);
        XMapWindow(x, w);
        XFlush(x);
        Window shown = 0;
        ASSERT_TRUE(WaitFor([&] { return (shown = FindWindow(x, DefaultRootWindow(x), "Reference")) != 0; }, 20000));
        QImage shot;
        WaitFor(
            [&] {
                shot = session.Screenshot();
                const std::optional<OnScreen> on = FindOnScreen(x, shown, shot);
                reference = on ? TitleBarButtons(shot, on->frame, on->client) : -1;
                return reference >= 2;
            },
            20000);
        if (const char *keep = std::getenv("HG_WAYLAND_SCREENSHOT"))
            shot.save(QString::fromLocal8Bit(keep) + QStringLiteral(".reference.png"));
        XDestroyWindow(x, w);
        XFlush(x);
        EXPECT_GE(reference, 2) << "a window that may be maximised shows close and maximise";
    }

    // At design size the window fits on the screen with its frame, so that
    // weston, which places every new window itself (a desktop that honours a
    // program's position puts it where it asks), shows all of it. This run
    // comes first: weston keeps showing a closed window for a while, beneath
    // the newer ones.
    const XRun design = RunThroughXWayland(session, x, "[Display]\nScaling=96\n", true);
    ASSERT_TRUE(design.shown) << "no main window on XWayland's display: the program did not run as an X client";
    EXPECT_EQ(design.client.w, 1258);
    const XSizeHints &h = design.hints;
    EXPECT_TRUE((h.flags & PMinSize) && (h.flags & PMaxSize)) << "a fixed size";
    EXPECT_EQ(h.min_width, h.max_width);
    EXPECT_EQ(h.min_height, h.max_height);
    EXPECT_EQ(h.max_width, design.client.w);
    EXPECT_EQ(h.max_height, design.client.h);
    EXPECT_TRUE(h.flags & (USPosition | PPosition)) << "a position is asked for";
    EXPECT_EQ(h.x, (kScreenW - design.client.w) / 2) << "centred on the screen";
    EXPECT_EQ(h.y, (kScreenH - design.client.h) / 2);
    EXPECT_TRUE(design.found) << "the window's pixels are not on the compositor's screen";
    EXPECT_TRUE(design.left.Drawn()) << "Input 1's display: black " << design.left.black << ", grid "
                                     << design.left.grid << ", curve " << design.left.curve;
    EXPECT_TRUE(design.right.Drawn()) << "Input 2's display: black " << design.right.black << ", grid "
                                      << design.right.grid << ", curve " << design.right.curve;
    EXPECT_EQ(design.buttons, 1) << "the title bar offers close alone, no maximise (the comparison window shows "
                                 << reference << ")";
    EXPECT_EQ(design.exitCode, 0) << "closing the window ends the program cleanly";
    if (const char *keep = std::getenv("HG_WAYLAND_SCREENSHOT"))
        design.shot.save(QString::fromLocal8Bit(keep));

    // 200 % asked for on 1920 x 1080: the window is fitted to the width,
    // 1920 / 1258 x 96 = 146.5 PPI, and asks to be centred.
    const XRun fitted = RunThroughXWayland(session, x, "[Display]\nScaling=192\n", false);
    ASSERT_TRUE(fitted.shown);
    EXPECT_EQ(fitted.client.w, hg::MulDiv(1258, 146, 96)) << "fitted to the monitor's width";
    EXPECT_EQ(fitted.hints.x, (kScreenW - fitted.client.w) / 2);
    EXPECT_EQ(fitted.exitCode, 0);

    XCloseDisplay(x);
}

// A pixel of the window's light grey button face.
bool IsButtonFace(QRgb p)
{
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) >= 225 && qRed(p) < 250;
}

// Pixels of the window's button face on the screen.
int ButtonFacePixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += IsButtonFace(img.pixel(x, y)) ? 1 : 0;
    return n;
}

// Where the window's button face lies on the screen: the columns and rows
// that hold at least 100 of its pixels, from the first to the last.
QRect ButtonFaceBounds(const QImage &img)
{
    std::vector<int> columns(static_cast<std::size_t>(img.width())), rows(static_cast<std::size_t>(img.height()));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (IsButtonFace(img.pixel(x, y))) {
                ++columns[static_cast<std::size_t>(x)];
                ++rows[static_cast<std::size_t>(y)];
            }
    const auto span = [](const std::vector<int> &n) {
        int first = -1, last = -1;
        for (int i = 0; i < static_cast<int>(n.size()); ++i)
            if (n[static_cast<std::size_t>(i)] >= 100) {
                if (first < 0)
                    first = i;
                last = i;
            }
        return std::pair{first, last};
    };
    const auto [x0, x1] = span(columns);
    const auto [y0, y1] = span(rows);
    return x0 < 0 || y0 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

TEST(Wayland, UsersChoiceOfTheNativePlatformWins)
{
    PrivateWeston session;
    ASSERT_FALSE(session.xDisplay().empty()) << "weston with XWayland did not start; its log:\n" << session.log();
    Display *x = XOpenDisplay(session.xDisplay().c_str());
    ASSERT_NE(x, nullptr);
    XSetErrorHandler(IgnoreXError);
    TempDir config;
    const int before = ButtonFacePixels(session.Screenshot());

    for (const bool byEnvironment : {true, false}) {
        SCOPED_TRACE(byEnvironment ? "QT_QPA_PLATFORM=wayland" : "-platform wayland");
        hg::test::EnvChanges env = session.Env();
        env["XDG_CONFIG_HOME"] = config.path().string();
        env["PULSE_SERVER"] = "unix:" + (config.path() / "no-server").string();
        if (byEnvironment)
            env["QT_QPA_PLATFORM"] = "wayland";
        hg::test::AddQtChildSanitizerOptions(env);
        std::vector<std::string> args{kProgram};
        if (!byEnvironment)
            args.insert(args.end(), {"-platform", "wayland"});
        const pid_t pid = hg::test::StartProcess(kProgram, args, env);
        ASSERT_GT(pid, 0);
        // The window (1258 x 426, half of it the light button face) appears on
        // the screen, and not as an X window.
        int face = 0;
        const bool shown = WaitFor(
            [&] {
                face = ButtonFacePixels(session.Screenshot());
                return face - before > 1258 * 120;
            },
            60000);
        EXPECT_TRUE(shown) << "no window on the screen: " << face << " pixels of button face, " << before << " before";
        EXPECT_EQ(FindWindow(x, DefaultRootWindow(x), "Hushgauge"), 0u) << "it is a native Wayland client";
        // Both displays draw: each half of the window (where its button
        // face lies) holds one display's black ground, grid and flat curve.
        DisplayPixels left, right;
        QImage shot;
        const bool drawn =
            shown && WaitFor(
                         [&] {
                             shot = session.Screenshot();
                             const QRect w = ButtonFaceBounds(shot);
                             const int half = w.width() / 2;
                             left = CountDisplayPixels(shot, w.x(), w.y(), half, w.height());
                             right = CountDisplayPixels(shot, w.x() + half, w.y(), w.width() - half, w.height());
                             return left.Drawn() && right.Drawn();
                         },
                         20000);
        EXPECT_TRUE(drawn) << "Input 1's display: black " << left.black << ", grid " << left.grid << ", curve "
                           << left.curve << "; Input 2's: black " << right.black << ", grid " << right.grid
                           << ", curve " << right.curve;
        if (const char *keep = std::getenv("HG_WAYLAND_SCREENSHOT"); keep != nullptr && byEnvironment)
            shot.save(QString::fromLocal8Bit(keep) + QStringLiteral(".native.png"));
        // No input reaches a headless compositor's windows to close it.
        ::kill(pid, SIGTERM);
        hg::test::WaitProcess(pid, 60000);
        // Gone from the screen before the next run.
        EXPECT_TRUE(WaitFor([&] { return ButtonFacePixels(session.Screenshot()) - before < 1258 * 100; }, 30000));
    }
    XCloseDisplay(x);
}
