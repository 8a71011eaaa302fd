#pragma once
// A window-sharing control that works, for tests of the rule: remembers each window's type and
// counts the writes.
#include "System/WindowSharing.h"

#include <QHash>

class FakeWindowSharing : public WindowSharing {
public:
    bool supported() const override { return true; }
    Type sharingType(QWindow* window) const override { return types.value(window, Type::ReadOnly); }
    void setSharingType(QWindow* window, Type type) override
    {
        types[window] = type;
        ++writes;
    }

    QHash<QWindow*, Type> types;
    int writes = 0;
};
