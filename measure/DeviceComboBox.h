// A device list of the main window: a pick-only drop-down list that the
// mouse wheel does not scroll while it is closed. Window thread only.
#pragma once

#include <QComboBox>

class TDeviceComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDeviceComboBox(QWidget *parent = nullptr);

protected:
    // A closed list would step to the next entry and report it as picked,
    // which releases the input's capture and opens another source: a wheel
    // turned over the window on the way to somewhere else must not do that.
    // The event goes on to the parent instead. The opened list scrolls as
    // usual (its view gets the wheel, not this widget).
    void wheelEvent(QWheelEvent *event) override;
};
