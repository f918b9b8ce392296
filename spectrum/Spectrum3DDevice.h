// TSpectrum3DDevice: the drawing device of one spectrum display: its
// renderer (the OpenGL context and render target), the grid and spectrum
// vertex buffers, the staging block the spectrum is converted into, and the
// world matrix of the last draw. Made by the display's D3DInit and freed by
// its D3DFree on the window thread; while the display's render thread runs,
// only that thread's frames touch it.
#pragma once

#include "Spectrum3DTypes.h"

#include "render/S3DRenderer.h"

#include <cstdint>

class QWindow;

namespace hg {

class TSpectrum3DDevice {
public:
    // Makes the renderer on aSurface; raises what TDXRenderer raises, with
    // nothing left made. Window thread.
    TSpectrum3DDevice(QWindow *aSurface, std::int32_t aWidth, std::int32_t aHeight, std::uint32_t aAntialiasing);
    // Releases the grid buffer and the spectrum buffer through the renderer
    // (they live in its context), then the renderer, then the staging block.
    // Window thread, no render thread running.
    ~TSpectrum3DDevice();
    TSpectrum3DDevice(const TSpectrum3DDevice &) = delete;
    TSpectrum3DDevice &operator=(const TSpectrum3DDevice &) = delete;

    // Releases both vertex buffers (the renderer stays).
    void ReleaseBuffers();
    // Allocates the zero-filled staging block of kSpectrumVertexCount
    // vertices, unless aRefused (the system's refusal, for tests); false
    // when there is none. The copy of the shown picture's vertices is
    // allocated with it; without that copy every frame draws.
    bool AllocateStaging(bool aRefused);

    TDXRenderer *const Renderer; // owned
    GLuint VertexBuffer_Grid = 0;
    GLuint VertexBuffer_FFT = 0;
    TColorVertex *PFFTVertexes = nullptr; // kSpectrumVertexCount vertices, owned
    _D3DMATRIX matWorld{};

    // The picture the surface shows, for frames that would only draw it
    // again (see TSpectrum3D::Render): the staged vertices it was drawn
    // from, the view it was drawn with, and the display's surface state
    // (TSpectrum3D::FSurfaceState) read before it was drawn. Valid only
    // after a frame presented whole from a spectrum buffer that held its
    // staged vertices.
    TColorVertex *PShownVertexes = nullptr; // kSpectrumVertexCount vertices, owned
    bool ShownValid = false;
    double ShownZoom = 0.0;
    double ShownScroll = 0.0;
    std::uint64_t ShownSurfaceState = 0;
    // The surface state read by the frame that presented last, if any.
    // Mesa's software GLX takes the size of a window's buffers from the X
    // window when the context is made current and again after each swap,
    // not when a frame draws: a frame presented first after a change of the
    // surface may be drawn into buffers of the window's old size.
    bool Presented = false;
    std::uint64_t PresentedSurfaceState = 0;
    // The spectrum buffer holds exactly the staging block.
    bool BufferCurrent = false;
    // The render target's depth buffer holds what a Clear left (1.0
    // everywhere). Frames never write depth, so after the first Clear
    // they clear only the colour.
    bool DepthCleared = false;
};

} // namespace hg
