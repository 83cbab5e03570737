/*
 * Picks how a run talks to the user and builds the matching set of message boxes, progress windows
 * and previews. The kind is chosen first, the interface is made from it, and the services of the
 * run then borrow its parts. The interface must therefore outlive both those services and the
 * device callbacks set here.
 */
#include "cli/user_interface.h"

#include <filesystem>

#include "cli/options.h"
#include "platform/desktop/desktop.h"
#include "platform/preview/window_preview.h"
#include "platform/window/console_terminal.h"

namespace ech31::cli {

std::optional<std::string> chooseUi(const CommandLine& cl, UiKind& out) {
  // A display that does not answer (a stale DISPLAY) leaves the console, unless qt is asked.
  // Asked only without --ui: it may load the desktop.
  std::string ui = cl.value("--ui");
  if (!cl.values.count("--ui")) {
    // The desktop is checked only when a display is available; if either test fails, a terminal
    // gives the console and anything else gives none.
    ui = displayAvailable() && checkDesktop().ok() ? "qt"
         : interactiveTerminal()                   ? "console"
                                                   : "none";
  }
  if (ui == "qt") {
    // Here a desktop that cannot start is an error and not a reason to fall back, because qt may
    // have been asked for by name.
    if (const Status p = checkDesktop(); !p.ok()) return "--ui qt: " + p.message;
    out = UiKind::Window;
  } else if (ui == "console") {
    out = UiKind::Console;
  } else if (ui == "none") {
    out = UiKind::None;
  } else {
    return "--ui admite qt, console o none (se dio \"" + ui + "\")";
  }
  return std::nullopt;
}

UserInterface makeUserInterface(UiKind ui, PreviewAnswer preview, DeviceChoice& device,
                                bool askDevice) {
  UserInterface u;
  switch (ui) {
    case UiKind::Window:
      startDesktop();
      u.messages = makeWindowMessageBox();
      u.windows = makeWindowProgress();
      u.previews =
          preview == PreviewAnswer::Ask ? makeWindowPreviews() : makeConsolePreviews(preview);
      if (askDevice) {
        // Captures the shared slot, not the printer in it: the slot is null until usePrinter()
        // fills it and is read only when the dialog is asked. Sharing it also keeps the callback
        // working after `u` is returned.
        device.ask = [printer = u.printer](DeviceChoice& c) {
          return askDeviceInWindow(c, *printer);
        };
        // A plain pointer to the message box: moving the interface leaves the box where it is, but
        // destroying the interface ends the use of this callback.
        device.tell = [messages = u.messages.get()](const std::string& text) {
          messages->show(text, "Salida de los comprobantes", kIconExclamation);
        };
      }
      break;
    case UiKind::Console:
      u.messages = makeConsoleMessageBox();
      u.windows = makeConsoleWindows();
      u.previews = makeConsolePreviews(preview);
      break;
    case UiKind::None:
      u.messages = makeSilentMessageBox();
      u.windows = makeSilentWindows();
      u.previews = makeConsolePreviews(preview);
      break;
  }
  return u;
}

Services runServices(const UserInterface& ui, Accounting& accounting, Environment& environment,
                     ReportFactory& reports, Printer& printer) {
  Services services;
  services.accounting = &accounting;
  services.environment = &environment;
  services.messages = ui.messages.get();
  services.windows = ui.windows.get();
  services.reports = &reports;
  services.previews = ui.previews.get();
  services.printer = &printer;
  // With an error code the call does not throw; on failure the path is empty and the fallback
  // below applies.
  std::error_code ec;
  services.workDir = std::filesystem::temp_directory_path(ec).string();
  if (services.workDir.empty()) services.workDir = "/tmp";
  services.syncEvery = static_cast<int>(kSyncEveryDefault);
  services.syncWithin = std::chrono::milliseconds(kSyncMsDefault);
  return services;
}

}  // namespace ech31::cli
