/*
 * Tells whether windows can open, from environment variables alone or, for an X display, by a
 * trial connection closed at once.
 */
#include "platform/window/display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace ech31 {
namespace {

// A variable that is set but empty counts as missing.
bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool displayAvailable() {
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

Status checkDisplay() {
  if (set("QT_QPA_PLATFORM") || set("WAYLAND_DISPLAY")) return Status::Ok();
  if (!set("DISPLAY")) {
    return {kWindowError,
            "no hay pantalla para las ventanas (DISPLAY y WAYLAND_DISPLAY están vacías)"};
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool failed = xcb_connection_has_error(c) != 0;
  // xcb_connect returns an object even on failure, so it is released in both cases, after its
  // error is read.
  xcb_disconnect(c);
  if (failed) {
    return {kWindowError, std::string("no se puede abrir la pantalla ") + std::getenv("DISPLAY")};
  }
  return Status::Ok();
}

}  // namespace ech31
