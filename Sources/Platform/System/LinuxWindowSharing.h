#pragma once
// X11 and Wayland let no client keep its windows out of another program's screen capture: every
// window stays capturable and the control reports itself unsupported.
#include "System/WindowSharing.h"

class LinuxWindowSharing : public WindowSharing {
public:
    bool supported() const override { return false; }
    Type sharingType(QWindow*) const override { return Type::ReadOnly; }
    void setSharingType(QWindow*, Type) override { }
};
