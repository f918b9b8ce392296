// TDXRenderer (see S3DRenderer.h): made and destroyed on the window thread,
// its frames drawn on the render thread that the context is handed to.
#include "render/S3DRenderer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <limits>

// Double-buffered, no wait for vertical blank. The window's surface only
// receives finished frames: no samples, no depth, no stencil of its own, and
// no alpha: smooth lines leave their coverage in the render target's alpha,
// which a window with an alpha channel would hand to the compositor as
// translucency.
QSurfaceFormat TDXRenderer::SurfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSamples(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(0);
    return format;
}

namespace {

constexpr GLsizei kVertexStride = sizeof(TColorVertex);

bool SameSurfaceFormat(const QSurfaceFormat &a, const QSurfaceFormat &b)
{
    return a.renderableType() == b.renderableType() && a.majorVersion() == b.majorVersion() &&
           a.minorVersion() == b.minorVersion() && a.profile() == b.profile() && a.samples() == b.samples() &&
           a.depthBufferSize() == b.depthBufferSize() && a.stencilBufferSize() == b.stencilBufferSize() &&
           a.alphaBufferSize() == b.alphaBufferSize() && a.swapInterval() == b.swapInterval();
}

} // namespace

TDXRenderer::TDXRenderer(QWindow *aHWND, std::int32_t aWidth, std::int32_t aHeight, std::uint32_t AALevel)
{
    FReady.store(false, std::memory_order_relaxed);
    FEnableVSync = false;
    HRESULT result = E_FAIL;
    try {
        result = InitializeDevice(aHWND, aWidth, aHeight, AALevel);
    } catch (...) {
        ReleaseAll();
        throw;
    }
    if (Failed(result)) {
        ReleaseAll();
        throw EDrawingError(kRendererFailedText);
    }
}

TDXRenderer::~TDXRenderer()
{
    FreeDevice();
}

HRESULT TDXRenderer::InitializeDevice(QWindow *aHWND, std::int32_t aWidth, std::int32_t aHeight, std::uint32_t AALevel)
{
    // A surface of no pixels or no samples cannot be made.
    if (aHWND == nullptr || aWidth <= 0 || aHeight <= 0 || AALevel == 0)
        return E_FAIL;

    // 1. Context on the window's surface.
    HRESULT result = PrepareWindow(aHWND);
    if (Failed(result))
        return result;
    FDevice = new QOpenGLContext;
    FDevice->setFormat(SurfaceFormat());
    if (!FDevice->create())
        return E_FAIL;
    FSwapchain = aHWND;
    if (!FDevice->makeCurrent(aHWND))
        return E_FAIL;
    const QSurfaceFormat made = FDevice->format();
    if (made.renderableType() != QSurfaceFormat::OpenGL ||
        std::make_pair(made.majorVersion(), made.minorVersion()) < std::make_pair(3, 3))
        return E_FAIL;
    FDeviceContext = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(FDevice);
    if (FDeviceContext == nullptr)
        return E_FAIL;
    FCurrentFeatureLevel = 0x3300;

    // 2., 3. and 5. The render target with its colour and depth-stencil
    // buffers, bound for drawing.
    result = CreateRenderTarget(aWidth, aHeight, AALevel);
    if (Failed(result))
        return result;

    // 4. to 7. States and viewport.
    result = SetStates(aWidth, aHeight);
    if (Failed(result))
        return result;

    // 8. to 10. Default matrices.
    FProjMatrix = DefaultProjectionMatrix(aWidth, aHeight);
    FViewMatrix = DefaultViewMatrix();
    FModelMatrix = MatrixIdentity();

    // 11. to 13. The colour shader, its matrices and its binding.
    FShader = std::make_unique<TDXColorShader>(FDevice, QString(), QString());
    result = FShader->SetMatrices(FDeviceContext, FModelMatrix, FViewMatrix, FProjMatrix);
    if (Failed(result))
        return result;
    result = FShader->Activate(FDeviceContext);
    if (Failed(result))
        return result;

    // 14.
    FReady.store(true, std::memory_order_relaxed);
    return result;
}

// The window's visual is chosen when its native window is made, so the
// window gets the format here: made now when it has no native window yet,
// made again when it was made for another format.
HRESULT TDXRenderer::PrepareWindow(QWindow *aHWND)
{
    const QSurfaceFormat format = SurfaceFormat();
    const bool fits =
        aHWND->surfaceType() == QSurface::OpenGLSurface && SameSurfaceFormat(aHWND->requestedFormat(), format);
    if (aHWND->handle() != nullptr && fits)
        return S_OK;
    const bool wasVisible = aHWND->isVisible();
    if (aHWND->handle() != nullptr)
        aHWND->destroy();
    aHWND->setSurfaceType(QSurface::OpenGLSurface);
    aHWND->setFormat(format);
    aHWND->create();
    if (aHWND->handle() == nullptr)
        return E_FAIL;
    if (wasVisible)
        aHWND->setVisible(true);
    return S_OK;
}

