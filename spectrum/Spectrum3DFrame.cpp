// TSpectrum3D's frames (see Spectrum3D.h): Render and what it calls, on the
// display's render thread (or once on the window thread in D3DInit, and on
// it when a host draws a frame while no render thread runs). A frame reads
// the device and the host-written values; what it hands to the window thread
// goes through the mailbox.
#include "Spectrum3D.h"

#include "Spectrum3DMatrices.h"
#include "Spectrum3DVertexes.h"

#include <cstring>

namespace hg {

namespace {

constexpr const char *kFFTCreateError = "Error: CreateBuffer() FFT vertexes.";
constexpr const char *kRenderingFrameError = "Error: Exception: Rendering frame.";
constexpr const char *kRenderingTextError = "Error: Exception: Rendering text.";

constexpr auto kRelaxed = std::memory_order_relaxed;

} // namespace

std::int32_t TSpectrum3D::FetchTrampoline(void *aContext, float *aData, std::int32_t aCount)
{
    auto *self = static_cast<TSpectrum3D *>(aContext);
    const TSpectrum3DOnNeedFFTData *handler = self->FOnNeedFFTData.Get();
    return handler != nullptr ? (*handler)(self, aData, aCount) : 0;
}

void TSpectrum3D::UpdateFFTVertexes(GLuint &Buffer, std::uint32_t aChannel)
{
    if (StageFFTVertexes(aChannel))
        UploadFFTVertexes(Buffer);
}

bool TSpectrum3D::StageFFTVertexes(std::uint32_t aChannel)
{
    TColorVertex *const staging = FDevice != nullptr ? FDevice->PFFTVertexes : nullptr;
    if (staging == nullptr)
        return false;
    float block[kValueBlockSize];
    THostFFTSources host;
    if (FOnNeedFFTData.Get() != nullptr) {
        host.event = &TSpectrum3D::FetchTrampoline;
        host.eventContext = this;
    }
    host.callback = CallbackOnNeedFFTData.load(kRelaxed);
    host.display = this;
    // FetchFFTData zero-fills the block first and keeps FFTSize within it.
    const TFetchResult fetched =
        FetchFFTData(Spectrum3DBinding(), host, aChannel, FFTSize.load(kRelaxed), TValueBlock(block));
    if (fetched.exceptionRaised)
        ReportBox(TBoxKind::Warning, kFetchExceptionError);
    if (fetched.outcome == TFetchOutcome::NoNewData)
        return false;
    FDevice->BufferCurrent = false;

    const int skipped = ConvertFFTValues(TConstValueBlock(block), GFXAmplitude.load(kRelaxed),
                                         TSpectrumStaging(staging, kSpectrumVertexCount));
    for (int i = 0; i < skipped; ++i)
        ReportBox(TBoxKind::Warning, kCreateFFTVertexesError);
    return true;
}

void TSpectrum3D::UploadFFTVertexes(GLuint &Buffer)
{
    const TColorVertex *const staging = FDevice->PFFTVertexes;
    if (Renderer == nullptr)
        return;
    if (Buffer != 0) {
        // A failed update keeps the previous curve, silently.
        FDevice->BufferCurrent = Succeeded(Renderer->UpdateVertexBuffer(Buffer, staging, kSpectrumVertexCount));
        return;
    }
    const HRESULT result = HG_SPECTRUM3D_FAULT(FFTCreate)
                               ? E_FAIL
                               : Renderer->CreateVertexBuffer(Buffer, staging, kSpectrumVertexCount, true);
    if (Failed(result)) {
        Buffer = 0;
        ReportBox(TBoxKind::Warning, kFFTCreateError);
    }
    FDevice->BufferCurrent = Succeeded(result);
}

void TSpectrum3D::SetGridMatrices()
{
    const TViewMatrices m = GridMatrices();
    FDevice->matWorld = m.World;
    Renderer->Shader()->SetMatrices(Renderer->DeviceContext(), FDevice->matWorld, m.View, m.Projection);
}

void TSpectrum3D::SetSpectrumMatrices(double aZoom, double aScroll)
{
    const TViewMatrices m = SpectrumMatrices(aZoom, aScroll);
    FDevice->matWorld = m.World;
    Renderer->Shader()->SetMatrices(Renderer->DeviceContext(), FDevice->matWorld, m.View, m.Projection);
}

// A frame that would draw the same vertices with the same matrices into the
// same surface makes the same picture: it need not be drawn and presented
// again while the window system still shows the last one. That holds only
// when the last presented frame was drawn whole from a spectrum buffer that
// held its staged vertices, both buffers exist, the view and every staged
// vertex are unchanged (the grid and the panel's size are fixed for the
// device's life; the buffer changes only in frames that draw), and the
// surface state is still the one read before that frame was drawn, and a
// frame had presented in that same state before it. The last conditions keep a picture from going stale. An X window
// keeps no pixels while it is unmapped or covered, and a present into it
// then is lost; the server's Expose that follows makes a new state. And
// Mesa's software GLX sizes the window's buffers from the X window when the
// context is made current and again after each swap, not when a frame
// draws: the render thread makes its context current while the surface
// may still be 0 x 0 (a window container gives its window its size only
// when it is shown), so the first frame after a change of the surface can
// be drawn and put into the window at the old size, showing nothing. Its
// swap makes Mesa read the size again; the frame after it draws at the
// window's size.
// On Mesa's software rasteriser a drawn frame costs milliseconds of
// processor time, the comparison microseconds.
bool TSpectrum3D::PictureShown(double aZoom, double aScroll, std::uint64_t aSurfaceState) const
{
    const TSpectrum3DDevice &dev = *FDevice;
    return dev.ShownValid && aSurfaceState == dev.ShownSurfaceState && dev.PShownVertexes != nullptr &&
           dev.VertexBuffer_FFT != 0 && dev.VertexBuffer_Grid != 0 && aZoom == dev.ShownZoom &&
           aScroll == dev.ShownScroll &&
           std::memcmp(dev.PShownVertexes, dev.PFFTVertexes, kSpectrumVertexCount * sizeof(TColorVertex)) == 0;
}

void TSpectrum3D::RememberShownPicture(double aZoom, double aScroll, std::uint64_t aSurfaceState)
{
    TSpectrum3DDevice &dev = *FDevice;
    // The buffers this frame drew into had the window's size of the state
    // it read only when a swap made in that state came before it.
    if (!dev.Presented || dev.PresentedSurfaceState != aSurfaceState)
        return;
    if (dev.PShownVertexes == nullptr || dev.PFFTVertexes == nullptr || !dev.BufferCurrent)
        return;
    std::memcpy(dev.PShownVertexes, dev.PFFTVertexes, kSpectrumVertexCount * sizeof(TColorVertex));
    dev.ShownZoom = aZoom;
    dev.ShownScroll = aScroll;
    dev.ShownSurfaceState = aSurfaceState;
    dev.ShownValid = true;
}

void TSpectrum3D::Render()
{
    TDXRenderer *const renderer = Renderer;
    if (renderer == nullptr || renderer->Device() == nullptr || renderer->DeviceContext() == nullptr)
        return;
    Rendering.store(true, kRelaxed);
    // Outside the frame's handler: an error here ends the render thread.
    if (const TSpectrum3DBeforeD3DRender *before = FBeforeD3DRender.Get())
        (*before)(this);
    try {
        // One reading of zoom and scroll serves the whole frame.
        const double zoom = GFXZoom.load(kRelaxed);
        const double scroll = GFXScroll.load(kRelaxed);
        // The surface state before anything is drawn: an event after this
        // read makes the next frame present again.
        const std::uint64_t surface = FSurfaceState.load(std::memory_order_acquire);
        // The spectrum is staged before anything is drawn, so that a frame
        // knows whether its picture differs from the one shown. What is
        // drawn, and which boxes a frame raises, stay the same.
        const bool staged = StageFFTVertexes(Channel.load(kRelaxed));
        const TVisibleWindow window = VisibleWindow(zoom, scroll); // zoom 0 fails the frame here
        if (PictureShown(zoom, scroll, surface)) {
            // The staged vertices are those the buffer holds.
            FDevice->BufferCurrent = true;
        } else {
            // Until this frame is presented whole, the surface's picture
            // is not known.
            FDevice->ShownValid = false;
            // The depth buffer keeps the 1.0 of the first clear: nothing a
            // frame draws writes depth.
            if (FDevice->DepthCleared) {
                renderer->ClearColor({0.0f, 0.0f, 0.0f, 1.0f});
            } else {
                FDevice->DepthCleared = Succeeded(renderer->Clear({0.0f, 0.0f, 0.0f, 1.0f}));
            }

            renderer->SetVertexBuffer(FDevice->VertexBuffer_Grid);
            renderer->SetPrimitiveTopology(TPrimitiveTopology::LineList);
            SetGridMatrices();
            renderer->Draw(static_cast<std::int32_t>(kGridVertexCount), 0);

            if (staged)
                UploadFFTVertexes(FDevice->VertexBuffer_FFT);

            renderer->SetVertexBuffer(FDevice->VertexBuffer_FFT);
            renderer->SetPrimitiveTopology(TPrimitiveTopology::LineStrip);
            SetSpectrumMatrices(zoom, scroll);
            renderer->Draw(window.count, window.start);
            if (Succeeded(renderer->Present()))
                RememberShownPicture(zoom, scroll, surface);
            FDevice->Presented = true;
            FDevice->PresentedSurfaceState = surface;
        }

        if (FShowText.load(kRelaxed)) {
            try {
                UpdateCaptions(zoom, scroll);
            } catch (...) {
                ReportBox(TBoxKind::Critical, kRenderingTextError);
            }
        }
        if (const TSpectrum3DAfterD3DRender *after = FAfterD3DRender.Get())
            (*after)(this);
        Rendering.store(false, kRelaxed);
    } catch (...) {
        Rendering.store(false, kRelaxed);
        ReportBox(TBoxKind::Critical, kRenderingFrameError);
    }
}

// Texts and the places that need no label, computed here; posted to the
// window thread only when something changed since the last post, so that
// a frame with unchanged captions allocates nothing.
void TSpectrum3D::UpdateCaptions(double aZoom, double aScroll)
{
    TCaptionPost &c = FScratchCaptions;
    const int32_t width = FPanelWidth.load(kRelaxed);
    const int32_t height = FPanelHeight.load(kRelaxed);
    const int32_t points = FFontPoints.load(kRelaxed);
    const double amplitude = GFXAmplitude.load(kRelaxed);
    const TNumberSeparators sep{FDecimalSep, FGroupSep};

    const int64_t rate =
        CaptionSampleRate(Spectrum3DBinding(), FCustomSampleRate.load(kRelaxed), Channel.load(kRelaxed));
    FrequencyCaptionTexts(rate, aZoom, aScroll, sep, c.freq);
    LevelCaptionTexts(amplitude, sep, c.level);
    for (int i = 0; i < kLevelCaptionCount; ++i)
        c.levelTop[static_cast<std::size_t>(i)] = LevelCaptionTop(i, height, points, amplitude);
    c.panelWidth = width;
    c.panelLeft = FPanelLeft.load(kRelaxed);

    if (FCaptionsPosted && c == FLastCaptions)
        return;
    FLastCaptions = c;
    FCaptionsPosted = true;
    FMailbox.PostCaptions(c);
}

void TSpectrum3D::PostServeBoxRequest(void *aDisplay)
{
    QMetaObject::invokeMethod(static_cast<TSpectrum3D *>(aDisplay), "ServeBoxRequest", Qt::QueuedConnection);
}

void TSpectrum3D::PostApplyCaptions(void *aDisplay)
{
    QMetaObject::invokeMethod(static_cast<TSpectrum3D *>(aDisplay), "ApplyCaptions", Qt::QueuedConnection);
}

} // namespace hg
