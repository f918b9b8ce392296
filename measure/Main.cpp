// The main window (see Main.h): its controls, menu and timer, the audio
// library's set-up and shutdown, the device lists, the device choice with
// peak hold, Reset, the level readout and the hosting of the two spectrum
// displays. Window thread only; the capture library calls PeakHoldDSP on its
// own thread with &PeakLevel1 / &PeakLevel2 (the inputs' InputCapture).
#include "Main.h"

#include "AmplifySlider.h"
#include "AutoSizeLabel.h"
#include "ClientArea.h"
#include "CompareWindow.h"
#include "DeviceComboBox.h"
#include "DeviceErrors.h"
#include "ErrorBox.h"
#include "TextFit.h"
#include "WindowPlacement.h"
#include "app/Scaling.h"
#include "measure/core/DecimalSeparator.h"
#include "measure/core/Readout.h"
#include "spectrum/Spectrum3D.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QUrl>

namespace {

// Every font of the window is Tahoma at a pixel height. Where Tahoma is not
// installed, fontconfig gives a wider sans (DejaVu Sans here) that does not
// fit the window's design widths, so the substitute is condensed to about
// Tahoma's widths; Tahoma itself is used as it is. Once the window is
// scaled, each designed text is condensed further where it still does not
// fit its control (FitDesignedTexts).
QFont TahomaFont(int pixelSize, bool bold)
{
    static const bool haveTahoma =
        QFontInfo(QFont(QStringLiteral("Tahoma"))).family().compare(QStringLiteral("Tahoma"), Qt::CaseInsensitive) == 0;
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    if (!haveTahoma)
        f.setStretch(85);
    return f;
}

template <class W> W *Make(QWidget *parent, const QByteArray &name, QRect geometry, const QFont &font)
{
    W *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    w->setFont(font);
    return w;
}

QLabel *MakeLabel(QWidget *parent, const QByteArray &name, QRect geometry, const QString &text, const QFont &font)
{
    QLabel *l = Make<QLabel>(parent, name, geometry, font);
    l->setText(text);
    return l;
}

// Where an input's group box and its controls go: Input 1's readout is
// anchored at its right edge beside the Reset button at the left, Input 2's
// the other way round.
struct InputDesign {
    int number;
    int x;                 // of the group box
    const char *labelName; // of the "Audio input device:" label
    int resetX;
    int readoutX;
    TAutoSizeLabel::Anchor readoutAnchor;
};

struct InputFonts {
    QFont group, controls, readout;
};

// One input's group box with its device label and list, Reset button and
// readout, named "GroupBox<n>", "ComboBoxAudioDevice<n>", "ButtonReset<n>"
// and "LabelPeak<n>".
QGroupBox *MakeInputGroup(QWidget *parent, const InputDesign &d, const InputFonts &fonts, QLabel *&label,
                          QComboBox *&box, QPushButton *&reset, TAutoSizeLabel *&readout)
{
    const QByteArray n = QByteArray::number(d.number);
    auto *group = Make<QGroupBox>(parent, "GroupBox" + n, {d.x, 0, 546, 409}, fonts.group);
    group->setTitle(QStringLiteral(" Input %1: ").arg(d.number));
    label = MakeLabel(group, d.labelName, {16, 25, 92, 13}, QStringLiteral("Audio input device:"), fonts.controls);
    box = Make<TDeviceComboBox>(group, "ComboBoxAudioDevice" + n, {114, 21, 416, 21}, fonts.controls);
    reset = Make<QPushButton>(group, "ButtonReset" + n, {d.resetX, 65, 49, 25}, fonts.controls);
    reset->setText(QStringLiteral("Reset"));
    readout = new TAutoSizeLabel(d.readoutAnchor, group);
    readout->setObjectName(QString::fromLatin1("LabelPeak" + n));
    readout->setGeometry(d.readoutX, 65, 93, 23);
    readout->setFont(fonts.readout);
    readout->setText(QStringLiteral("0% / 0%"));
    return group;
}

} // namespace

TFormMain::TFormMain(QWidget *parent) : QMainWindow(parent)
{
    BuildControls();
    FormCreate();
    PlaceOnScreen();
}

TFormMain::~TFormMain()
{
    FormDestroy();
}

