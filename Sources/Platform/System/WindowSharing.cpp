/*
 * Hands callers one Linux backend, built on first use and shared.
 */
#include "System/WindowSharing.h"

#include "System/LinuxWindowSharing.h"

WindowSharing& WindowSharing::system()
{
    static LinuxWindowSharing backend;
    return backend;
}
