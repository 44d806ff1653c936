// Test helper: waits up to argv[2] seconds for the top-level window titled
// argv[1], prints its size and minimum size, waits (as long again) until
// the file argv[3] exists, then asks the window to close the way a window
// manager does (WM_DELETE_WINDOW).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Looks only at the direct children of the root window. It returns the first one whose WM_NAME
// equals the title exactly and which is mapped and viewable, or 0 if there is none or the tree
// query fails.
Window find_titled(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  // XQueryTree overwrites root with the root it reports. The children array is allocated by Xlib
  // and freed after the loop.
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attrs;
      // Requiring IsViewable skips a titled window that is not shown yet, so the size read later
      // belongs to the window on screen.
      if (title == name && XGetWindowAttributes(display, children[i], &attrs) && attrs.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 marks wrong usage or no display; 1 marks a window that never appeared in time.
  if (argc != 4) {
    std::fprintf(stderr, "usage: close_window <title> <seconds> <go-file>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "close_window: no display\n");
    return 2;
  }
  // std::stoi throws on a non-numeric seconds argument, which ends the program.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[2]));
  Window window = 0;
  // The window may not exist yet when this helper starts, so the search is repeated every 200 ms
  // until the deadline.
  while (!(window = find_titled(display, argv[1]))) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "close_window: no window titled %s\n", argv[1]);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  XWindowAttributes attrs;
  XGetWindowAttributes(display, window, &attrs);
  XSizeHints hints{};
  long supplied = 0;
  // If the hints carry no PMinSize, the minimum is printed as 0x0.
  XGetWMNormalHints(display, window, &hints, &supplied);
  // The end-to-end test searches its output for this line, for example "size 1280x800 min
  // 900x600".
  std::printf("size %dx%d min %dx%d\n", attrs.width, attrs.height, (hints.flags & PMinSize) ? hints.min_width : 0,
              (hints.flags & PMinSize) ? hints.min_height : 0);
  // Stdout goes to a file, so it is flushed here to get the line out before the helper waits.
  std::fflush(stdout);
  const auto go_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[2]));
  // If the go-file never appears, the close is sent anyway once this second deadline passes.
  while (access(argv[3], F_OK) != 0 && std::chrono::steady_clock::now() < go_deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // This builds the client message a window manager sends: type WM_PROTOCOLS with WM_DELETE_WINDOW
  // in the first data slot. The program then goes through its normal close handling instead of
  // having the window destroyed.
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // The flush pushes the queued event to the server before the connection is closed.
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
