// A device list that ignores the wheel while closed (see DeviceComboBox.h).
// Window thread only.
#include "DeviceComboBox.h"

#include <QWheelEvent>

TDeviceComboBox::TDeviceComboBox(QWidget *parent) : QComboBox(parent) {}

void TDeviceComboBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
