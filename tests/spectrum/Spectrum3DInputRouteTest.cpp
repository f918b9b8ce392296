// Tests of the spectrum display's input routing without any widget: the
// forwarding table, the dispatcher (Senders, arguments, by-reference values,
// a throwing handler, no handler) and the virtual-key table.
#include "DisplayTestSupport.h"
#include "Spectrum3DInput.h"

#include <QObject>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace hg {
namespace {

using R = TInputReceiver;
using M = TInputMessage;
using E = TInputEvent;
using S = TInputSender;

// Turns a receiver into a label for SCOPED_TRACE only; the switch has no default, so a value
// outside the three enumerators falls through to "?" instead of returning nothing.
const char *Name(R r)
{
    switch (r) {
    case R::InnerPanel:
        return "inner panel";
    case R::Picture:
        return "picture";
    case R::Display:
        return "display";
    }
    return "?";
}

// Same labelling for the thirteen messages. Together with Name(R) it makes each failure report
// name the exact pair being checked.
const char *Name(M m)
{
    switch (m) {
    case M::MouseMove:
        return "MouseMove";
    case M::LButtonDown:
        return "LButtonDown";
    case M::LButtonUp:
        return "LButtonUp";
    case M::LButtonDblClk:
        return "LButtonDblClk";
    case M::RButtonDown:
        return "RButtonDown";
    case M::RButtonUp:
        return "RButtonUp";
    case M::RButtonDblClk:
        return "RButtonDblClk";
    case M::MButtonDown:
        return "MButtonDown";
    case M::MButtonUp:
        return "MButtonUp";
    case M::MButtonDblClk:
        return "MButtonDblClk";
    case M::MouseWheel:
        return "MouseWheel";
    case M::KeyDown:
        return "KeyDown";
    case M::KeyUp:
        return "KeyUp";
    }
    return "?";
}

// The two lists form the full cross product walked below, 3 receivers × 13 messages = 39 pairs. A
// message added to the enum but left out here would go untested by both loops.
constexpr R kReceivers[] = {R::InnerPanel, R::Picture, R::Display};
constexpr M kMessages[] = {M::MouseMove,  M::LButtonDown,   M::LButtonUp,   M::LButtonDblClk, M::RButtonDown,
                           M::RButtonUp,  M::RButtonDblClk, M::MButtonDown, M::MButtonUp,     M::MButtonDblClk,
                           M::MouseWheel, M::KeyDown,       M::KeyUp};

// Every forwarded (receiver, message) pair; every other pair raises nothing.
TEST(Spectrum3DInputRoute, TableHasExactlyTheForwardedRows)
{
    // The 18 forwarded rows. On the inner panel, moves, downs and the wheel come from the
    // display's parent, while ups and double clicks come from the display. On the picture,
    // left-button events come from the display and right or middle ones from the inner panel.
    // Middle-up and right or middle double clicks have no row.
    const std::map<std::pair<R, M>, TInputRoute> expected = {
        {{R::InnerPanel, M::MouseMove}, {E::MouseMove, S::DisplayParent, mbLeft}},
        {{R::InnerPanel, M::LButtonDown}, {E::MouseDown, S::DisplayParent, mbLeft}},
        {{R::InnerPanel, M::LButtonUp}, {E::MouseUp, S::Display, mbLeft}},
        {{R::InnerPanel, M::LButtonDblClk}, {E::DblClick, S::Display, mbLeft}},
        {{R::InnerPanel, M::RButtonDown}, {E::MouseDown, S::DisplayParent, mbRight}},
        {{R::InnerPanel, M::RButtonUp}, {E::MouseUp, S::Display, mbRight}},
        {{R::InnerPanel, M::MButtonDown}, {E::MouseDown, S::DisplayParent, mbMiddle}},
        {{R::InnerPanel, M::MouseWheel}, {E::MouseWheel, S::DisplayParent, mbLeft}},
        {{R::Picture, M::KeyDown}, {E::KeyDown, S::InnerPanel, mbLeft}},
        {{R::Picture, M::MouseMove}, {E::MouseMove, S::Display, mbLeft}},
        {{R::Picture, M::LButtonDown}, {E::MouseDown, S::Display, mbLeft}},
        {{R::Picture, M::LButtonUp}, {E::MouseUp, S::Display, mbLeft}},
        {{R::Picture, M::LButtonDblClk}, {E::DblClick, S::Display, mbLeft}},
        {{R::Picture, M::RButtonDown}, {E::MouseDown, S::InnerPanel, mbRight}},
        {{R::Picture, M::RButtonUp}, {E::MouseUp, S::InnerPanel, mbRight}},
        {{R::Picture, M::MButtonDown}, {E::MouseDown, S::InnerPanel, mbMiddle}},
        {{R::Picture, M::MouseWheel}, {E::MouseWheel, S::InnerPanel, mbLeft}},
        {{R::Display, M::MouseWheel}, {E::MouseWheel, S::Display, mbLeft}},
    };
    // Each of the 39 pairs is looked up. A pair missing from the map must come back with event
    // None, and its sender and button are not compared.
    for (R r : kReceivers) {
        for (M m : kMessages) {
            SCOPED_TRACE(std::string(Name(r)) + " " + Name(m));
            const TInputRoute got = Spectrum3DInputRoute(r, m);
            const auto it = expected.find({r, m});
            if (it == expected.end()) {
                EXPECT_EQ(got.event, E::None);
                continue;
            }
            EXPECT_EQ(got.event, it->second.event);
            EXPECT_EQ(got.sender, it->second.sender);
            // The button is compared only for down and up. For the other events the mbLeft given
            // in the map is never checked.
            if (got.event == E::MouseDown || got.event == E::MouseUp) {
                EXPECT_EQ(got.button, it->second.button);
            }
        }
    }
}

// What the handlers saw.
using TCall = hg::test::TInputCall;

// Three bare QObjects stand in for the controls, so no widget or QApplication is needed.
// TInputControls takes them in the order parent, display, inner, as the orphan case at the end
// relies on.
struct TDispatchFixture : ::testing::Test {
    QObject parent, display, inner;
    TInputControls controls{&parent, &display, &inner};
    TSpectrum3DInputEvents events;
    std::vector<TCall> calls;

