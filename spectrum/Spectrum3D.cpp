// TSpectrum3D, TPanelSpectrum and TSamplePicture (see Spectrum3D.h): the
// display's widgets, device lifecycle, boxes and layout, on the window
// thread (its frames are in Spectrum3DFrame.cpp).
#include "Spectrum3D.h"

#include "Spectrum3DGrid.h"
#include "Spectrum3DInput.h"
#include "Spectrum3DRenderThread.h"

#include "render/S3DMatrix.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QResizeEvent>
#include <QThread>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace hg {

namespace {

// Box texts.
constexpr const char *kCreateDeviceError = "Error: Creating D3D Device!\r\rTSpectrum3D.InitD3D()";
constexpr const char *kStagingAllocError = "Error: Exception: PFFTVertexes GetMem: 57316";
constexpr const char *kGridAllocError = "Error: GetMem: 728";
constexpr const char *kGridWriteError = "Error: Exception: Init Grid vertexes.";
constexpr const char *kGridCreateError = "Error: CreateBuffer() grid vertexes.";
static_assert(kSpectrumVertexCount * sizeof(TColorVertex) == 57316, "kStagingAllocError names the size");
static_assert(kGridVertexCount * sizeof(TColorVertex) == 728, "kGridAllocError names the size");

constexpr const char *kInnerPanelCaption = "TSpectrum3D by Orvelle";
constexpr int kFontPixelHeight = 11; // 8 points at 96 pixels per inch

#ifdef HG_TEST_HOOKS
TSpectrum3D::TBoxHook &BoxHook()
{
    static TSpectrum3D::TBoxHook hook;
    return hook;
}
#endif

constexpr auto kRelaxed = std::memory_order_relaxed;

void CopySeparator(const QString &aText, char (&aOut)[8])
{
    const QByteArray utf8 = aText.toUtf8();
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(utf8.size()), sizeof(aOut) - 1);
    std::memcpy(aOut, utf8.constData(), n);
    aOut[n] = '\0';
}

} // namespace

// ---- TSpectrum3D: construction and properties -----------------------------

#ifdef HG_TEST_HOOKS
void TSpectrum3D::SetBoxHook(TBoxHook aHook)
{
    BoxHook() = std::move(aHook);
}
#endif

TSpectrum3D::TSpectrum3D(QWidget *AOwner) : QFrame(AOwner)
{
    // 2. Colour (SpectrumBackColor, black here), white font, no caption.
    SetColor(FBackgroundColor);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    // 3. The inner panel fills the display; it takes the display's colour.
    PanelSpectrum = new TPanelSpectrum(this);
    PanelSpectrum->SetCaption(QString::fromUtf8(kInnerPanelCaption));
    PanelSpectrum->SetColor(FColor);
    PanelSpectrum->SetPictureVisible(true);
    // 4. Lowered bevel.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    FPanelAlignClient = true;
    PanelSpectrum->PlaceAt(contentsRect());
    // 5. Defaults (the member initialisers hold the same values).
    bSuppressErrors.store(false, kRelaxed);
    GFXZoom.store(1.0, kRelaxed);
    GFXScroll.store(0.0, kRelaxed);
    GFXAmplitude.store(1.0, kRelaxed);
    FAntialiasing = 4;
    FShowText.store(true, kRelaxed);
    FShowGridLines = true;
    FGradientGrid = false;
    FFTSize.store(BASS_DATA_FFT4096, kRelaxed);
    // 6. Font: 8 points of Verdana.
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(kFontPixelHeight);
    setFont(font);
    // 7. The resize event.
    OnResize = [this](QObject *Sender) { ResizeHandler(Sender); };
    // Input on the inner panel, its picture, its drawing surface and the
    // display raises the display's input events.
    FInputForwarding =
        InstallSpectrum3DInput(this, PanelSpectrum, PanelSpectrum->Surface(), PanelSpectrum->Picture(), &FInputEvents);
    // Closing the top-level window destroys the whole native window tree,
    // the drawing surface with it, before any widget is deleted. A frame
    // must never present into a surface that is gone, so the device goes
    // first (see eventFilter).
    PanelSpectrum->Surface()->installEventFilter(this);
}

