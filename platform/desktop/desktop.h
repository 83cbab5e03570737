// The desktop: the run's windows drawn with Qt (progress window, message boxes, the
// output-device dialog), beside the console and silent ones. Declared without Qt so that the
// program can choose them without its other parts seeing Qt; defined in *_qt.cc files of the
// desktop library.
//
// Threading: the windows live on the thread that started the desktop (the process's main
// thread, the window thread). A run with windows goes on a thread of its own
// (runBesideWindows), so the window thread never waits on the database or the printer and
// keeps painting; every window call the run makes is carried to the window thread and waited
// for (onWindowThread). No window object is made, touched or deleted on another thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window/device_choice.h"
#include "platform/window/display_check.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"

class QWidget;

namespace ech31 {

class Printer;

// The window the run's dialogs belong to and are centred on (the host window while it runs
// a batch); nullptr: none, they centre on the screen. Window thread only.
QWidget* dialogOwner();
void setDialogOwner(QWidget* owner);

// Ok when windows can be shown: QT_QPA_PLATFORM names a platform, WAYLAND_DISPLAY a display,
// or the X display of DISPLAY answers; otherwise a kWindowError saying why not, in Spanish.
// (The window system would end the process if it started without one.) In the program, also
// why the desktop module (platform/desktop/desktop_calls.h) cannot be loaded.
Status checkDesktop();

// The same from the display alone, without Qt: checkDisplay() (platform/window/display_check.h).

// Starts the window system for this process once (the platform chosen by QT_QPA_PLATFORM or
// the display); later calls do nothing. Must be called on the main thread before any window.
void startDesktop();

// Lets the window system paint pending changes and answer the user, at most every
// `everyMs` milliseconds (0: now). Does nothing while a run goes on beside the windows (the
// window thread's own loop paints then).
void keepWindowsAlive(int everyMs = 40);
// Runs `work` on a thread of its own and returns when it is over; meanwhile the window
// thread (the caller) runs its event loop, so every window repaints and answers. Everything
// `work` keeps per thread (the dictionary, the response code, the text file) is on that one
// thread for the whole call. An exception `work` throws is thrown again here. Called on the
// window thread; without the desktop, or on another thread, `work` runs where it is called.
void runBesideWindows(const std::function<void()>& work);
// Runs `work` on the window thread and returns when it is done: at once when called there,
// otherwise handed to the window thread's loop and waited for. Every window entry point of
// the desktop goes through it.
void onWindowThread(const std::function<void()>& work);

std::unique_ptr<MessageBox> makeWindowMessageBox();
std::unique_ptr<WindowFactory> makeWindowProgress();

// The output-device dialog in a window, starting from the values of `choice`. Aceptar
// writes the answers into `choice` and returns true; Cancelar, Escape or closing the window
// return false (abandoned) and leave `choice` as it was. The printers are those CUPS lists
// (the default one selected); the one chosen becomes `genprint`, and, when `printer` is given
// and the destination is not Disco, the device `printer` prints to.
bool askDeviceInWindow(DeviceChoice& choice, Printer* printer);

// Dialog units of a stored layout in pixels of the dialog font: x and widths in quarters of
// its average character width, y and heights in eighths of its height.
struct DialogUnits {
  double charWidth = 0, charHeight = 0;
  int x(int units) const;
  int y(int units) const;
};
DialogUnits dialogUnits();

}  // namespace ech31