void TFormMain::BuildControls()
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Hushgauge"));
    // Title bar with system menu, minimise and close, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    const QFont bold11 = TahomaFont(11, true);
    const QFont regular11 = TahomaFont(11, false);
    const QFont bold19 = TahomaFont(19, true);
    const QFont bold27 = TahomaFont(27, true);
    setFont(bold11);

    ClientArea = new TClientArea(QSize(1258, 408), this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setFont(bold11);
    setCentralWidget(ClientArea);
    // The window is as large as its fixed client area and menu bar: the user
    // cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    QWidget *const w = ClientArea;

    const InputFonts fonts{bold11, regular11, bold19};
    GroupBox1 = MakeInputGroup(w, {1, 0, "Label1", 16, 437, TAutoSizeLabel::Anchor::Right}, fonts, Label1,
                               ComboBoxAudioDevice1, ButtonReset1, LabelPeak1);
    GroupBox2 = MakeInputGroup(w, {2, 712, "Label4", 481, 16, TAutoSizeLabel::Anchor::Left}, fonts, Label4,
                               ComboBoxAudioDevice2, ButtonReset2, LabelPeak2);

    Spectrum3D1 = MakeSpectrum3D(GroupBox1, "Spectrum3D1", regular11);
    Spectrum3D2 = MakeSpectrum3D(GroupBox2, "Spectrum3D2", regular11);

    Label2 = MakeLabel(w, "Label2", {561, 9, 145, 39},
                       QStringLiteral("  Provide input silence for both audio devices to measure the silence noises."),
                       regular11);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelLeftBetter = MakeLabel(w, "LabelLeftBetter", {568, 52, 16, 33}, QStringLiteral("\u25C0"), bold27);
    Label7 = MakeLabel(w, "Label7", {611, 62, 36, 13}, QStringLiteral("Better"), bold11);
    LabelRightBetter = MakeLabel(w, "LabelRightBetter", {676, 52, 16, 33}, QStringLiteral("\u25B6"), bold27);
    LabelLeftBetter->setAlignment(Qt::AlignCenter);
    LabelRightBetter->setAlignment(Qt::AlignCenter);
    Label3 = MakeLabel(w, "Label3", {568, 83, 124, 23}, QStringLiteral("Amplify level"), bold19);

    scGPSliderInputVolumeAmplify =
        Make<TAmplifySlider>(w, "scGPSliderInputVolumeAmplify", {550, 109, 158, 298}, bold11);
    scGPSliderInputVolumeAmplify->setRange(1000, 10000);
    scGPSliderInputVolumeAmplify->setScale(9, 5);
    scGPSliderInputVolumeAmplify->setHighSection(9000);
    scGPSliderInputVolumeAmplify->setValue(1000);

    for (QComboBox *box : {ComboBoxAudioDevice1, ComboBoxAudioDevice2})
        box->setEditable(false);

    // Menu, without accelerator keys.
    File1 = menuBar()->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Exit1 = File1->addAction(QStringLiteral("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Measure1 = menuBar()->addMenu(QStringLiteral("Measure"));
    Measure1->setObjectName(QStringLiteral("Measure1"));
    CompareInputs1 = Measure1->addAction(QStringLiteral("Compare inputs..."));
    CompareInputs1->setObjectName(QStringLiteral("CompareInputs1"));
    Help1 = menuBar()->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Homepage1 = Help1->addAction(QStringLiteral("Home page..."));
    Homepage1->setObjectName(QStringLiteral("Homepage1"));

    TimerRenderer = new QTimer(this);
    TimerRenderer->setObjectName(QStringLiteral("TimerRenderer"));
    TimerRenderer->setInterval(20);

    // The handlers are connected after the initial values are set, so that
    // the slider's change handler does not run for its initial value.
    connect(ComboBoxAudioDevice1, &QComboBox::activated, this, &TFormMain::ComboBoxAudioDevice1Select);
    connect(ComboBoxAudioDevice2, &QComboBox::activated, this, &TFormMain::ComboBoxAudioDevice2Select);
    connect(ButtonReset1, &QPushButton::clicked, this, &TFormMain::ButtonReset1Click);
    connect(ButtonReset2, &QPushButton::clicked, this, &TFormMain::ButtonReset2Click);
    connect(scGPSliderInputVolumeAmplify, &TAmplifySlider::changed, this,
            &TFormMain::scGPSliderInputVolumeAmplifyChange);
    connect(Exit1, &QAction::triggered, this, &TFormMain::Exit1Click);
    connect(Homepage1, &QAction::triggered, this, &TFormMain::Homepage1Click);
    connect(CompareInputs1, &QAction::triggered, this, &TFormMain::CompareInputs1Click);
    connect(TimerRenderer, &QTimer::timeout, this, &TFormMain::TimerRendererTimer);
    TimerRenderer->start();
}

hg::TSpectrum3D *TFormMain::MakeSpectrum3D(QGroupBox *parent, const char *name, const QFont &font)
{
    auto *d = new hg::TSpectrum3D(parent);
    d->setObjectName(QString::fromLatin1(name));
    // Lowered outer bevel, black, captions in white 11 px regular Tahoma
    // (8 points at 96 PPI, the size the caption layout is made for).
    d->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    d->SetColor(0x000000);
    d->setFont(font);
    QPalette palette = d->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    d->setPalette(palette);
    // Qt paints every widget through its backing store, which is the double
    // buffering the design asks for; nothing to switch on.
    // The window shows its own error boxes; the displays show none.
    d->SetSuppressErrors(true);
    // The inner panel, seen only before the first device, in the window's
    // button face; no picture is assigned, so none is shown over it.
    const QColor face = QApplication::palette().color(QPalette::Button);
    d->SetPanel3DColor(static_cast<hg::TColor>(face.red()) | static_cast<hg::TColor>(face.green()) << 8 |
                       static_cast<hg::TColor>(face.blue()) << 16);
    d->SetPanel3DPictureVisible(false);
    // Last, so that the display builds its device for this size (and again
    // for the scaled one) when it is first shown.
    d->setGeometry(16, 96, 514, 297);
    return d;
}

void TFormMain::FormCreate()
{
    // 1. The one-time display scaling (fit ScalingPPI to the monitor, then
    // every control, font and drawn size by ScalingPPI/96).
    hg::ScaleFormAtCreation(this);

    // Each designed text whole in its control at the size it now has.
    FitDesignedTexts();

    // 2. The audio library without an output device; a failure is not
    // reported (recording may work all the same).
    BASS_Init(0, 44100, 0, reinterpret_cast<void *>(winId()), nullptr);

    // 3. The device lists.
    ListAudioDevices();
}

void TFormMain::FitDesignedTexts()
{
    // The texts of these controls never change; the readouts size
    // themselves to theirs (TAutoSizeLabel).
    for (QLabel *label : {Label1, Label4, LabelLeftBetter, Label7, LabelRightBetter, Label3}) {
        const QString text = label->text();
        const Qt::Alignment alignment = label->alignment();
        const QRect space = label->contentsRect();
        label->setFont(hg::CondensedToFit(
            label->font(), [&](const QFont &f) { return hg::LineShownWhole(f, text, alignment, space); }));
    }
    const QString instruction = Label2->text();
    const QRect instructionSpace = Label2->contentsRect();
    Label2->setFont(hg::CondensedToFit(
        Label2->font(), [&](const QFont &f) { return hg::WrappedShownWhole(f, instruction, instructionSpace); }));
    for (QPushButton *button : {ButtonReset1, ButtonReset2}) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect space = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QString text = button->text();
        button->setFont(hg::CondensedToFit(
            button->font(), [&](const QFont &f) { return hg::LineShownWhole(f, text, Qt::AlignCenter, space); }));
    }
}

void TFormMain::FormDestroy()
{
    // Stops every capture (and so every call of PeakHoldDSP) before the held
    // peaks it writes go away with this object. The displays still render
    // until Qt destroys them with the other controls; their channels are
    // gone by then, so they draw a flat curve.
    BASS_Free();
}

void TFormMain::PlaceOnScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    layout()->activate(); // the fixed size from the client area and menu bar
    const QRect s = screen->geometry();
    const QRect desktop = screen->virtualGeometry();
    const QSize outer = frameGeometry().size();
    const hg::Point p = hg::CenteredPlacement({s.x(), s.y(), s.width(), s.height()}, {desktop.x(), desktop.y()},
                                              outer.width(), outer.height());
    move(p.x, p.y);
}

