#include "WindowSharing.h"

#include "LinuxWindowSharing.h"

WindowSharing& WindowSharing::system()
{
    static LinuxWindowSharing backend;
    return backend;
}
