// TSpectrum3D's frames (see Spectrum3D.h): Render and what it calls, on the
// display's render thread (or once on the window thread in D3DInit, and on
// it when a host draws a frame while no render thread runs). A frame reads
// the device and the host-written values; what it hands to the window thread
// goes through the mailbox.
#include "Spectrum3D.h"

#include "Spectrum3DMatrices.h"
#include "Spectrum3DVertexes.h"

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
    TColorVertex *const staging = FDevice != nullptr ? FDevice->PFFTVertexes : nullptr;
    if (staging == nullptr)
        return;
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
        return;

    const int skipped = ConvertFFTValues(TConstValueBlock(block), GFXAmplitude.load(kRelaxed),
                                         TSpectrumStaging(staging, kSpectrumVertexCount));
    for (int i = 0; i < skipped; ++i)
        ReportBox(TBoxKind::Warning, kCreateFFTVertexesError);

    if (Renderer == nullptr)
        return;
    if (Buffer != 0) {
        // A failed update keeps the previous curve, silently.
        Renderer->UpdateVertexBuffer(Buffer, staging, kSpectrumVertexCount);
        return;
    }
    const HRESULT result = HG_SPECTRUM3D_FAULT(FFTCreate)
                               ? E_FAIL
                               : Renderer->CreateVertexBuffer(Buffer, staging, kSpectrumVertexCount, true);
    if (Failed(result)) {
        Buffer = 0;
        ReportBox(TBoxKind::Warning, kFFTCreateError);
    }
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
        renderer->Clear({0.0f, 0.0f, 0.0f, 1.0f});

        renderer->SetVertexBuffer(FDevice->VertexBuffer_Grid);
        renderer->SetPrimitiveTopology(TPrimitiveTopology::LineList);
        SetGridMatrices();
        renderer->Draw(static_cast<std::int32_t>(kGridVertexCount), 0);

        UpdateFFTVertexes(FDevice->VertexBuffer_FFT, Channel.load(kRelaxed));

        renderer->SetVertexBuffer(FDevice->VertexBuffer_FFT);
        renderer->SetPrimitiveTopology(TPrimitiveTopology::LineStrip);
        SetSpectrumMatrices(zoom, scroll);
        const TVisibleWindow window = VisibleWindow(zoom, scroll); // zoom 0 fails the frame here
        renderer->Draw(window.count, window.start);
        renderer->Present();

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
