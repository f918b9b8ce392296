// The early set-up of Qt's Wayland shell (see WaylandShell.h).
#include "WaylandShell.h"

#include <QGuiApplication>
#include <QWindow>

namespace hg {

void SetUpWaylandShell()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
    QWindow probe;
    probe.setFlags(Qt::Window | Qt::FramelessWindowHint);
    probe.resize(1, 1);
    probe.show();
    probe.hide();
}

} // namespace hg