    // Records every event; the wheel and key handlers also change their
    // by-reference values, which the dispatcher must hand back.
    void AssignAll()
    {
        hg::test::RecordInputEvents(events, calls);
        // The recording handler is captured by value before it is replaced, so the wrapper records
        // first and then doubles the delta. A test can then tell whether the dispatcher hands the
        // changed value back, for example -120 recorded and -240 returned.
        events.FOnMouseWheel = [record = events.FOnMouseWheel](QObject *s, int16_t &d) {
            record(s, d);
            d = static_cast<int16_t>(d * 2);
        };
        // The key handler likewise records the incoming code and then overwrites it with 0x41, so
        // the caller can see the write-back.
        events.FOnKeyDown = [record = events.FOnKeyDown](QObject *s, uint16_t &c) {
            record(s, c);
            c = 0x41;
        };
    }
};

// One forwarded pair per sender and event kind. Each must raise exactly one call carrying the
// QObject that the table's sender names.
TEST_F(TDispatchFixture, RaisesWithTheSenderObjectAndSignWidenedPositions)
{
    AssignAll();
    struct Case {
        R r;
        M m;
        const char *event;
        QObject *sender;
        int button;
    };
    const Case cases[] = {
        {R::InnerPanel, M::MouseMove, "MouseMove", &parent, -1},
        {R::InnerPanel, M::LButtonDown, "MouseDown", &parent, mbLeft},
        {R::InnerPanel, M::RButtonUp, "MouseUp", &display, mbRight},
        {R::InnerPanel, M::MButtonDown, "MouseDown", &parent, mbMiddle},
        {R::InnerPanel, M::LButtonDblClk, "DblClick", &display, -1},
        {R::Picture, M::MouseMove, "MouseMove", &display, -1},
        {R::Picture, M::RButtonDown, "MouseDown", &inner, mbRight},
        {R::Picture, M::LButtonUp, "MouseUp", &display, mbLeft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(Name(c.r)) + " " + Name(c.m));
        calls.clear();
        TInputMessageArgs args;
        // 0x8000 in an int16_t is -32768. Widening must keep the sign, so the handler has to see
        // -32768 and not 32768. Y = -1 checks the same for the all-ones pattern.
        args.X = static_cast<int16_t>(0x8000); // top bit set: -32768
        args.Y = -1;
        // A forwarded pair with a handler assigned reports DefaultFollows, meaning the ordinary
        // handling still runs after the event is raised.
        EXPECT_EQ(DispatchSpectrum3DInput(c.r, c.m, controls, &events, args), TInputOutcome::DefaultFollows);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].event, c.event);
        EXPECT_EQ(calls[0].sender, c.sender);
        EXPECT_EQ(calls[0].button, c.button);
        EXPECT_EQ(calls[0].x, -32768);
        EXPECT_EQ(calls[0].y, -1);
    }
}

