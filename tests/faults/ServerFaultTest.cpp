// The sound server stopped while both inputs capture and both displays
// render, and started again: the window and the displays go on, and
// choosing the devices again captures again. Its own process, since the
// capture library lists the devices once per process.
#include "FaultRig.h"

#include "AutoSizeLabel.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace sig = hg::signals;
using namespace hg::fault;

namespace {

struct TServerStop {
    const char *name;
    bool (*stop)();
};

bool StopGracefully()
{
    const char *ctl = std::getenv("HG_PULSE_CTL");
    return ctl != nullptr && std::system((std::string("'") + ctl + "' stop >/dev/null 2>&1").c_str()) == 0;
}

// A server that has fallen behind (stopped, as a loaded machine stops it
// for a moment) and is killed then: its fifos still hold what the feeders
// wrote while it did not read.
bool KilledWhileBehind()
{
    std::ifstream f(sig::pulse_dir() + "/server.pid");
    long pid = 0;
    if (!(f >> pid) || pid <= 1 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        return false;
    ProcessFor(300);
    return sig::kill_server();
}

const TServerStop kStops[] = {
    {"Killed", &sig::kill_server},
    {"KilledWhileBehind", &KilledWhileBehind},
    {"StoppedByItsScript", &StopGracefully},
};

class ServerFault : public ::testing::TestWithParam<TServerStop> {};

TEST_P(ServerFault, WindowAndDisplaysGoOnAndCaptureAgainOnceTheServerIsBack)
{
    ASSERT_FALSE(sig::pulse_dir().empty()) << "run under scripts/with-servers";
    WarmUp();
    const TResources before = SampleResources();
    {
        TFedRig fed;
        TRig &rig = fed.rig;
        ASSERT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
        ASSERT_EQ(rig.WaitReadoutsRight(), "");

        ASSERT_TRUE(GetParam().stop());
        EXPECT_TRUE(ProcessUntil(
            [&] {
                return BASS_ChannelIsActive(rig.form->RecordingChannel1) == BASS_ACTIVE_STOPPED &&
                       BASS_ChannelIsActive(rig.form->RecordingChannel2) == BASS_ACTIVE_STOPPED;
            },
            5000));
        // The held values as the captures ended (until then a held average
        // may still rise in its last digit); from here on they stay.
        ProcessFor(100);
        const QString held1 = rig.form->LabelPeak1->text();
        const QString held2 = rig.form->LabelPeak2->text();
        // Both displays draw on, with a flat curve for a lost channel; the
        // window ticks on and keeps the held values.
        EXPECT_EQ(rig.WaitDisplaysAdvance(), "");
        EXPECT_TRUE(ProcessUntil(
            [&] { return rig.curve1->peakHeight.load() == 0.0f && rig.curve2->peakHeight.load() == 0.0f; }, 3000))
            << rig.curve1->peakHeight.load() << " " << rig.curve2->peakHeight.load();
        EXPECT_TRUE(rig.WindowTicks());
        EXPECT_EQ(rig.form->LabelPeak1->text(), held1);
        EXPECT_EQ(rig.form->LabelPeak2->text(), held2);
        EXPECT_TRUE(rig.displayBoxes.empty());
        // The window tells of each lost capture once, in its own error box.
        EXPECT_TRUE(ProcessUntil([&] { return rig.errors.size() >= 2; }, 3000));
        ProcessFor(300);
        QStringList lostBoxes = rig.errors;
        lostBoxes.sort();
        EXPECT_EQ(lostBoxes,
                  QStringList({QStringLiteral("Error while capturing from input device: Hushgauge Test Input 1\r\n"
                                              "BASS error code: 11"),
                               QStringLiteral("Error while capturing from input device: Hushgauge Test Input 2\r\n"
                                              "BASS error code: 11")}))
            << rig.errors.join('\n').toStdString();
        const qsizetype boxesBefore = rig.errors.size();

        ASSERT_TRUE(sig::start_server());
        rig.Choose(1, kIn1);
        rig.Choose(2, kIn2);
        EXPECT_EQ(rig.errors.size(), boxesBefore) << rig.errors.join('\n').toStdString();
        EXPECT_EQ(BASS_ChannelIsActive(rig.form->RecordingChannel1), BASS_ACTIVE_PLAYING);
        EXPECT_EQ(BASS_ChannelIsActive(rig.form->RecordingChannel2), BASS_ACTIVE_PLAYING);
        EXPECT_EQ(rig.WaitReadoutsRight(), "") << "after the server came back";
        EXPECT_TRUE(rig.displayBoxes.empty());
    }
    EXPECT_EQ(WaitForResources(before), "") << "after the window and displays are gone";
}

INSTANTIATE_TEST_SUITE_P(Stops, ServerFault, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<TServerStop> &i) { return std::string(i.param.name); });

} // namespace
