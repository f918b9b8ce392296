// TSamplePicture and TPanelSpectrum (see Spectrum3D.h): the spectrum
// display's inner drawing panel, its OpenGL surface and the picture over it,
// and the colour helpers the display shares with them. Window thread.
#include "Spectrum3D.h"

#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

namespace hg {

QColor ToQColor(TColor aColor)
{
    return QColor(static_cast<int>(aColor & 0xFF), static_cast<int>((aColor >> 8) & 0xFF),
                  static_cast<int>((aColor >> 16) & 0xFF));
}

void SetWidgetBackground(QWidget *aWidget, TColor aColor)
{
    QPalette palette = aWidget->palette();
    palette.setColor(QPalette::Window, ToQColor(aColor));
    aWidget->setPalette(palette);
    aWidget->setAutoFillBackground(true);
}

// ---- TSamplePicture and TPanelSpectrum ------------------------------------

TSamplePicture::TSamplePicture(QWidget *aParent) : QLabel(aParent)
{
    setScaledContents(true);
}

TPanelSpectrum::TPanelSpectrum(QWidget *aParent) : QFrame(aParent)
{
    setFrameShape(QFrame::NoFrame);
    FPicture = new TSamplePicture(this);
    FSurface = new QWindow;
    FSurface->setSurfaceType(QSurface::OpenGLSurface);
    FSurface->setFormat(TDXRenderer::SurfaceFormat());
    FContainer = QWidget::createWindowContainer(FSurface, this);
    FContainer->setFocusPolicy(Qt::NoFocus);
    UpdateChildren();
}

TPanelSpectrum::~TPanelSpectrum() = default; // the children go with the panel

void TPanelSpectrum::SetColor(TColor aColor)
{
    FColor = aColor;
    SetWidgetBackground(this, aColor);
}

void TPanelSpectrum::SetCaption(const QString &aCaption)
{
    FCaption = aCaption;
    update();
}

void TPanelSpectrum::SetSurfaceShown(bool aShown)
{
    FSurfaceShown = aShown;
    UpdateChildren();
}

void TPanelSpectrum::SetPictureVisible(bool aVisible)
{
    FPictureVisible = aVisible;
    UpdateChildren();
}

void TPanelSpectrum::PlaceAt(const QRect &aRect)
{
    setGeometry(aRect);
    FContainer->setGeometry(0, 0, aRect.width(), aRect.height());
    FPicture->setGeometry(0, 0, aRect.width(), aRect.height());
}

void TPanelSpectrum::resizeEvent(QResizeEvent *aEvent)
{
    QFrame::resizeEvent(aEvent);
    FContainer->setGeometry(rect());
    FPicture->setGeometry(rect());
}

void TPanelSpectrum::paintEvent(QPaintEvent *aEvent)
{
    QFrame::paintEvent(aEvent);
    if (FCaption.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, FCaption);
}

// A native drawing surface sits above every sibling widget, so the picture
// covers the panel by hiding the surface while the picture is visible.
void TPanelSpectrum::UpdateChildren()
{
    FPicture->setVisible(FPictureVisible);
    FContainer->setVisible(FSurfaceShown && !FPictureVisible);
    if (FPictureVisible)
        FPicture->raise();
}

} // namespace hg