// The samples are the render target's, never the window's: whatever the
// window system offers, a level the driver supports for renderbuffers is
// drawn with exactly that many samples. Level 1 is a plain, single-sampled
// target. A level above GL_MAX_SAMPLES, or one the driver rounds to another
// count, fails: no other count is tried.
HRESULT TDXRenderer::CreateRenderTarget(std::int32_t aWidth, std::int32_t aHeight, std::uint32_t AALevel)
{
    QOpenGLFunctions_3_3_Core *gl = FDeviceContext;
    gl->glGetError();
    GLint maxSamples = 0, maxSize = 0;
    gl->glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (AALevel > static_cast<std::uint32_t>(std::max(maxSamples, 1)) || aWidth > maxSize || aHeight > maxSize)
        return E_FAIL;
    const GLsizei samples = AALevel == 1 ? 0 : static_cast<GLsizei>(AALevel);

    auto makeBuffer = [&](GLuint &aBuffer, GLenum aFormat) {
        gl->glGenRenderbuffers(1, &aBuffer);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, aBuffer);
        gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, aFormat, aWidth, aHeight);
        GLint made = -1;
        gl->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &made);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
        return aBuffer != 0 && made == samples;
    };
    if (!makeBuffer(FColorBuffer, GL_RGBA8) || !makeBuffer(FDepthStencilBuffer, GL_DEPTH24_STENCIL8))
        return E_FAIL;

    gl->glGenFramebuffers(1, &FRenderTarget);
    if (FRenderTarget == 0)
        return E_FAIL;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, FRenderTarget);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, FColorBuffer);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, FDepthStencilBuffer);
    gl->glDrawBuffer(GL_COLOR_ATTACHMENT0);
    gl->glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || gl->glGetError() != GL_NO_ERROR)
        return E_FAIL;
    FTargetWidth = aWidth;
    FTargetHeight = aHeight;
    return S_OK;
}

HRESULT TDXRenderer::SetStates(std::int32_t aWidth, std::int32_t aHeight)
{
    QOpenGLFunctions_3_3_Core *gl = FDeviceContext;

    // Depth and stencil: no depth test and no depth writes, so later drawing
    // covers earlier; the stencil test always passes, and with the depth
    // test off no stencil value ever changes.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDepthMask(GL_FALSE);
    gl->glDepthFunc(GL_LESS);
    gl->glEnable(GL_STENCIL_TEST);
    gl->glStencilMask(0xFF);
    gl->glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 1, 0xFF);
    gl->glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    gl->glStencilOpSeparate(GL_BACK, GL_KEEP, GL_DECR_WRAP, GL_KEEP);

    // Rasteriser: solid fill, back faces culled, clockwise triangles face the
    // viewer, depth clipping on, no scissor, smooth lines.
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl->glEnable(GL_CULL_FACE);
    gl->glCullFace(GL_BACK);
    gl->glFrontFace(GL_CW);
    gl->glDisable(GL_DEPTH_CLAMP);
    // The vertex program's clip distance 0 is clip z: with it, depth
    // clipping keeps 0 <= z <= w, the range the projections map to.
    gl->glEnable(GL_CLIP_DISTANCE0);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glDisable(GL_BLEND);
    // Lines are not rasterised per sample: every pixel a line touches gets
    // its colour in all of its samples, so that the resolve keeps it whole.
    // Per-sample coverage would leave a line lying on a pixel edge with two
    // samples in each of two rows (half its colour), and the curve's short
    // segments (a fifth of a pixel each) with fewer still: a flat curve
    // would show as a faint, dotted line. With blending off, the coverage
    // that smoothing computes only reaches the alpha channel.
    gl->glDisable(GL_MULTISAMPLE);
    gl->glEnable(GL_LINE_SMOOTH);

    // Viewport over the whole surface, depth range 0 to 1.
    FViewport = {0.0f, 0.0f, static_cast<float>(aWidth), static_cast<float>(aHeight), 0.0f, 1.0f};
    gl->glViewport(0, 0, aWidth, aHeight);
    gl->glDepthRange(FViewport.MinDepth, FViewport.MaxDepth);

    return gl->glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

HRESULT TDXRenderer::FreeDevice()
{
    FHandOvers.load(std::memory_order_acquire);
    if (!Ready())
        return E_FAIL;
    ReleaseAll();
    return S_OK;
}

