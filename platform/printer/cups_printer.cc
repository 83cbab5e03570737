#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/printer/print_file.h"
#include "platform/printer/printer.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

std::string jobStateText(int state) {
  switch (state) {
    case IPP_JSTATE_STOPPED:
      return "detenido";
    case IPP_JSTATE_CANCELED:
      return "cancelado";
    case IPP_JSTATE_ABORTED:
      return "abortado";
    default:
      return "sin terminar";
  }
}

// Waits until the job has left the queue's active states. Empty on completion.
std::string waitForJob(const std::string& dest, int jobId, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, dest.c_str(), 0, CUPS_WHICHJOBS_ALL);
    int state = -1;
    for (int i = 0; i < n; ++i) {
      if (jobs[i].id == jobId) state = jobs[i].state;
    }
    cupsFreeJobs(n, jobs);
    if (state == IPP_JSTATE_COMPLETED) return {};
    if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED ||
        state == IPP_JSTATE_STOPPED) {
      return "La impresora " + dest + " no terminó el trabajo " + std::to_string(jobId) + " (" +
             jobStateText(state) + ").";
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return "La impresora " + dest + " no confirmó el trabajo " + std::to_string(jobId) + " en " +
             std::to_string(limit.count()) + " segundos.";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

class CupsPrinter : public Printer {
 public:
  CupsPrinter() {
    const char* d = cupsGetDefault();
    device_ = d ? d : "";
  }

  std::string print(const std::string& pdfPath, const std::string& title) override {
    bool toFile;
    std::string device, fileName;
    int copies;
    {
      std::lock_guard<std::mutex> lock(mu_);
      toFile = toFile_;
      device = device_;
      fileName = fileName_;
      copies = copies_ < 1 ? 1 : copies_;
    }
    if (toFile) return copyPrintFile(pdfPath, fileName);
    if (device.empty()) {
      const char* d = cupsGetDefault();
      if (!d) return "No hay impresora predeterminada: indique una con --printer.";
      device = d;
    }
    std::string n = std::to_string(copies);
    cups_option_t* options = nullptr;
    int count = cupsAddOption("copies", n.c_str(), 0, &options);
    int job = cupsPrintFile(device.c_str(), pdfPath.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (job == 0) {
      return "No se pudo enviar el documento a la impresora " + device + ": " +
             cupsLastErrorString();
    }
    return waitForJob(device, job, std::chrono::seconds(120));
  }
};

}  // namespace

std::string copyPrintFile(const std::string& pdfPath, const std::string& target) {
  if (target.empty()) return "No se indicó el nombre del archivo de impresión.";
  fs::path to(target);
  fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    return "No se puede escribir el archivo de impresión " + target + ": la carpeta " +
           folder.string() + " no existe.";
  }
  if (fs::is_directory(to, ec)) {
    return "No se puede escribir el archivo de impresión " + target + ": es una carpeta.";
  }
  fs::path temp = folder / ("." + to.filename().string() + "." + std::to_string(getpid()) + ".tmp");
  {
    std::ifstream in(pdfPath, std::ios::binary);
    if (!in) return "No se puede leer el documento " + pdfPath + ".";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      return "No se puede escribir el archivo de impresión " + target +
             ": no hay permiso de escritura en la carpeta " + folder.string() + ".";
    }
    out << in.rdbuf();
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return "No se pudo escribir completo el archivo de impresión " + target + ".";
    }
  }
  fs::rename(temp, to, ec);
  if (ec) {
    fs::remove(temp, ec);
    return "No se puede reemplazar el archivo de impresión " + target + ".";
  }
  return {};
}

std::unique_ptr<Printer> makeCupsPrinter() {
  return std::make_unique<CupsPrinter>();
}

}  // namespace ech31
