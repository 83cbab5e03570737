// The desktop as the program reaches it: the desktop library (Qt) is a module of its own,
// loaded by the program the first time it needs a window, so that a run without windows never
// loads Qt. The module hands over one table of its entry points (the functions of desktop.h,
// window_preview.h and host_window.h that the program calls); the program's own definitions of
// those functions forward to it.
//
// Ownership: the table is the module's and lives as long as the process (the module is never
// unloaded). Threading: as desktop.h. Failure: a module that cannot be loaded, or whose table
// is of another version, is said by checkDesktop() before any window is asked for.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/preview/preview.h"
#include "platform/window/device_choice.h"
#include "platform/window/host_window.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"

namespace ech31 {

class Printer;

struct DesktopCalls {
  static constexpr int kVersion = 3;
  int version = kVersion;
  Status (*checkDesktop)();
  void (*startDesktop)();
  std::unique_ptr<MessageBox> (*makeWindowMessageBox)();
  std::unique_ptr<WindowFactory> (*makeWindowProgress)();
  std::unique_ptr<PreviewFactory> (*makeWindowPreviews)();
  bool (*askDeviceInWindow)(DeviceChoice& choice, Printer* printer);
  int (*runHostWindow)(ReceiptDesk& desk);
  void (*runBesideWindows)(const std::function<void()>& work);
};

// The file name of the module, looked for beside the program and in ../lib/ech31 from it.
inline constexpr const char* kDesktopModuleName = "libech31-desktop.so";
// The name of the module's function that returns its table.
inline constexpr const char* kDesktopCallsSymbol = "ech31DesktopCalls";

}  // namespace ech31

extern "C" const ech31::DesktopCalls* ech31DesktopCalls();