void TFormMain::ListAudioDevices()
{
    ComboBoxAudioDevice1->clear();
    ComboBoxAudioDevice2->clear();
    BASS_DEVICEINFO info{};
    for (DWORD i = 0; BASS_RecordGetDeviceInfo(i, &info); ++i) {
        const QString name = QString::fromUtf8(info.name ? info.name : "");
        ComboBoxAudioDevice1->addItem(name);
        ComboBoxAudioDevice2->addItem(name);
    }
    ComboBoxAudioDevice1->setCurrentIndex(-1);
    ComboBoxAudioDevice2->setCurrentIndex(-1);
}

void TFormMain::ComboBoxAudioDevice1Select(int index)
{
    SelectDevice(ComboBoxAudioDevice1, index, Input1, Spectrum3D1);
}

void TFormMain::ComboBoxAudioDevice2Select(int index)
{
    SelectDevice(ComboBoxAudioDevice2, index, Input2, Spectrum3D2);
}

void TFormMain::SelectDevice(QComboBox *box, int index, hg::InputCapture &input, hg::TSpectrum3D *display)
{
    if (index < 0)
        return;
    // Releases the input's previous device, resets its held values, opens
    // and starts the chosen one and holds its peaks (InputCapture::Open).
    const hg::InputCapture::OpenResult opened = input.Open(index);
    if (!opened) {
        const hg::DeviceError kind =
            opened.failed == hg::InputCapture::Step::Init ? hg::DeviceError::Init : hg::DeviceError::Start;
        ShowErrorBox(hg::DeviceErrorText(kind, box->itemText(index), opened.code));
        return;
    }
    // The input's display shows this capture from its next frame on. This
    // is the only place that gives it a channel: after a failed choice it
    // keeps the released one, which is inactive and so draws flat.
    display->Channel.store(input.Channel, std::memory_order_relaxed);
}

