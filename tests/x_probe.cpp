/*
 * Lets a test ask an X server what is on its screen and act on the pointer and the screen saver.
 * The constructor opens a connection that the other methods share, and ready() tells whether it
 * opened with both extensions present. It must be asked first, as the other methods use the
 * display unchecked. Questions about a window look it up by title again each time, so no window id
 * is kept between calls. The methods that change something wait for the server before they return,
 * so a following check sees the effect.
 */
#include "x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

namespace {

// A window can go between finding it and asking about it; Xlib's own
// handler would end the tests for that. The failing call returns 0.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

// `ready` stays false unless the display opened and both extensions were found.
struct XProbe::Connection {
    Display *display = nullptr;
    bool ready = false;
};

XProbe::XProbe(const std::string &display) : x(std::make_unique<Connection>())
{
    // The handler belongs to the whole process, not to this connection, and stays after the probe
    // is gone. A lost connection does not come through it and still ends the program.
    XSetErrorHandler(ignoreError);
    x->display = XOpenDisplay(display.c_str());
    if (!x->display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    // XFixes answers no request before the client has named its version.
    const bool fixes = XFixesQueryExtension(x->display, &event, &error) &&
                       XFixesQueryVersion(x->display, &major, &minor) && major >= 1;
    const bool saver = XScreenSaverQueryExtension(x->display, &event, &error);
    x->ready = fixes && saver;
}

XProbe::~XProbe()
{
    // After a failed open the display is null, which XCloseDisplay does not accept.
    if (x->display)
        XCloseDisplay(x->display);
}

bool XProbe::ready() const
{
    return x->ready;
}

std::string XProbe::Rect::text() const
{
    return std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(this->x) + "," +
           std::to_string(y);
}

XProbe::Rect XProbe::screen() const
{
    Screen *s = DefaultScreenOfDisplay(x->display);
    return {0, 0, WidthOfScreen(s), HeightOfScreen(s)};
}

namespace {

// The mapped window titled `title` at or below `w`, depth first; 0 if none.
// A window manager puts each top-level window into a frame of its own.
Window findBelow(Display *display, Window w, const std::string &title, int depth)
{
    // A window is viewable only if all its ancestors are mapped too, so an unmapped one rules out
    // its whole subtree.
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable)
        return 0;
    char *name = nullptr;
    const bool named = XFetchName(display, w, &name) && name && title == name;
    if (name)
        XFree(name);
    if (named)
        return w;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // At depth 0 the window's own title has already been compared; only its children are left out.
    if (depth == 0 || !XQueryTree(display, w, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = findBelow(display, children[i], title, depth - 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

unsigned long XProbe::findWindow(const std::string &title) const
{
    // The root is looked at with depth 3, so titles are found down to three levels below it.
    return findBelow(x->display, DefaultRootWindow(x->display), title, 3);
}

std::optional<XProbe::Rect> XProbe::window(const std::string &title) const
{
    XWindowAttributes a;
    const Window w = findWindow(title);
    Window child = 0;
    int rx = 0, ry = 0;
    // The attributes give a position within the parent, which may be a window manager's frame.
    // Translating the window's own origin gives the place on screen: a borderless window at 2,20
    // in a frame whose inside starts at 100,50 is at 102,70.
    if (!w || !XGetWindowAttributes(x->display, w, &a) ||
        !XTranslateCoordinates(x->display, w, DefaultRootWindow(x->display), 0, 0, &rx, &ry, &child))
        return std::nullopt;
    return Rect{rx, ry, a.width, a.height};
}

bool XProbe::windowManagerRunning() const
{
    const Atom check = XInternAtom(x->display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The call also returns Success when the property is absent, so the type and the count decide.
    const bool found = XGetWindowProperty(x->display, DefaultRootWindow(x->display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return found;
}

bool XProbe::statesFullScreen(const std::string &title) const
{
    const Window w = findWindow(title);
    if (!w)
        return false;
    const Atom state = XInternAtom(x->display, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(x->display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(x->display, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) !=
        Success)
        return false;
    bool found = false;
    // An unset property comes back with type None, which counts as not full screen.
    if (data && type == XA_ATOM && format == 32) {
        const Atom *atoms = reinterpret_cast<const Atom *>(data); // format 32 comes as longs
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == full;
    }
    if (data)
        XFree(data);
    return found;
}

// Gives -1 if the server returns no image and 0 if the pointer is wholly transparent, so a hidden
// pointer can be told from a failure.
int XProbe::visiblePointerPixels() const
{
    XFixesCursorImage *image = XFixesGetCursorImage(x->display);
    if (!image)
        return -1;
    int visible = 0;
    for (int i = 0; i < int(image->width) * int(image->height); ++i)
        visible += (image->pixels[i] >> 24 & 0xFF) != 0; // ARGB, one to a long
    XFree(image);
    return visible;
}

void XProbe::movePointer(int px, int py) const
{
    XWarpPointer(x->display, None, DefaultRootWindow(x->display), 0, 0, 0, 0, px, py);
    // Xlib buffers requests; the sync sends this one and waits until the server has handled it.
    // False keeps queued events.
    XSync(x->display, False);
}

void XProbe::setScreenSaverTimeout(int seconds) const
{
    XSetScreenSaver(x->display, seconds, 0, PreferBlanking, AllowExposures);
    XSync(x->display, False);
}

void XProbe::resetScreenSaver() const
{
    XResetScreenSaver(x->display);
    XSync(x->display, False);
}

bool XProbe::screenSaverOn() const
{
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    // False also stands for a failed query and for a saver that is disabled, not just for one that
    // is off.
    const bool on = XScreenSaverQueryInfo(x->display, DefaultRootWindow(x->display), info) &&
                    info->state == ScreenSaverOn;
    XFree(info);
    return on;
}
