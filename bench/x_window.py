"""What the desktop benchmarks read from the X server themselves: a window's
pixels, fast enough to time a fade from outside, and a window found by its
name without starting a program each time. Standard library only."""
import ctypes


class XWindowReader:
    """Reads pixels of a window straight from the X server, quickly enough to
    time a fade from outside (a 1x1 read is a fraction of a millisecond)."""

    class _XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, window_id, width, height):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XGetImage.restype = ctypes.POINTER(self._XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetSubImage.restype = ctypes.POINTER(self._XImage)
        x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(self._XImage),
                                     ctypes.c_int, ctypes.c_int]
        self.x11 = x11
        # A window that SDL replaces while it sets up its renderer must not
        # end the reader: an X error only makes the read fail.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore_errors = handler_type(lambda display, event: 0)
        x11.XSetErrorHandler(self._ignore_errors)
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.window = window_id
        # One image, reused for every read.
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.image = x11.XGetImage(self.display, window_id, 0, 0, width, height, 0xFFFFFFFF, 2)
        if not self.image:
            self.close()
            raise RuntimeError("cannot read the window")

    def close(self):
        """Gives the X server its connection back (it takes only so many)."""
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

    def __del__(self):
        self.close()

    def grab(self, x, y, w, h):
        """Rows of (r, g, b) of a w x h area (w, h within the first read)."""
        got = self.x11.XGetSubImage(self.display, self.window, x, y, w, h, 0xFFFFFFFF, 2, self.image, 0, 0)
        if not got:
            return None
        img = self.image.contents
        raw = ctypes.string_at(img.data, img.bytes_per_line * h)
        rows = []
        for row in range(h):
            line = raw[row * img.bytes_per_line:row * img.bytes_per_line + w * 4]
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, w * 4, 4)])  # BGRX
        return rows

    def pixel(self, x, y):
        rows = self.grab(x, y, 1, 1)
        return rows[0][0] if rows else None


def find_window_fast(name_prefix, timeout_s=10, proc=None):
    """The id of the first window whose name starts with `name_prefix`,
    asked of the X server every millisecond from this process (starting
    xdotool each time would take longer than what is timed)."""
    import time
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    ignore = handler_type(lambda display, event: 0)  # windows vanish while they are walked
    x11.XSetErrorHandler(ignore)
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")

    def walk(window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                              ctypes.byref(count)):
            return None
        ids = [children[i] for i in range(count.value)]
        if children:
            x11.XFree(children)
        for w in ids:
            name = ctypes.c_char_p()
            if x11.XFetchName(display, w, ctypes.byref(name)) and name.value:
                found = name.value.decode(errors="replace").startswith(name_prefix)
                x11.XFree(name)
                if found:
                    return w
            inner = walk(w)
            if inner:
                return inner
        return None

    try:
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            w = walk(x11.XDefaultRootWindow(display))
            if w:
                return w
            if proc is not None and proc.poll() is not None:
                raise RuntimeError("the program ended before its window opened")
            time.sleep(0.001)
        raise RuntimeError(f"no window {name_prefix} within {timeout_s} s")
    finally:
        x11.XCloseDisplay(display)
