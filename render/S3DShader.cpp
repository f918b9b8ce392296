// The colour shader and its base (see S3DShader.h). Runs on whichever thread
// the shader's context is current on: the window thread while it is made and
// destroyed, the render thread for frames.
#include "render/S3DShader.h"

#include "render/S3DMatrix.h"

#include <QByteArray>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QtDebug>

#include <cstring>
#include <string>

namespace {

// Reads a whole resource; raises EResNotFound naming it when it is absent.
QByteArray ReadResource(const char *aPath)
{
    // QFile reads a path beginning with ":/" from the Qt resource system, so a resource that is
    // absent and one that cannot be opened both end in the same EResNotFound.
    QFile file(QString::fromLatin1(aPath));
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound(std::string("Shader resource ") + aPath + " not found");
    return file.readAll();
}

// Number of floats of a vertex element format; 0 for formats a float
// attribute cannot take.
GLint FloatCount(TVertexFormat aFormat)
{
    // Only the four 32-bit float formats are mapped. For example, DXGI_FORMAT_R32G32B32_FLOAT (6)
    // gives 3 floats, or 12 bytes. Any other format gives 0, which CreateInputLayout rejects as an
    // invalid element.
    switch (aFormat) {
    case DXGI_FORMAT_R32_FLOAT:
        return 1;
    case DXGI_FORMAT_R32G32_FLOAT:
        return 2;
    case DXGI_FORMAT_R32G32B32_FLOAT:
        return 3;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// Float count of a float attribute type of the program; 0 for other types.
GLint AttributeFloatCount(GLenum aType)
{
    // This is the program-side counterpart of FloatCount: a vec4 input reports 4 and can be fed by
    // an element of 1 to 4 floats. Integer, double and matrix inputs give 0, so no element can
    // feed them.
    switch (aType) {
    case GL_FLOAT:
        return 1;
    case GL_FLOAT_VEC2:
        return 2;
    case GL_FLOAT_VEC3:
        return 3;
    case GL_FLOAT_VEC4:
        return 4;
    default:
        return 0;
    }
}

// Compiles one stage; 0 on failure, with the driver's log as a warning.
GLuint CompileStage(QOpenGLFunctions_3_3_Core *gl, GLenum aStage, const QByteArray &aSource, const char *aName)
{
    const GLuint shader = gl->glCreateShader(aStage);
    // A 0 from glCreateShader ends here with no log to print.
    if (shader == 0)
        return 0;
    const char *text = aSource.constData();
    const GLint length = static_cast<GLint>(aSource.size());
    // The explicit length makes GL take exactly the bytes read, without relying on a terminating
    // zero.
    gl->glShaderSource(shader, 1, &text, &length);
    gl->glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The zero-filled array of 1024 keeps the log terminated; a longer log is cut to fit.
        char log[1024] = {};
        gl->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        qWarning("Hushgauge: %s does not compile (GLSL 330 core): %s", aName, log);
        // The failed object is deleted here because the caller keeps only the 0 and has nothing to
        // release.
        gl->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// --- TDXAbstractShader ---------------------------------------------------

TDXAbstractShader::TDXAbstractShader(QOpenGLContext *, const QString &, const QString &) {}

TDXAbstractShader::~TDXAbstractShader()
{
    // In the base destructor, FreeBuffers dispatches to the base version. A descendant's own
    // FreeShaders has already cleared the names and the context, so this call then only resets
    // fields.
    FreeShaders();
}

void TDXAbstractShader::Load(QOpenGLContext *pDevice)
{
    HRESULT result = E_FAIL;
    try {
        result = LoadShaders(pDevice);
    } catch (...) {
        FreeShaders();
        throw;
    }
    // A failure code is turned into EDrawingError after the partial objects are released; callers
    // never see the HRESULT itself.
    if (Failed(result)) {
        FreeShaders();
        throw EDrawingError(kShaderFailedText);
    }
}

HRESULT TDXAbstractShader::LoadShaders(QOpenGLContext *pDevice)
{
    // Both resources are read first: a missing one raises before anything
    // is made on the device.
    const QByteArray vertexSource = ReadResource(kVertexShaderResource);
    const QByteArray pixelSource = ReadResource(kPixelShaderResource);

    // Every GL call below goes to whichever context is current. A device that is passed in but not
    // current here therefore fails before anything is created.
    if (pDevice == nullptr || QOpenGLContext::currentContext() != pDevice)
        return E_FAIL;
    // FContext is recorded before any object exists, so that after a later failure IsCurrent holds
    // and FreeShaders can delete the partial objects.
    FContext = pDevice;
    FFunctions = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(pDevice);
    // The factory gives no table when the context cannot supply the 3.3 core functions.
    if (FFunctions == nullptr)
        return E_FAIL;
    QOpenGLFunctions_3_3_Core *gl = FFunctions;

    // A stage that fails leaves the earlier names in place for Load's FreeShaders to delete.
    FVS = CompileStage(gl, GL_VERTEX_SHADER, vertexSource, "VERTEXSHADER");
    if (FVS == 0)
        return E_FAIL;
    FPS = CompileStage(gl, GL_FRAGMENT_SHADER, pixelSource, "PIXELSHADER");
    if (FPS == 0)
        return E_FAIL;
    FProgram = gl->glCreateProgram();
    if (FProgram == 0)
        return E_FAIL;
    gl->glAttachShader(FProgram, FVS);
    gl->glAttachShader(FProgram, FPS);
    gl->glLinkProgram(FProgram);
    GLint linked = GL_FALSE;
    gl->glGetProgramiv(FProgram, GL_LINK_STATUS, &linked);
    // On a link failure FVS, FPS and FProgram stay set, and Load releases them.
    if (linked != GL_TRUE) {
        char log[1024] = {};
        gl->glGetProgramInfoLog(FProgram, sizeof log, nullptr, log);
        qWarning("Hushgauge: the shader programs do not link: %s", log);
        return E_FAIL;
    }

    // InitializeLayout is virtual. The base returns E_NOTIMPL, so a shader without a layout fails
    // here, after linking.
    HRESULT result = InitializeLayout();
    if (Failed(result))
        return result;
    result = CreateInputLayout();
    if (Failed(result))
        return result;
    // FDevice is set only at this point, so Device() stays null for a shader whose programs or
    // layout failed. It is set before InitializeBuffers because descendants make their buffers on
    // FDevice.
    FDevice = pDevice;
    return InitializeBuffers();
}

// Checks the layout against the linked program (every active input fed by
// one float element with no more floats than it declares, elements inside a
// vertex), then makes the vertex array object with those inputs enabled.
HRESULT TDXAbstractShader::CreateInputLayout()
{
    QOpenGLFunctions_3_3_Core *gl = FFunctions;
    // The count must fit the fixed arrays FLayoutArray and FResolved, each of kMaxLayoutElements
    // entries.
    if (FLayoutCount <= 0 || FLayoutCount > kMaxLayoutElements)
        return E_INVALIDARG;

    std::uint32_t nextOffset = 0;
    for (int i = 0; i < FLayoutCount; ++i) {
        const D3D11_INPUT_ELEMENT_DESC &element = FLayoutArray[i];
        const GLint components = FloatCount(element.Format);
        if (element.SemanticName == nullptr || components == 0 || element.InputSlot != 0 ||
            element.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA)
            return E_INVALIDARG;
        // An appended element starts where the previous one ended. For the colour layout, POSITION
        // at 0 with 3 floats sets nextOffset to 12, so COLOR sits at 12 and ends at 28, the vertex
        // stride.
        const std::uint32_t offset =
            element.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? nextOffset : element.AlignedByteOffset;
        // Offsets must be whole floats apart and no further than 2048 bytes into a vertex.
        if (offset % 4 != 0 || offset > 2048)
            return E_INVALIDARG;
        nextOffset = offset + static_cast<std::uint32_t>(components) * 4;

        // The attribute name is the semantic plus any nonzero index: ("COLOR", 2) looks up COLOR2,
        // while ("COLOR", 0) looks up plain COLOR.
        std::string name = element.SemanticName;
        if (element.SemanticIndex != 0)
            name += std::to_string(element.SemanticIndex);
        const GLint location = gl->glGetAttribLocation(FProgram, name.c_str());
        // An element the program does not read is allowed and stays unused.
        FResolved[i] = {location < 0 ? 0u : static_cast<GLuint>(location), location < 0 ? 0 : components, offset};
    }

    GLint active = 0;
    gl->glGetProgramiv(FProgram, GL_ACTIVE_ATTRIBUTES, &active);
    // Each active input of the program must be fed by some element, and built-ins starting with
    // "gl_" are skipped. For example, a vec3 input fed by 4 floats fails (4 > 3), while 2 floats
    // pass.
    for (GLint a = 0; a < active; ++a) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        gl->glGetActiveAttrib(FProgram, static_cast<GLuint>(a), sizeof name, nullptr, &size, &type, name);
        if (std::strncmp(name, "gl_", 3) == 0)
            continue;
        const GLint location = gl->glGetAttribLocation(FProgram, name);
        const GLint declared = AttributeFloatCount(type);
        bool fed = false;
        for (int i = 0; i < FLayoutCount && !fed; ++i)
            fed = FResolved[i].Components > 0 && FResolved[i].Location == static_cast<GLuint>(location) &&
                  declared > 0 && FResolved[i].Components <= declared;
        if (!fed) {
            qWarning("Hushgauge: the vertex layout does not feed the vertex program's input %s", name);
            return E_FAIL;
        }
    }

    // The vertex array object records only which inputs are enabled; the attribute pointers are
    // set in SetVertexBuffer, once a buffer is known.
    gl->glGenVertexArrays(1, &FInputLayout);
    if (FInputLayout == 0)
        return E_FAIL;
    gl->glBindVertexArray(FInputLayout);
    for (int i = 0; i < FLayoutCount; ++i)
        if (FResolved[i].Components > 0)
            gl->glEnableVertexAttribArray(FResolved[i].Location);
    // It is unbound so that later vertex-array calls made elsewhere cannot change it.
    gl->glBindVertexArray(0);
    // glGetError reports any error still pending, including one raised before this function ran.
    return gl->glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

HRESULT TDXAbstractShader::InitializeLayout()
{
    return E_NOTIMPL;
}
HRESULT TDXAbstractShader::InitializeBuffers()
{
    return S_OK;
}
HRESULT TDXAbstractShader::FreeBuffers()
{
    return S_OK;
}

void TDXAbstractShader::FreeShaders()
{
    // GL names are deleted only in their own context; when it is not current
    // here they are forgotten, and the context frees them when it goes.
    if (!IsCurrent())
        FFunctions = nullptr;
    QOpenGLFunctions_3_3_Core *gl = FFunctions;
    if (gl != nullptr) {
        // A program or vertex array still bound would outlive its deletion.
        GLint bound = 0;
        gl->glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
        if (FProgram != 0 && static_cast<GLuint>(bound) == FProgram)
            gl->glUseProgram(0);
        gl->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        if (FInputLayout != 0 && static_cast<GLuint>(bound) == FInputLayout)
            gl->glBindVertexArray(0);
        if (FInputLayout != 0)
            gl->glDeleteVertexArrays(1, &FInputLayout);
        if (FVS != 0)
            gl->glDeleteShader(FVS);
        if (FPS != 0)
            gl->glDeleteShader(FPS);
        if (FProgram != 0)
            gl->glDeleteProgram(FProgram);
        // FreeBuffers runs while FFunctions is still set, so a descendant can delete its buffers
        // through Functions(). It is skipped when the context is not current.
        FreeBuffers();
    }
    // The names are cleared on both paths, so a second FreeShaders does nothing.
    FInputLayout = 0;
    FVS = 0;
    FPS = 0;
    FProgram = 0;
    FDevice = nullptr;
    FFunctions = nullptr;
    FContext = nullptr;
}

bool TDXAbstractShader::IsCurrent() const
{
    // This compares with FContext rather than FDevice, so it also holds during loading, before
    // FDevice is set.
    return FContext != nullptr && QOpenGLContext::currentContext() == FContext;
}

HRESULT TDXAbstractShader::Activate(QOpenGLFunctions_3_3_Core *pDC)
{
    if (pDC == nullptr || !IsCurrent())
        return E_FAIL;
    // The vertex array object carries the attribute pointers that SetVertexBuffer stored, so
    // binding it makes them apply to the next draw.
    pDC->glBindVertexArray(FInputLayout);
    pDC->glUseProgram(FProgram);
    return S_OK;
}

HRESULT TDXAbstractShader::SetVertexBuffer(QOpenGLFunctions_3_3_Core *pDC, GLuint aBuffer, GLsizei aStride,
                                           GLintptr aOffset)
{
    if (FInputLayout == 0 || pDC == nullptr || !IsCurrent())
        return E_FAIL;
    // The vertex array object is bound before the buffer so that glVertexAttribPointer writes into
    // it, recording the buffer bound at that moment.
    pDC->glBindVertexArray(FInputLayout);
    pDC->glBindBuffer(GL_ARRAY_BUFFER, aBuffer);
    // Binding 0 leaves the pointers recorded earlier untouched and only unbinds GL_ARRAY_BUFFER.
    if (aBuffer == 0)
        return S_OK;
    for (int i = 0; i < FLayoutCount; ++i) {
        const TResolvedElement &element = FResolved[i];
        if (element.Components == 0)
            continue;
        // For example, COLOR at 12 with aOffset 0 points 12 bytes into each 28-byte vertex.
        const auto offset = static_cast<GLintptr>(element.Offset) + aOffset;
        pDC->glVertexAttribPointer(element.Location, element.Components, GL_FLOAT, GL_FALSE, aStride,
                                   reinterpret_cast<const void *>(offset));
    }
    return S_OK;
}

// --- TDXColorShader --------------------------------------------------------

TDXColorShader::TDXColorShader(QOpenGLContext *pDevice, const QString &aVSFilename, const QString &aPSFilename)
    : TDXAbstractShader(pDevice, aVSFilename, aPSFilename)
{
    // Load runs from this constructor, where TDXColorShader's overrides are reachable; called from
    // the base constructor, the base versions would run instead.
    Load(pDevice);
}

TDXColorShader::TDXColorShader(QOpenGLContext *pDevice, const QString &aVSFilename, const QString &aPSFilename,
                               TDeferLoad)
    : TDXAbstractShader(pDevice, aVSFilename, aPSFilename)
{
}

TDXColorShader::~TDXColorShader()
{
    // FreeShaders is called here while virtual calls still reach TDXColorShader, so FreeBuffers
    // deletes FConstantBuffer.
    FreeShaders();
}

HRESULT TDXColorShader::InitializeLayout()
{
    // POSITION (3 floats at 0) and COLOR (4 floats appended at 12) make a 28-byte vertex, the
    // stride the renderer passes.
    FLayoutCount = 2;
    FLayoutArray[0] = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    FLayoutArray[1] = {
        "COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0};
    return S_OK;
}

HRESULT TDXColorShader::CheckMatrixBlock()
{
    QOpenGLFunctions_3_3_Core *gl = Functions();
    const GLuint block = gl->glGetUniformBlockIndex(FProgram, "MatrixBuffer");
    // The block is missing when the program does not declare it or it is not active.
    if (block == GL_INVALID_INDEX)
        return E_FAIL;
    GLint size = 0;
    gl->glGetActiveUniformBlockiv(FProgram, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // 192 bytes is three 4x4 float matrices of 64 bytes each.
    if (size != kMatrixBufferSize)
        return E_FAIL;
    const char *names[3] = {"ProjMatrix", "ViewMatrix", "ModelMatrix"};
    GLuint indices[3] = {GL_INVALID_INDEX, GL_INVALID_INDEX, GL_INVALID_INDEX};
    gl->glGetUniformIndices(FProgram, 3, names, indices);
    for (GLuint index : indices)
        if (index == GL_INVALID_INDEX)
            return E_FAIL;
    GLint offsets[3] = {-1, -1, -1};
    GLint rowMajor[3] = {1, 1, 1};
    gl->glGetActiveUniformsiv(FProgram, 3, indices, GL_UNIFORM_OFFSET, offsets);
    gl->glGetActiveUniformsiv(FProgram, 3, indices, GL_UNIFORM_IS_ROW_MAJOR, rowMajor);
    // Offsets 0, 64 and 128 with column-major order are required because SetMatrices writes raw
    // floats at exactly those places.
    for (int i = 0; i < 3; ++i)
        if (offsets[i] != 64 * i || rowMajor[i] != 0)
            return E_FAIL;
    // Ties the block to binding point 0, where SetMatrices binds the buffer.
    gl->glUniformBlockBinding(FProgram, block, kMatrixBufferBinding);
    return S_OK;
}

HRESULT TDXColorShader::InitializeBuffers()
{
    QOpenGLFunctions_3_3_Core *gl = Functions();
    if (Failed(CheckMatrixBlock()))
        return E_FAIL;
    // Clears any pending error, so the check on return reflects only this buffer's creation.
    gl->glGetError();
    gl->glGenBuffers(1, &FConstantBuffer);
    if (FConstantBuffer == 0)
        return E_FAIL;
    gl->glBindBuffer(GL_UNIFORM_BUFFER, FConstantBuffer);
    // Allocates the full 192 bytes; their contents are undefined until the first SetMatrices.
    gl->glBufferData(GL_UNIFORM_BUFFER, kMatrixBufferSize, nullptr, GL_DYNAMIC_DRAW);
    gl->glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return gl->glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

HRESULT TDXColorShader::FreeBuffers()
{
    // Functions() is null when FreeShaders found the context not current; the name is then only
    // forgotten.
    if (FConstantBuffer != 0 && Functions() != nullptr)
        Functions()->glDeleteBuffers(1, &FConstantBuffer);
    FConstantBuffer = 0;
    return S_OK;
}

HRESULT TDXColorShader::SetMatrices(QOpenGLFunctions_3_3_Core *pDC, const _D3DMATRIX &aModel, const _D3DMATRIX &aView,
                                    const _D3DMATRIX &aProjection)
{
    if (pDC == nullptr || FConstantBuffer == 0 || !IsCurrent())
        return E_FAIL;
    pDC->glBindBuffer(GL_UNIFORM_BUFFER, FConstantBuffer);
    // Invalidating the whole buffer lets the driver hand out fresh memory
    // instead of waiting for draws that still read the previous matrices.
    void *mapped =
        pDC->glMapBufferRange(GL_UNIFORM_BUFFER, 0, kMatrixBufferSize, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    // On a failed map the buffer is unbound and the binding point is left as it was.
    if (mapped == nullptr) {
        pDC->glBindBuffer(GL_UNIFORM_BUFFER, 0);
        return E_FAIL;
    }
    float *out = static_cast<float *>(mapped);
    // Projection at float 0, view at 16 and model at 32 (bytes 0, 64 and 128), the order
    // CheckMatrixBlock verified.
    WriteTransposed(aProjection, out);
    WriteTransposed(aView, out + 16);
    WriteTransposed(aModel, out + 32);
    // glUnmapBuffer returns GL_FALSE when the mapped store's contents became corrupt. The binding
    // below is still made, and E_FAIL is reported.
    const bool intact = pDC->glUnmapBuffer(GL_UNIFORM_BUFFER) == GL_TRUE;
    pDC->glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // Binding on every call makes point 0 hold this buffer even if something else was bound there
    // since.
    pDC->glBindBufferBase(GL_UNIFORM_BUFFER, kMatrixBufferBinding, FConstantBuffer);
    return intact ? S_OK : E_FAIL;
}