void TFormMain::ButtonReset1Click()
{
    Input1.Reset();
}

void TFormMain::ButtonReset2Click()
{
    Input2.Reset();
}

void TFormMain::TimerRendererTimer()
{
    Input1.RaiseAverage();
    Input2.RaiseAverage();
    const std::string sep = hg::CurrentDecimalSeparator();
    // Each held peak is read once per use: a block may raise it in between.
    SetReadout(LabelPeak1, hg::ReadoutText(PeakLevel1.load(std::memory_order_relaxed), AverageLevel1, sep));
    SetReadout(LabelPeak2, hg::ReadoutText(PeakLevel2.load(std::memory_order_relaxed), AverageLevel2, sep));
    // A channel that is released, lost or 0 is not active.
    const bool live1 = Input1.Capturing();
    const bool live2 = Input2.Capturing();
    const hg::BetterArrows arrows = hg::BetterArrowsFor(PeakLevel1.load(std::memory_order_relaxed),
                                                        PeakLevel2.load(std::memory_order_relaxed), live1, live2);
    LabelLeftBetter->setVisible(arrows.LeftVisible);
    LabelRightBetter->setVisible(arrows.RightVisible);
    ReportLostCapture(ComboBoxAudioDevice1, Input1);
    ReportLostCapture(ComboBoxAudioDevice2, Input2);
}

void TFormMain::ReportLostCapture(QComboBox *box, hg::InputCapture &input)
{
    // Taken before the box is shown: the ticks that run while it is open
    // must not report this capture again (the other input's loss they do).
    const std::optional<int> code = input.TakeLoss();
    if (!code)
        return;
    // The box is shown from the event loop, not from inside this tick: a
    // timer does not fire again while its own handler runs, and the box's
    // nested event loop would stop the readouts, and the report of a loss
    // on the other input, until it is closed. Dropped if the window goes
    // first.
    const QString text = hg::DeviceErrorText(hg::DeviceError::Capture, box->itemText(input.Device), *code);
    QMetaObject::invokeMethod(
        this, [this, text] { ShowErrorBox(text); }, Qt::QueuedConnection);
}

void TFormMain::SetReadout(TAutoSizeLabel *label, const std::string &text)
{
    // Most ticks repeat the last text; only a new one is laid out and drawn.
    const QString s = QString::fromStdString(text);
    if (label->text() != s)
        label->setText(s);
}

void TFormMain::scGPSliderInputVolumeAmplifyChange(int value)
{
    // Both displays always share one magnification, 1.0 to 10.0; the
    // measured levels do not depend on it.
    const double factor = value / 1000.0;
    Spectrum3D1->GFXAmplitude.store(factor, std::memory_order_relaxed);
    Spectrum3D2->GFXAmplitude.store(factor, std::memory_order_relaxed);
}

void TFormMain::Exit1Click()
{
    close();
    QCoreApplication::quit();
}

void TFormMain::Homepage1Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(HG_HOMEPAGE_URL)));
}

void TFormMain::CompareInputs1Click()
{
    if (!FormCompare) {
        FormCompare = new TFormCompare(
            [this] {
                return std::array<TPickedInput, 2>{TPickedInput::Of(Input1, LabelPeak1->text()),
                                                   TPickedInput::Of(Input2, LabelPeak2->text())};
            },
            this);
        FormCompare->PlaceBeside(this);
    }
    FormCompare->show();
    FormCompare->raise();
    FormCompare->activateWindow();
}

void TFormMain::ShowErrorBox(const QString &text)
{
    hg::ShowErrorBox(this, ShowError, text);
}
