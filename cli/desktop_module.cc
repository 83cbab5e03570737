// The program's desktop functions: each loads the desktop module (platform/window/
// desktop_calls.h) the first time one of them is needed and calls its entry point, so that
// runs without windows never load Qt.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/desktop/desktop.h"
#include "platform/desktop/desktop_calls.h"
#include "platform/preview/window_preview.h"
#include "platform/window/host_window.h"

namespace ech31 {
namespace {

// The outcome of the single load: either calls is set and problem is empty, or calls is null and
// problem holds the text shown to the user.
struct Module {
  const DesktopCalls* calls = nullptr;
  std::string problem;  // why it could not be loaded
};

// readlink adds no terminator, so one byte of buf is held back for it. A failed read gives an
// empty string.
std::string programDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path().string();
}

// Tries the program's own folder first, then the sibling lib folder: a program in /opt/app/bin
// looks in /opt/app/bin and then in /opt/app/lib/ech31. A candidate that exists but does not load
// does not end the search; its reason is shown only if no other one works.
Module load() {
  Module m;
  const std::string dir = programDir();
  const std::string libDir = std::filesystem::path(dir + "/../lib/ech31").lexically_normal();
  std::string tried, error;
  for (const std::string& path :
       {dir + "/" + kDesktopModuleName, libDir + "/" + kDesktopModuleName}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    tried = path;
    // RTLD_NOW resolves the module's function symbols here, so an unresolved one becomes a message
    // instead of ending the program at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      error = why ? why : "dlopen";
      continue;
    }
    auto entry = reinterpret_cast<const DesktopCalls* (*)()>(dlsym(handle, kDesktopCallsSymbol));
    const DesktopCalls* calls = entry ? entry() : nullptr;
    // The version is compared before any function of the table is called, since another version
    // may lay the table out differently.
    if (!calls || calls->version != DesktopCalls::kVersion) {
      error = "no es de esta versión del programa";
      continue;
    }
    m.calls = calls;
    return m;
  }
  m.problem = tried.empty()
                  ? "no se encuentra la biblioteca de las ventanas " +
                        std::string(kDesktopModuleName) + " junto al programa ni en " + libDir
                  : "no se pudo cargar la biblioteca de las ventanas " + tried + ": " + error;
  return m;
}

// Loads once even when several threads ask together. A failed load is kept too: later calls get
// the same problem without a new try.
const Module& module() {
  static std::once_flag once;
  static Module m;
  std::call_once(once, [] { m = load(); });
  return m;
}

// The table; only reached after checkDesktop() said Ok (the program asks it first).
const DesktopCalls& calls() {
  const Module& m = module();
  if (!m.calls) {
    std::fprintf(stderr, "ech31: %s\n", m.problem.c_str());
    std::abort();
  }
  return *m.calls;
}

}  // namespace

// The display is asked first, so a run without one is turned away before the module is loaded. The
// module then makes its own check.
Status checkDesktop() {
  if (Status display = checkDisplay(); !display.ok()) return display;
  const Module& m = module();
  return m.calls ? m.calls->checkDesktop() : Status{kWindowError, m.problem};
}

void startDesktop() {
  calls().startDesktop();
}
std::unique_ptr<MessageBox> makeWindowMessageBox() {
  return calls().makeWindowMessageBox();
}
std::unique_ptr<WindowFactory> makeWindowProgress() {
  return calls().makeWindowProgress();
}
std::unique_ptr<PreviewFactory> makeWindowPreviews() {
  return calls().makeWindowPreviews();
}
bool askDeviceInWindow(DeviceChoice& choice, Printer* printer) {
  return calls().askDeviceInWindow(choice, printer);
}
int runHostWindow(ReceiptDesk& desk) {
  return calls().runHostWindow(desk);
}
void runBesideWindows(const std::function<void()>& work) {
  calls().runBesideWindows(work);
}

}  // namespace ech31
