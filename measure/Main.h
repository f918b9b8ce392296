// The main window: two inputs side by side, each with its device list, Reset
// button, held peak/average readout and live spectrum display, and between
// them the instruction, the "Better" arrows and the amplify slider. Lives on
// the window thread; only PeakLevel1/PeakLevel2 are also written by the
// capture library's thread, and the displays' Channel and GFXAmplitude
// (atomics of TSpectrum3D) are read by their render threads.
#pragma once

#include "audio/hushcapture.h"
#include "measure/core/InputCapture.h"

#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <functional>
#include <string>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class TAmplifySlider;
class TAutoSizeLabel;
class TClientArea;
class TFormCompare;
namespace hg {
class TSpectrum3D;
}

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget *parent = nullptr);
    // Runs FormDestroy (the audio library goes), then Qt destroys the
    // controls; each display stops and waits for its render thread then.
    ~TFormMain() override;

    // Controls, named as in the window's design (also their object names).
    TClientArea *ClientArea = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *ComboBoxAudioDevice1 = nullptr;
    QPushButton *ButtonReset1 = nullptr;
    TAutoSizeLabel *LabelPeak1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label4 = nullptr;
    QComboBox *ComboBoxAudioDevice2 = nullptr;
    QPushButton *ButtonReset2 = nullptr;
    TAutoSizeLabel *LabelPeak2 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *LabelLeftBetter = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *LabelRightBetter = nullptr;
    QLabel *Label3 = nullptr;
    TAmplifySlider *scGPSliderInputVolumeAmplify = nullptr;
    // The live spectrum of each input. Each builds its drawing device and
    // starts its render thread by itself once it has its size; the window
    // only writes their Channel and GFXAmplitude.
    hg::TSpectrum3D *Spectrum3D1 = nullptr;
    hg::TSpectrum3D *Spectrum3D2 = nullptr;
    QMenu *File1 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *Measure1 = nullptr;
    QAction *CompareInputs1 = nullptr;
    QMenu *Help1 = nullptr;
    QAction *Homepage1 = nullptr;
    QTimer *TimerRenderer = nullptr;

    // Each input's capture: its device, channel, watched capture and held
    // levels (see measure/core/InputCapture.h). The numbered names below
    // are views into them.
    hg::InputCapture Input1;
    hg::InputCapture Input2;
    // Held levels per input. The peaks are written by the capture thread
    // (peak-hold routine) and read and zeroed here, whole and relaxed; the
    // averages live on the window thread only.
    std::atomic<float> &PeakLevel1 = Input1.Peak;
    std::atomic<float> &PeakLevel2 = Input2.Peak;
    double &AverageLevel1 = Input1.Average;
    double &AverageLevel2 = Input2.Average;
    // Device number each input holds, the one its running (or lost) capture
    // was started on: kNoDevice before the first capture, and from the moment
    // a new choice has released the device until a capture has started on
    // the new one. And the channel started last (0: none, or the last start
    // failed).
    static constexpr int kNoDevice = hg::InputCapture::kNoDevice;
    int &LastRecordDevice1 = Input1.Device;
    int &LastRecordDevice2 = Input2.Device;
    HRECORD &RecordingChannel1 = Input1.Channel;
    HRECORD &RecordingChannel2 = Input2.Channel;
    // The capture each input runs whose loss has not been reported yet: set
    // when a capture starts, 0 once a choice releases it or the timer has
    // reported it lost (source removed, sound server gone).
    HRECORD &WatchedChannel1 = Input1.Watched;
    HRECORD &WatchedChannel2 = Input2.Watched;

    // Shows a device error; by default a modal "Error" box with the critical
    // icon and one Cancel button. Tests may replace it.
    std::function<void(const QString &text)> ShowError;

    // The compare window, made at its first opening (a child window of
    // this one, so it goes with it); null until then.
    QPointer<TFormCompare> FormCompare;

public Q_SLOTS:
    void ComboBoxAudioDevice1Select(int index);
    void ComboBoxAudioDevice2Select(int index);
    void ButtonReset1Click();
    void ButtonReset2Click();
    void TimerRendererTimer();
    void scGPSliderInputVolumeAmplifyChange(int value);
    void Exit1Click();
    void Homepage1Click();
    void CompareInputs1Click();

public:
    // Fills both device lists from the capture library; nothing selected.
    void ListAudioDevices();

private:
    void BuildControls();
    void FormCreate();
    void FormDestroy();
    // Condenses the font of each control whose designed text would not be
    // shown whole at the window's scale (see TextFit.h).
    void FitDesignedTexts();
    void PlaceOnScreen();
    // One input's device choice (list, picked entry and that input's state).
    void SelectDevice(QComboBox *box, int index, hg::InputCapture &input, hg::TSpectrum3D *display);
    // Asks for the error box of an input's capture that has stopped on its
    // own, once per capture; the box comes from the event loop.
    void ReportLostCapture(QComboBox *box, hg::InputCapture &input);
    hg::TSpectrum3D *MakeSpectrum3D(QGroupBox *parent, const char *name, const QFont &font);
    void ShowErrorBox(const QString &text);
    void SetReadout(TAutoSizeLabel *label, const std::string &text);
};
