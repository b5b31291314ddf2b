#pragma once

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <utility>

// JUCE installs X error handlers only in standalone applications; without one, an X error in a
// program that opens a real window ends the process (Xvfb has no window manager, so some of JUCE's
// window-manager property calls fail on every window). For the test runner and the screenshot
// tool: each kind of error is logged once and ignored. Needs no link-time X11 dependency.
namespace VARO::Test
{
namespace XErrorDetail
{
// The leading fields of Xlib's XErrorEvent.
struct XErrorFields
{
    int type;
    void* display;
    unsigned long resourceId;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};

extern "C" inline int logXError(void* /*display*/, void* event)
{
    const auto* fields = static_cast<const XErrorFields*>(event);
    static std::set<std::pair<int, int>> seen;
    if (!seen.insert({fields->errorCode, fields->requestCode}).second)
        return 0;
    std::fprintf(stderr, "X error %d (request %d) ignored\n", fields->errorCode, fields->requestCode);
    return 0;
}
} // namespace XErrorDetail

// Installs the handler when X11 is there; does nothing otherwise.
inline void installXErrorHandler()
{
    if (void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        using Handler = int (*)(void*, void*);
        using SetHandler = Handler (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(x11, "XSetErrorHandler")))
            set(&XErrorDetail::logXError);
    }
}
} // namespace VARO::Test