// The same args object is dispatched twice, so changes chain: -120 is recorded and doubled to
// -240, which the display's dispatch then records and doubles to -480. The recorded values are
// therefore the ones before each doubling.
TEST_F(TDispatchFixture, WheelDeltaAndKeyCodeComeBackAsTheHandlerLeftThem)
{
    AssignAll();
    TInputMessageArgs wheel;
    wheel.WheelDelta = -120;
    EXPECT_EQ(DispatchSpectrum3DInput(R::InnerPanel, M::MouseWheel, controls, &events, wheel),
              TInputOutcome::DefaultFollows);
    EXPECT_EQ(wheel.WheelDelta, -240);
    EXPECT_EQ(DispatchSpectrum3DInput(R::Display, M::MouseWheel, controls, &events, wheel),
              TInputOutcome::DefaultFollows);
    EXPECT_EQ(wheel.WheelDelta, -480);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].sender, &parent);
    EXPECT_EQ(calls[0].value, -120);
    EXPECT_EQ(calls[1].sender, &display);
    EXPECT_EQ(calls[1].value, -240);

    // The key handler records 0x70 and leaves 0x41. The sender is the inner panel because the
    // picture's key row names it.
    TInputMessageArgs key;
    key.CharCode = 0x70;
    EXPECT_EQ(DispatchSpectrum3DInput(R::Picture, M::KeyDown, controls, &events, key), TInputOutcome::DefaultFollows);
    EXPECT_EQ(key.CharCode, 0x41);
    EXPECT_EQ(calls.back().sender, &inner);
    EXPECT_EQ(calls.back().value, 0x70);
}

// Pairs absent from the table return NotForwarded and must run no handler, even though every
// handler is assigned.
TEST_F(TDispatchFixture, NotForwardedMessagesRaiseNothing)
{
    AssignAll();
    const std::pair<R, M> cases[] = {
        {R::InnerPanel, M::MButtonUp},  {R::Picture, M::MButtonUp},  {R::InnerPanel, M::RButtonDblClk},
        {R::Picture, M::MButtonDblClk}, {R::InnerPanel, M::KeyDown}, {R::Picture, M::KeyUp},
        {R::Display, M::LButtonDown},   {R::Display, M::MouseMove},  {R::Display, M::KeyDown},
    };
    for (auto [r, m] : cases) {
        SCOPED_TRACE(std::string(Name(r)) + " " + Name(m));
        TInputMessageArgs args;
        EXPECT_EQ(DispatchSpectrum3DInput(r, m, controls, &events, args), TInputOutcome::NotForwarded);
    }
    EXPECT_TRUE(calls.empty());
}

