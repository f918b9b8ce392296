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
    // when there is none.
    bool AllocateStaging(bool aRefused);

    TDXRenderer *const Renderer; // owned
    GLuint VertexBuffer_Grid = 0;
    GLuint VertexBuffer_FFT = 0;
    TColorVertex *PFFTVertexes = nullptr; // kSpectrumVertexCount vertices, owned
    _D3DMATRIX matWorld{};
};

} // namespace hg
