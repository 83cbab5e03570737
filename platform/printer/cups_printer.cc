#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/printer/print_file.h"
#include "platform/printer/printer.h"
#include "platform/textfile/file_error.h"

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

int jobState(const std::string& dest, int jobId) {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, dest.c_str(), 0, CUPS_WHICHJOBS_ALL);
  int state = -1;
  for (int i = 0; i < n; ++i) {
    if (jobs[i].id == jobId) state = jobs[i].state;
  }
  cupsFreeJobs(n, jobs);
  return state;
}

struct JobOutcome {
  std::string error;  // empty: printed
  bool stillQueued = false;
};

// Waits until the job has left the queue's active states, telling `observer` about once a
// second. A job still pending at the limit is cancelled; if that fails it stays queued.
JobOutcome waitForJob(const std::string& dest, int jobId, std::chrono::seconds limit,
                      const std::function<void(const std::string&)>& observer) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit;
  auto nextNotice = start + std::chrono::milliseconds(500);
  const std::string job = "el trabajo " + std::to_string(jobId);
  for (;;) {
    const int state = jobState(dest, jobId);
    if (state == IPP_JSTATE_COMPLETED) return {};
    if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED ||
        state == IPP_JSTATE_STOPPED) {
      return {"La impresora " + dest + " no terminó " + job + " (" + jobStateText(state) + ").",
              false};
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    if (observer && now >= nextNotice) {
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
      observer("Esperando a la impresora " + dest + " (trabajo " + std::to_string(jobId) +
               ") ... " + std::to_string(waited) + " s");
      nextNotice = now + std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string late = "La impresora " + dest + " no confirmó " + job + " en " +
                           std::to_string(limit.count()) + " segundos";
  if (cupsCancelJob2(CUPS_HTTP_DEFAULT, dest.c_str(), jobId, 0) == IPP_STATUS_OK) {
    // A job that completed while it was being cancelled has printed.
    if (jobState(dest, jobId) == IPP_JSTATE_COMPLETED) return {};
    return {late + ": se canceló, no se imprimió nada.", false};
  }
  return {late + " y no se pudo cancelar (" + cupsLastErrorString() + "): " + job +
              " sigue en la cola y puede imprimirse todavía; no reimprima los comprobantes, "
              "cancélelo con: cancel " +
              dest + "-" + std::to_string(jobId),
          true};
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
    int copies, wait;
    std::function<void(const std::string&)> observer;
    {
      std::lock_guard<std::mutex> lock(mu_);
      toFile = toFile_;
      device = device_;
      fileName = fileName_;
      copies = copies_ < 1 ? 1 : copies_;
      wait = jobWait_;
      observer = waitObserver_;
      stillQueued_ = false;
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
    JobOutcome outcome = waitForJob(device, job, std::chrono::seconds(wait), observer);
    std::lock_guard<std::mutex> lock(mu_);
    stillQueued_ = outcome.stillQueued;
    return outcome.error;
  }
};

// Copies all of `in` to `out`: 0, or the errno value of the failed read or write. The kernel
// copies the bytes itself when it can (copy_file_range); otherwise they go through a buffer.
int copyAll(int in, int out) {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EBADF) {
      return errno;
    }
    break;  // not between these two files: copy through a buffer from where it stopped
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int err = writeAll(out, std::string_view(buffer.data(), static_cast<size_t>(n))))
      return err;
  }
}

}  // namespace

std::string copyPrintFile(const std::string& pdfPath, const std::string& target) {
  if (target.empty()) return "No se indicó el nombre del archivo de impresión.";
  const std::string cannot = "No se puede escribir el archivo de impresión " + target + ": ";
  fs::path to(target);
  fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return cannot + "la carpeta " + folder.string() + " no existe.";
  // A link at the name is not followed (the new file replaces the link itself). A device (a
  // printer port, /dev/null), and whatever a name under /dev/ leads to (named on purpose:
  // /dev/stdout), is written in place; anything else that is not a plain file (a pipe, a
  // socket) is refused, since the rename would put the PDF in its place.
  const bool namedDevice = namesDevice(target);
  struct stat st {};
  const bool exists =
      (namedDevice ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0;
  if (exists && S_ISDIR(st.st_mode)) return cannot + "es una carpeta.";
  if (namedDevice && !exists) return cannot + "no existe.";
  const bool device = namedDevice || S_ISCHR(st.st_mode);
  if (exists && !device && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return cannot + "no es un archivo común.";
  }

  const int in = ::open(pdfPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "No se puede leer el documento " + pdfPath + ".";
  std::string temp;
  const int out = device ? ::open(target.c_str(),
                                  O_WRONLY | O_NOCTTY | O_CLOEXEC | (namedDevice ? 0 : O_NOFOLLOW))
                         : makeTempBeside(target, temp);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return cannot + fileErrorText(err) + ".";
  }
  struct stat opened {};
  if (device && !namedDevice && (::fstat(out, &opened) != 0 || !S_ISCHR(opened.st_mode))) {
    ::close(out);
    ::close(in);
    return cannot + "no es un archivo común.";
  }
  int err = copyAll(in, out);
  if (err == 0 && !device && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  if (err != 0) {
    if (!device) ::unlink(temp.c_str());
    return "No se pudo escribir completo el archivo de impresión " + target + ": " +
           fileErrorText(err) + ".";
  }
  if (!device && std::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return "No se puede reemplazar el archivo de impresión " + target + ": " + fileErrorText(err) +
           ".";
  }
  return {};
}

std::unique_ptr<Printer> makeCupsPrinter() {
  return std::make_unique<CupsPrinter>();
}

}  // namespace ech31