void TDXRenderer::ReleaseAll()
{
    // GL names are deleted only where the context may be current; anywhere
    // else they go with the context itself.
    const bool current = EnsureCurrent();
    FShader.reset();
    if (current) {
        QOpenGLFunctions_3_3_Core *gl = FDeviceContext;
        gl->glBindFramebuffer(GL_FRAMEBUFFER, FDevice->defaultFramebufferObject());
        if (FRenderTarget != 0)
            gl->glDeleteFramebuffers(1, &FRenderTarget);
        if (FDepthStencilBuffer != 0)
            gl->glDeleteRenderbuffers(1, &FDepthStencilBuffer);
        if (FColorBuffer != 0)
            gl->glDeleteRenderbuffers(1, &FColorBuffer);
    }
    FRenderTarget = 0;
    FDepthStencilBuffer = 0;
    FColorBuffer = 0;
    FDeviceContext = nullptr;
    if (FDevice != nullptr) {
        if (current)
            FDevice->doneCurrent();
        if (FDevice->thread() == QThread::currentThread())
            delete FDevice;
        else
            FDevice->deleteLater();
        FDevice = nullptr;
    }
    FSwapchain = nullptr;
    FBoundVertexCount = 0;
    FReady.store(false, std::memory_order_relaxed);
}

bool TDXRenderer::EnsureCurrent()
{
    FHandOvers.load(std::memory_order_acquire);
    if (FDevice == nullptr)
        return false;
    const bool current = QOpenGLContext::currentContext() == FDevice;
    if (FSwapchain.isNull()) {
        // The window went first: nothing may be drawn on its surface.
        if (current)
            FDevice->doneCurrent();
        return false;
    }
    if (current)
        return true;
    // Qt aborts when a context is made current on a thread it does not
    // belong to; that is a caller's mistake reported as a failure here.
    if (FDevice->thread() != QThread::currentThread())
        return false;
    if (!FDevice->makeCurrent(FSwapchain))
        return false;
    // Drawing goes to the render target, whatever a platform binds on
    // making a context current.
    if (FRenderTarget != 0)
        FDeviceContext->glBindFramebuffer(GL_FRAMEBUFFER, FRenderTarget);
    return true;
}

HRESULT TDXRenderer::Clear(TFourSingleArray aColor)
{
    if (!Ready() || !EnsureCurrent())
        return E_FAIL;
    QOpenGLFunctions_3_3_Core *gl = FDeviceContext;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, FRenderTarget);
    gl->glClearColor(aColor[0], aColor[1], aColor[2], aColor[3]);
    gl->glClearDepth(1.0);
    // Depth writes are off for drawing, and glClear obeys the depth mask.
    gl->glDepthMask(GL_TRUE);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glDepthMask(GL_FALSE);
    return S_OK;
}

HRESULT TDXRenderer::ClearColor(TFourSingleArray aColor)
{
    if (!Ready() || !EnsureCurrent())
        return E_FAIL;
    QOpenGLFunctions_3_3_Core *gl = FDeviceContext;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, FRenderTarget);
    gl->glClearColor(aColor[0], aColor[1], aColor[2], aColor[3]);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    return S_OK;
}

HRESULT TDXRenderer::Present()
{
    if (!Ready() || !EnsureCurrent())
        return E_FAIL;
    // The context is made current on the window's surface again before
    // every swap. A window system may make the surface only once the window
    // has a size, or make it anew (Wayland's EGL surface): a context made
    // current before that stays current on no surface, and its swaps show
    // nothing. Made current again, Qt also holds the window system's resizes
    // of the surface back until the swap.
    if (!FDevice->makeCurrent(FSwapchain))
        return E_FAIL;
    // Resolve: each pixel's samples become one pixel of the window's back
    // buffer (a plain copy for level 1). Same size on both sides, as a
    // multisampled source requires.
    QOpenGLFunctions_3_3_Core *gl = FDeviceContext;
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, FRenderTarget);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, FDevice->defaultFramebufferObject());
    gl->glBlitFramebuffer(0, 0, FTargetWidth, FTargetHeight, 0, 0, FTargetWidth, FTargetHeight, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    FDevice->swapBuffers(FSwapchain);
    FPresents.fetch_add(1, std::memory_order_relaxed);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, FRenderTarget);
    return S_OK;
}

bool TDXRenderer::MoveToThread(QThread *aThread)
{
    FHandOvers.load(std::memory_order_acquire);
    if (FDevice == nullptr || aThread == nullptr || FDevice->thread() != QThread::currentThread())
        return false;
    if (QOpenGLContext::currentContext() == FDevice)
        FDevice->doneCurrent();
    FDevice->moveToThread(aThread);
    FHandOvers.fetch_add(1, std::memory_order_release);
    return true;
}

