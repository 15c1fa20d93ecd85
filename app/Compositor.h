#pragma once

/// Whether a compositing manager draws the desktop, so that a window may have see-through corners. Wayland
/// always composites; under X11 a compositor owns the _NET_WM_CM_S<screen> selection; anything else (no display,
/// the offscreen platform) has none.
bool compositorRuns();