// With no handler assigned, forwarded pairs still report DefaultFollows and the rest report
// NotForwarded. WheelDelta and CharCode stay at 120 and 0x20 because nothing writes them.
TEST_F(TDispatchFixture, UnassignedEventsGoStraightToTheDefaultHandling)
{
    for (R r : kReceivers) {
        for (M m : kMessages) {
            TInputMessageArgs args;
            args.WheelDelta = 120;
            args.CharCode = 0x20;
            const TInputOutcome got = DispatchSpectrum3DInput(r, m, controls, &events, args);
            EXPECT_EQ(got, Spectrum3DInputRoute(r, m).event == E::None ? TInputOutcome::NotForwarded
                                                                       : TInputOutcome::DefaultFollows)
                << Name(r) << " " << Name(m);
            EXPECT_EQ(args.WheelDelta, 120);
            EXPECT_EQ(args.CharCode, 0x20);
        }
    }
}

// The counter makes only the first call throw. The first dispatch therefore returns DefaultSkipped
// and the identical second one returns DefaultFollows, so a failure affects one message only.
TEST_F(TDispatchFixture, ThrowingHandlerSkipsTheDefaultHandlingOfThatMessageOnly)
{
    AssignAll();
    int thrown = 0;
    auto failOnce = [&thrown]() {
        if (thrown++ == 0)
            throw std::runtime_error("host failed");
    };
    events.FOnMouseWheel = [&](QObject *, int16_t &) { failOnce(); };
    TInputMessageArgs args;
    args.WheelDelta = 120;
    EXPECT_EQ(DispatchSpectrum3DInput(R::InnerPanel, M::MouseWheel, controls, &events, args),
              TInputOutcome::DefaultSkipped);
    EXPECT_EQ(DispatchSpectrum3DInput(R::InnerPanel, M::MouseWheel, controls, &events, args),
              TInputOutcome::DefaultFollows);

    // Anything thrown counts, not only exceptions derived from std::exception.
    events.FOnMouseDown = [](QObject *, TMouseButton, int32_t, int32_t) { throw 42; };
    // throw 42 is not a std::exception, yet the dispatcher still catches it and skips the default
    // handling.
    EXPECT_EQ(DispatchSpectrum3DInput(R::Picture, M::LButtonDown, controls, &events, args),
              TInputOutcome::DefaultSkipped);
    // std::bad_alloc from the key handler is treated the same way, and the KeyDown row exists only
    // for the picture.
    events.FOnKeyDown = [](QObject *, uint16_t &) { throw std::bad_alloc(); };
    EXPECT_EQ(DispatchSpectrum3DInput(R::Picture, M::KeyDown, controls, &events, args), TInputOutcome::DefaultSkipped);
    // The other events are untouched by those failures.
    calls.clear();
    // LButtonUp still has the recording handler from AssignAll, so exactly one call shows the
    // earlier throws left it working.
    EXPECT_EQ(DispatchSpectrum3DInput(R::Picture, M::LButtonUp, controls, &events, args),
              TInputOutcome::DefaultFollows);
    EXPECT_EQ(calls.size(), 1u);
}

// With no controls at all, or with no events object, a forwarded message is dropped as
// DefaultSkipped and no handler runs.
TEST_F(TDispatchFixture, MissingDisplayDropsTheMessageWithoutRaising)
{
    AssignAll();
    TInputMessageArgs args;
    const TInputControls none{};
    EXPECT_EQ(DispatchSpectrum3DInput(R::InnerPanel, M::LButtonDown, none, &events, args),
              TInputOutcome::DefaultSkipped);
    EXPECT_EQ(DispatchSpectrum3DInput(R::Picture, M::MouseWheel, controls, nullptr, args),
              TInputOutcome::DefaultSkipped);
    EXPECT_TRUE(calls.empty());
    // A display without a parent still forwards, with no parent as Sender.
    const TInputControls orphan{nullptr, &display, &inner};
    // Only the parent is missing here. Rows whose sender is the display's parent are still raised,
    // with nullptr as the sender.
    EXPECT_EQ(DispatchSpectrum3DInput(R::InnerPanel, M::LButtonDown, orphan, &events, args),
              TInputOutcome::DefaultFollows);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sender, nullptr);
}