bool TDXRenderer::MakeCurrent()
{
    return EnsureCurrent();
}

void TDXRenderer::DoneCurrent()
{
    if (FDevice != nullptr && QOpenGLContext::currentContext() == FDevice)
        FDevice->doneCurrent();
}

HRESULT TDXRenderer::CreateVertexBuffer(GLuint &aBuffer, const TColorVertex *aVertices, std::int32_t aCount,
                                        bool aDynamic)
{
    if (!Ready() || !EnsureCurrent())
        return E_FAIL;
    if (aBuffer != 0 || aCount <= 0 || aCount > std::numeric_limits<std::int32_t>::max() / kVertexStride)
        return E_INVALIDARG;
    QOpenGLFunctions_3_3_Core *gl = FDeviceContext;
    gl->glGetError();
    GLuint buffer = 0;
    gl->glGenBuffers(1, &buffer);
    if (buffer == 0)
        return E_FAIL;
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(aCount) * kVertexStride, aVertices,
                     aDynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (gl->glGetError() != GL_NO_ERROR) {
        gl->glDeleteBuffers(1, &buffer);
        return E_FAIL;
    }
    aBuffer = buffer;
    return S_OK;
}

HRESULT TDXRenderer::UpdateVertexBuffer(GLuint aBuffer, const TColorVertex *aVertices, std::int32_t aCount)
{
    if (!Ready() || !EnsureCurrent())
        return E_FAIL;
    if (aCount == 0)
        return S_OK;
    QOpenGLFunctions_3_3_Core *gl = FDeviceContext;
    if (aBuffer == 0 || aVertices == nullptr || aCount < 0 || gl->glIsBuffer(aBuffer) != GL_TRUE)
        return E_INVALIDARG;
    gl->glBindBuffer(GL_ARRAY_BUFFER, aBuffer);
    GLint size = 0;
    gl->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(aCount) * kVertexStride;
    if (bytes > size) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        return E_INVALIDARG;
    }
    const GLbitfield discard = bytes == size ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_INVALIDATE_RANGE_BIT;
    void *mapped = gl->glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | discard);
    if (mapped == nullptr) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        return E_FAIL;
    }
    std::memcpy(mapped, aVertices, static_cast<std::size_t>(bytes));
    const bool intact = gl->glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return intact ? S_OK : E_FAIL;
}

void TDXRenderer::ReleaseVertexBuffer(GLuint &aBuffer)
{
    if (aBuffer != 0 && EnsureCurrent())
        FDeviceContext->glDeleteBuffers(1, &aBuffer);
    aBuffer = 0;
}

HRESULT TDXRenderer::SetVertexBuffer(GLuint aBuffer)
{
    if (!Ready() || !EnsureCurrent())
        return E_FAIL;
    QOpenGLFunctions_3_3_Core *gl = FDeviceContext;
    FBoundVertexCount = 0;
    if (aBuffer != 0) {
        if (gl->glIsBuffer(aBuffer) != GL_TRUE) {
            FShader->SetVertexBuffer(gl, 0, kVertexStride, 0);
            return E_INVALIDARG;
        }
        gl->glBindBuffer(GL_ARRAY_BUFFER, aBuffer);
        GLint size = 0;
        gl->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        FBoundVertexCount = size / kVertexStride;
    }
    return FShader->SetVertexBuffer(gl, aBuffer, kVertexStride, 0);
}

void TDXRenderer::SetPrimitiveTopology(TPrimitiveTopology aTopology)
{
    switch (aTopology) {
    case TPrimitiveTopology::PointList:
        FTopology = GL_POINTS;
        break;
    case TPrimitiveTopology::LineList:
        FTopology = GL_LINES;
        break;
    case TPrimitiveTopology::LineStrip:
        FTopology = GL_LINE_STRIP;
        break;
    }
}

HRESULT TDXRenderer::Draw(std::int32_t aVertexCount, std::int32_t aStartVertex)
{
    if (!Ready() || !EnsureCurrent())
        return E_FAIL;
    if (aVertexCount <= 0)
        return S_OK;
    const long long first = std::max<long long>(aStartVertex, 0);
    const long long end = std::min<long long>(static_cast<long long>(aStartVertex) + aVertexCount, FBoundVertexCount);
    if (end <= first)
        return S_OK;
    FDeviceContext->glDrawArrays(FTopology, static_cast<GLint>(first), static_cast<GLsizei>(end - first));
    return S_OK;
}