void TSpectrum3D::SurfaceChanged()
{
    // Only the window thread writes it.
    FSurfaceState.store(FSurfaceState.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool TSpectrum3D::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    // Window thread: the window system may have dropped what the surface
    // showed, shows it anew or changed its size; frames present again until
    // a picture has been presented twice after this (see Render).
    if (PanelSpectrum != nullptr && aWatched == PanelSpectrum->Surface()) {
        switch (aEvent->type()) {
        case QEvent::Expose:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::PlatformSurface:
            SurfaceChanged();
            break;
        default:
            break;
        }
    }
    // Window thread: the surface's native window is about to be destroyed.
    // A running render thread is stopped and the device given up while the
    // surface still exists; the next resize or D3DReInitialize builds a new
    // one. While no thread runs (inside D3DInit the renderer may make the
    // native window anew) nothing draws into the surface, so nothing is done.
    if (RenderThread != nullptr && aWatched == PanelSpectrum->Surface() && aEvent->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(aEvent)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        D3DFree();
    return QFrame::eventFilter(aWatched, aEvent);
}

TSpectrum3D::~TSpectrum3D()
{
    D3DFree();
    for (QLabel *&label : FCaptionLevel) {
        if (label != nullptr) {
            QLabel *gone = label;
            label = nullptr;
            delete gone;
        }
    }
    for (QLabel *&label : FCaptionFreq) {
        if (label != nullptr) {
            QLabel *gone = label;
            label = nullptr;
            delete gone;
        }
    }
    FInputForwarding.reset();
    TPanelSpectrum *panel = PanelSpectrum;
    PanelSpectrum = nullptr;
    delete panel;
}

void TSpectrum3D::SetColor(TColor aColor)
{
    FColor = aColor;
    SetWidgetBackground(this, aColor);
}

int32_t TSpectrum3D::FontSizePoints() const
{
    const QFont f = font();
    if (f.pixelSize() > 0)
        return static_cast<int32_t>(std::lround(f.pixelSize() * 72.0 / 96.0));
    return static_cast<int32_t>(std::lround(f.pointSizeF()));
}

TSpectrum3DBeforeD3DRender TSpectrum3D::BeforeD3DRender() const
{
    const TSpectrum3DBeforeD3DRender *h = FBeforeD3DRender.Get();
    return h ? *h : TSpectrum3DBeforeD3DRender();
}

void TSpectrum3D::SetBeforeD3DRender(TSpectrum3DBeforeD3DRender aHandler)
{
    FBeforeD3DRender.Set(std::move(aHandler), RenderThread != nullptr);
}

TSpectrum3DAfterD3DRender TSpectrum3D::AfterD3DRender() const
{
    const TSpectrum3DAfterD3DRender *h = FAfterD3DRender.Get();
    return h ? *h : TSpectrum3DAfterD3DRender();
}

void TSpectrum3D::SetAfterD3DRender(TSpectrum3DAfterD3DRender aHandler)
{
    FAfterD3DRender.Set(std::move(aHandler), RenderThread != nullptr);
}

TSpectrum3DOnNeedFFTData TSpectrum3D::OnNeedFFTData() const
{
    const TSpectrum3DOnNeedFFTData *h = FOnNeedFFTData.Get();
    return h ? *h : TSpectrum3DOnNeedFFTData();
}

void TSpectrum3D::SetOnNeedFFTData(TSpectrum3DOnNeedFFTData aHandler)
{
    FOnNeedFFTData.Set(std::move(aHandler), RenderThread != nullptr);
}

void TSpectrum3D::SetPanel3DPicture(const QPixmap &aPicture)
{
    FPicturePixmap = aPicture; // a copy: the caller keeps its own
    PanelSpectrum->Picture()->setPixmap(FPicturePixmap);
}

void TSpectrum3D::SetBackgroundPictureFileName(const QString &aName)
{
    if (aName != FBackgroundPictureFileName)
        FBackgroundPictureFileName = aName;
}

// ---- layout -----------------------------------------------------------------

void TSpectrum3D::resizeEvent(QResizeEvent *aEvent)
{
    QFrame::resizeEvent(aEvent);
    // A filling inner panel follows the display before the handler runs.
    if (FPanelAlignClient)
        PanelSpectrum->PlaceAt(contentsRect());
    if (OnResize)
        OnResize(this);
}

void TSpectrum3D::ResizeHandler(QObject *)
{
    D3DFree();
    LayoutCaptions();
    // There is no form designer here: a resize always builds a device.
    D3DInit();
}

void TSpectrum3D::LayoutCaptions()
{
    const int32_t points = FontSizePoints();
    if (FShowText.load(kRelaxed)) {
        FPanelAlignClient = false;
        const TCaptionLayout l = hg::LayoutCaptions(width(), height(), points);
        PanelSpectrum->PlaceAt(QRect(l.panelLeft, l.panelTop, l.panelWidth, l.panelHeight));
        const auto place = [this](QLabel *&label, int left, int top) {
            if (label == nullptr) {
                label = new QLabel(this);
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            label->setParent(this);
            label->move(left, top);
            label->setFont(font());
            label->adjustSize();
            label->show();
        };
        for (QLabel *&label : FCaptionLevel)
            place(label, l.levelLeft, l.levelTop);
        for (QLabel *&label : FCaptionFreq)
            place(label, l.freqLeft, l.freqTop);
    } else {
        FPanelAlignClient = true;
        PanelSpectrum->PlaceAt(contentsRect());
    }
    PanelSpectrum->raise();
    PublishPanelGeometry();
}

void TSpectrum3D::PublishPanelGeometry()
{
    FPanelWidth.store(PanelSpectrum->width(), kRelaxed);
    FPanelHeight.store(PanelSpectrum->height(), kRelaxed);
    FPanelLeft.store(PanelSpectrum->x(), kRelaxed);
    FFontPoints.store(FontSizePoints(), kRelaxed);
}

// ---- lifecycle (window thread) ----------------------------------------------

bool TSpectrum3D::D3DInit()
{
    // A device left from an earlier D3DInit is given up first, so that no
    // part of it is lost and no second thread starts.
    if (FDevice != nullptr || RenderThread != nullptr)
        D3DFree();

    SetColor(FBackgroundColor);
    PanelSpectrum->SetColor(FColor);
    if (DoNotInitialize)
        return false;

    // The boxes of this build are shown once it is over: a box's event loop
    // may see a resize or Close that frees or rebuilds the device, which must
    // not happen under the rest of this build.
    struct TInitScope {
        TSpectrum3D *display;
        explicit TInitScope(TSpectrum3D *aDisplay) : display(aDisplay) { ++display->FInitDepth; }
        ~TInitScope()
        {
            if (--display->FInitDepth == 0)
                display->ServeBoxRequest();
        }
    } initScope(this);

    try {
        LayoutCaptions();
        QWindow *surface = PanelSpectrum->Surface();
        if (surface->handle() == nullptr)
            surface->setFormat(TDXRenderer::SurfaceFormat());
        // The surface's container stays a plain widget: made native, it is
        // a Wayland subsurface of its own that never gets a buffer, and the
        // compositor then shows nothing of the surface inside it.
        FDevice = std::make_unique<TSpectrum3DDevice>(surface, PanelSpectrum->width(), PanelSpectrum->height(),
                                                      FAntialiasing);
        Renderer = FDevice->Renderer;
        PanelSpectrum->SetSurfaceShown(true);

        if (FGradientGrid)
            InitGradientGridVertexes(FDevice->VertexBuffer_Grid);
        else
            InitGridVertexes(FDevice->VertexBuffer_Grid);

        if (!FDevice->AllocateStaging(HG_SPECTRUM3D_FAULT(StagingAlloc))) {
            ReportBox(TBoxKind::Warning, kStagingAllocError);
            return false;
        }

        UpdateFFTVertexes(FDevice->VertexBuffer_FFT, Channel.load(kRelaxed));
        PanelSpectrum->SetPictureVisible(false);
        StartRendering();
        return true;
    } catch (...) {
        ReportBox(TBoxKind::Warning, kCreateDeviceError);
        return false;
    }
}

void TSpectrum3D::ReleaseBuffers()
{
    if (FDevice != nullptr)
        FDevice->ReleaseBuffers();
}

void TSpectrum3D::FreeDevice()
{
    // The device releases its buffers through its renderer (they live in its
    // context) before the renderer goes, then the staging block.
    std::unique_ptr<TSpectrum3DDevice> gone = std::move(FDevice);
    Renderer = nullptr;
    gone.reset();
}

const _D3DMATRIX &TSpectrum3D::WorldMatrix() const
{
    static const _D3DMATRIX identity = MatrixIdentity();
    return FDevice != nullptr ? FDevice->matWorld : identity;
}

void TSpectrum3D::D3DFree()
{
    StopRendering();
    FreeDevice();
}

void TSpectrum3D::D3DReInitialize()
{
    D3DFree();
    LayoutCaptions();
    D3DInit();
}

void TSpectrum3D::Close()
{
    Channel.store(0, kRelaxed);
    StopRendering();
    try {
        ReleaseBuffers();
        if (FDevice != nullptr)
            FDevice->matWorld = MatrixIdentity();
        matRotSample = MatrixIdentity();
        SampleAmplitude = 1.0f;
        Rendering.store(false, kRelaxed);
        Tag = 0;
    } catch (...) {
        // Ignored: the device goes all the same.
    }
    D3DFree();
}

void TSpectrum3D::StartRendering()
{
    StopRendering();
    // No thread runs now: what frames read without a lock is set here.
    const QLocale locale = QLocale::system();
    CopySeparator(locale.decimalPoint(), FDecimalSep);
    CopySeparator(locale.groupSeparator(), FGroupSep);
    PublishPanelGeometry();
    FCaptionsPosted = false;
    // A new thread's first frame always presents.
    if (FDevice != nullptr) {
        FDevice->ShownValid = false;
        FDevice->Presented = false;
    }
    SurfaceChanged();

    RenderThread = new TSpectrum3DRenderThread(this, thread());
    if (Renderer != nullptr)
        Renderer->MoveToThread(RenderThread);
    RenderThread->start();
}

void TSpectrum3D::StopRendering()
{
    // A frame may be waiting for a box: it is served while waiting, or this
    // would wait for a thread that waits for this one. A box's event loop may
    // stop the thread itself (a resize, Close, or the surface going away),
    // and may even start another: the thread waited for is then gone, and
    // the one now running is stopped too, so that no thread runs on return.
    while (RenderThread != nullptr) {
        TSpectrum3DRenderThread *const stopping = RenderThread;
        const std::uint64_t collected = FThreadsCollected;
        stopping->requestInterruption();
        bool collectedInside = false;
        while (!(stopping->wait(QDeadlineTimer(2)) && stopping->BodyEnded())) {
            ServeBoxRequest();
            if (FThreadsCollected != collected) {
                collectedInside = true;
                break;
            }
            // A box of this display is up further down this thread's stack
            // (a stop from inside its event loop): it cannot close first, so
            // a frame waiting for a box goes on; its box stays queued.
            if (FMailbox.Showing())
                FMailbox.ReleaseWaitingFrame();
        }
        if (collectedInside)
            continue;
        RenderThread = nullptr;
        ++FThreadsCollected;
        delete stopping;
        // No frame runs now: handlers replaced meanwhile can go.
        FBeforeD3DRender.FreeRetired();
        FAfterD3DRender.FreeRetired();
        FOnNeedFFTData.FreeRetired();
    }
}

// ---- boxes ------------------------------------------------------------------

void TSpectrum3D::ShowBox(QMessageBox::Icon aKind, const QString &aText)
{
#ifdef HG_TEST_HOOKS
    if (const TBoxHook &hook = BoxHook()) {
        hook(this, aKind, aText);
        return;
    }
#endif
    QMessageBox box(aKind, aKind == QMessageBox::Critical ? QStringLiteral("Error") : QStringLiteral("Warning"), aText,
                    QMessageBox::Ok);
    box.exec();
}

void TSpectrum3D::ShowMailboxBox(void *aDisplay, TBoxKind aKind, const char *aText)
{
    static_cast<TSpectrum3D *>(aDisplay)->ShowBox(
        aKind == TBoxKind::Critical ? QMessageBox::Critical : QMessageBox::Warning, QString::fromUtf8(aText));
}

void TSpectrum3D::ReportBox(TBoxKind aKind, const char *aText)
{
    if (bSuppressErrors.load(kRelaxed))
        return;
    if (QThread::currentThread() != thread()) {
        FMailbox.RequestBox(aKind, aText);
        return;
    }
    FMailbox.QueueBox(aKind, aText);
    if (FInitDepth == 0)
        ServeBoxRequest();
}

void TSpectrum3D::ServeBoxRequest()
{
    FMailbox.Serve(&TSpectrum3D::ShowMailboxBox, this);
}

// ---- grid -------------------------------------------------------------------

void TSpectrum3D::InitGridVertexes(GLuint &Buffer)
{
    BuildGrid(Buffer, false);
}

void TSpectrum3D::InitGradientGridVertexes(GLuint &Buffer)
{
    BuildGrid(Buffer, true);
}

void TSpectrum3D::BuildGrid(GLuint &Buffer, bool aGradient)
{
    // Zero-filled, so that a failed write uploads no stray values.
    TColorVertex *staging =
        HG_SPECTRUM3D_FAULT(GridStagingAlloc) ? nullptr : new (std::nothrow) TColorVertex[kGridVertexCount]();
    if (staging == nullptr) {
        ReportBox(TBoxKind::Warning, kGridAllocError);
        return;
    }
    try {
        if (HG_SPECTRUM3D_FAULT(GridWrite))
            throw std::runtime_error("grid write");
        const TGridVertexes &grid = GridVertexesFor(aGradient);
        std::copy(grid.begin(), grid.end(), staging);
    } catch (...) {
        ReportBox(TBoxKind::Warning, kGridWriteError);
    }
    Renderer->ReleaseVertexBuffer(Buffer);
    const HRESULT result = HG_SPECTRUM3D_FAULT(GridCreate)
                               ? E_FAIL
                               : Renderer->CreateVertexBuffer(Buffer, staging, kGridVertexCount, false);
    if (Failed(result)) {
        Buffer = 0;
        ReportBox(TBoxKind::Warning, kGridCreateError);
    }
    delete[] staging;
}

// ---- captions (window thread) ---------------------------------------------

void TSpectrum3D::ApplyCaptions()
{
    TCaptionPost c;
    if (!FMailbox.TakeCaptions(c))
        return;
    // FCaptionFreq1 ... 6, then FCaptionLevel1 ... 5: text first, then place.
    for (int i = 0; i < kFreqCaptionCount; ++i) {
        QLabel *label = FCaptionFreq[static_cast<std::size_t>(i)];
        if (label == nullptr)
            continue;
        const auto text = c.freq[static_cast<std::size_t>(i)].view();
        label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        label->adjustSize();
        label->move(FrequencyCaptionLeft(i, c.panelWidth, label->width(), c.panelLeft), label->y());
    }
    for (int i = 0; i < kLevelCaptionCount; ++i) {
        QLabel *label = FCaptionLevel[static_cast<std::size_t>(i)];
        if (label == nullptr)
            continue;
        const auto text = c.level[static_cast<std::size_t>(i)].view();
        label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        label->adjustSize();
        label->move(label->x(), c.levelTop[static_cast<std::size_t>(i)]);
    }
}

} // namespace hg
