#include "host/environment/environment.h"

#include <unistd.h>

#include <iostream>

#include "data/shared_values.h"
#include "data/text.h"
#include "host/environment/device_dialog.h"
#include "platform/journal/journal.h"

namespace ech31 {
namespace {

// Scans the access table: it is small, and comparing here ignores trailing blanks on both
// sides whatever the backend's own comparison does.
bool accessGranted(Dictionary& dict, std::string_view user, std::string_view app,
                   std::string_view process) {
  FileLayer& files = dict.files();
  if (!files.use(FileId::ACC).ok()) return false;
  if (!files.setSql(FileId::ACC, "SELECT * FROM ACC").ok()) return false;
  ACCRecord row;
  while (files.next(FileId::ACC, row.ref()).ok()) {
    if (textEquals(row.USUARIO.view(), user) && textEquals(row.APLICACION.view(), app) &&
        textEquals(row.PROCESO.view(), process)) {
      return true;
    }
  }
  return false;
}

class HostEnvironment : public Environment {
 public:
  explicit HostEnvironment(const DeviceChoice& choice) : choice_(choice) {}

  uint8_t O_VERIFI(Dictionary& dict, std::string_view user, std::string_view application,
                   std::string_view process) override {
    bool granted = accessGranted(dict, user, application, process);
    journal().event("access", {{"user", std::string(trimRight(user))},
                               {"app", std::string(trimRight(application))},
                               {"process", std::string(trimRight(process))},
                               {"granted", granted}});
    return granted ? 1 : 0;
  }

  void O_GETDEV() override {
    DeviceChoice c = choice_;
    bool abandoned = c.cancel;
    bool confirmed = !c.cancel && !c.decline;
    if (!c.cancel && c.ask) {
      auto ask = c.ask;
      abandoned = !ask(c);
      confirmed = !abandoned;
    } else if (!c.cancel && c.askOnTerminal && isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
      abandoned = askDevice(std::cin, std::cerr, c) == DialogOutcome::Abandoned;
      confirmed = !abandoned;
    }
    std::string proceso, destino;
    shared()([&](SharedValues& v) {
      auto& q = v.QTV;
      if (abandoned) {
        q.PROCESO = "";
      } else {
        q.DESTINO = c.destino;
        q.TMPFILE = c.tmpfile;
        q.GENPRINT = c.genprint;
        q.NCOPIAS = static_cast<int16_t>(c.copies);
        q.SLCFONT = c.slcfont ? 1 : 0;
        if (c.slcfont) {
          q.TYPEFACE = c.typeface;
          q.FONTSIZE = c.fontsize;
          q.FONTSTYLE = c.fontstyle;
          q.FONTCOLOR = c.fontcolor;
        }
        q.LANDSCAPE = c.landscape ? 1 : 0;
      }
      proceso = q.PROCESO.trimmed();
      destino = q.DESTINO.trimmed();
    });
    if (confirmed) threadGlobals().GlobalResponse = 1;
    journal().event(
        "device.dialog",
        {{"process", proceso}, {"response", threadGlobals().GlobalResponse}, {"destino", destino}});
  }

 private:
  DeviceChoice choice_;
};

}  // namespace

std::unique_ptr<Environment> makeEnvironment(const DeviceChoice& choice) {
  return std::make_unique<HostEnvironment>(choice);
}

}  // namespace ech31
