#pragma once
// Whether a window's content may appear in screen capture and screen sharing.
class QWindow;

class WindowSharing {
public:
    enum class Type {
        None,     // left out of capture and sharing
        ReadOnly, // capturable (every window's default)
    };

    virtual ~WindowSharing() = default;
    // False when the window system offers no such control.
    virtual bool supported() const = 0;
    virtual Type sharingType(QWindow* window) const = 0;
    virtual void setSharingType(QWindow* window, Type type) = 0;

    // The backend of this system.
    static WindowSharing& system();
};
