// TSpectrum3DDevice (see Spectrum3DDevice.h): a display's renderer, vertex
// buffers and staging block, made and freed on the window thread.
#include "Spectrum3DDevice.h"

#include <new>

namespace hg {

TSpectrum3DDevice::TSpectrum3DDevice(QWindow *aSurface, std::int32_t aWidth, std::int32_t aHeight,
                                     std::uint32_t aAntialiasing)
    : Renderer(new TDXRenderer(aSurface, aWidth, aHeight, aAntialiasing))
{
}

TSpectrum3DDevice::~TSpectrum3DDevice()
{
    ReleaseBuffers();
    delete Renderer;
    delete[] PFFTVertexes;
    delete[] PShownVertexes;
}

void TSpectrum3DDevice::ReleaseBuffers()
{
    Renderer->ReleaseVertexBuffer(VertexBuffer_Grid);
    Renderer->ReleaseVertexBuffer(VertexBuffer_FFT);
    VertexBuffer_Grid = 0;
    VertexBuffer_FFT = 0;
}

bool TSpectrum3DDevice::AllocateStaging(bool aRefused)
{
    PFFTVertexes = aRefused ? nullptr : new (std::nothrow) TColorVertex[kSpectrumVertexCount]();
    if (PFFTVertexes != nullptr)
        PShownVertexes = new (std::nothrow) TColorVertex[kSpectrumVertexCount]();
    return PFFTVertexes != nullptr;
}

} // namespace hg
