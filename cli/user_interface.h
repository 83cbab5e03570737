// The user interface of a run: windows (Qt), the console, or nothing shown.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "host/environment/environment.h"
#include "platform/preview/preview.h"
#include "platform/printer/printer.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"
#include "voucher/services.h"

namespace ech31::cli {

enum class UiKind { None, Console, Window };

// `--ui qt|console|none`; without it: qt when a display is available, else console on a
// terminal, else none.
std::optional<std::string> chooseUi(const CommandLine& cl, UiKind& out);

// The message boxes, progress window and preview of a run, and the device dialog: with
// windows and `askDevice`, `device.ask` is set so the dialog is asked in a window (the
// printer chosen there goes to the printer given by usePrinter()). The preview is a window
// when the answer is Ask; otherwise it answers `preview` without showing anything.
struct UserInterface {
  std::unique_ptr<MessageBox> messages;
  std::unique_ptr<WindowFactory> windows;
  std::unique_ptr<PreviewFactory> previews;
  void usePrinter(Printer* p) { *printer = p; }
  std::shared_ptr<Printer*> printer = std::make_shared<Printer*>(nullptr);
};
UserInterface makeUserInterface(UiKind ui, PreviewAnswer preview, DeviceChoice& device,
                                bool askDevice);

// The services of one run over `ui`'s windows and the given libraries (all borrowed, they
// outlive the run), with the page images' folder in the system's temporary folder.
Services runServices(const UserInterface& ui, Accounting& accounting, Environment& environment,
                     ReportFactory& reports, Printer& printer);

}  // namespace ech31::cli