// Maps a Qt key plus a keypad flag to a Windows virtual-key code, with 0 meaning no code.
TEST(Spectrum3DInputKeys, QtKeysGiveWindowsVirtualKeyCodes)
{
    struct Case {
        int key;
        bool keypad;
        uint16_t vk;
    };
    // The keypad flag splits digits (Key_0 gives 0x30, or 0x60 on the keypad) and operators
    // (keypad Plus gives 0x6B, main Plus gives 0xBB). Shifted symbols take their unshifted key's
    // code, so Exclam gives 0x31 like Key_1 and ParenRight gives 0x30 like Key_0. Backtab shares
    // Tab's code and Enter shares Return's.
    const Case cases[] = {
        {Qt::Key_A, false, 0x41},
        {Qt::Key_Z, false, 0x5A},
        {Qt::Key_M, true, 0x4D},
        {Qt::Key_0, false, 0x30},
        {Qt::Key_9, false, 0x39},
        {Qt::Key_0, true, 0x60},
        {Qt::Key_7, true, 0x67},
        {Qt::Key_F1, false, 0x70},
        {Qt::Key_F12, false, 0x7B},
        {Qt::Key_F24, false, 0x87},
        {Qt::Key_Left, false, 0x25},
        {Qt::Key_Up, false, 0x26},
        {Qt::Key_Right, false, 0x27},
        {Qt::Key_Down, true, 0x28},
        {Qt::Key_Home, false, 0x24},
        {Qt::Key_End, true, 0x23},
        {Qt::Key_PageUp, false, 0x21},
        {Qt::Key_PageDown, false, 0x22},
        {Qt::Key_Insert, false, 0x2D},
        {Qt::Key_Delete, false, 0x2E},
        {Qt::Key_Backspace, false, 0x08},
        {Qt::Key_Tab, false, 0x09},
        {Qt::Key_Backtab, false, 0x09},
        {Qt::Key_Return, false, 0x0D},
        {Qt::Key_Enter, true, 0x0D},
        {Qt::Key_Escape, false, 0x1B},
        {Qt::Key_Space, false, 0x20},
        {Qt::Key_Shift, false, 0x10},
        {Qt::Key_Control, false, 0x11},
        {Qt::Key_Alt, false, 0x12},
        {Qt::Key_Asterisk, true, 0x6A},
        {Qt::Key_Plus, true, 0x6B},
        {Qt::Key_Minus, true, 0x6D},
        {Qt::Key_Period, true, 0x6E},
        {Qt::Key_Comma, true, 0x6E},
        {Qt::Key_Slash, true, 0x6F},
        {Qt::Key_Plus, false, 0xBB},
        {Qt::Key_Equal, false, 0xBB},
        {Qt::Key_Minus, false, 0xBD},
        {Qt::Key_Underscore, false, 0xBD},
        {Qt::Key_Period, false, 0xBE},
        {Qt::Key_Comma, false, 0xBC},
        {Qt::Key_Slash, false, 0xBF},
        {Qt::Key_Question, false, 0xBF},
        {Qt::Key_Semicolon, false, 0xBA},
        {Qt::Key_QuoteLeft, false, 0xC0},
        {Qt::Key_BracketLeft, false, 0xDB},
        {Qt::Key_Backslash, false, 0xDC},
        {Qt::Key_BracketRight, false, 0xDD},
        {Qt::Key_Apostrophe, false, 0xDE},
        {Qt::Key_Asterisk, false, 0x38},
        {Qt::Key_Exclam, false, 0x31},
        {Qt::Key_ParenRight, false, 0x30},
        // No Windows key to name.
        {Qt::Key_unknown, false, 0},
        {0, false, 0},
        {Qt::Key_Adiaeresis, false, 0},
        {Qt::Key_VolumeUp, false, 0},
        {Qt::Key_F25, false, 0},
    };
    // The failure message prints the Qt key in hex along with the keypad flag, so a failing row
    // can be found in the table.
    for (const Case &c : cases)
        EXPECT_EQ(WindowsVirtualKey(c.key, c.keypad), c.vk)
            << "Qt key 0x" << std::hex << c.key << (c.keypad ? " (keypad)" : "");
}

} // namespace
} // namespace hg
