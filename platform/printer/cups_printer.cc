/*
 * Sends a PDF to a CUPS queue and waits for the job's outcome, or writes it to a file or device.
 * print() copies its settings under the lock, then either calls copyPrintFile() or submits the job
 * and polls it in waitForJob(). copyPrintFile(), which the previews use too for saving, has two
 * routes: ordinary names are replaced by an atomic copy, while devices are streamed in place.
 * Failures come back as a Status with a Spanish message for the user; file errors also carry the
 * system's code.
 */
#include <cups/cups.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/posix_writes.h"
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

// Returns -1 when the job is not listed or the query fails. waitForJob() takes that as unfinished
// and keeps polling, so a passing failure to reach the server does not end the wait.
int jobState(const std::string& dest, int jobId) {
  cups_job_t* jobs = nullptr;
  // Asks for jobs of all states and all users: a list of active jobs alone would lose this one
  // just as it completed.
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, dest.c_str(), 0, CUPS_WHICHJOBS_ALL);
  int state = -1;
  for (int i = 0; i < n; ++i) {
    if (jobs[i].id == jobId) state = jobs[i].state;
  }
  cupsFreeJobs(n, jobs);
  return state;
}

// An error with stillQueued set means that the job may yet print, so the caller must not treat it
// as a plain failure.
struct JobOutcome {
  std::string error;  // empty: printed
  bool stillQueued = false;
};

// Waits until the job has left the queue's active states, telling `observer` about once a
// second. A job still pending at the limit is cancelled; if that fails it stays queued.
JobOutcome waitForJob(const std::string& dest, int jobId, std::chrono::seconds limit,
                      const std::function<void(const std::string&)>& observer) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit;
  // A job that finishes within half a second produces no notice at all.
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
    // Tested after the state, so a job is looked at once even with a limit of 0 seconds, and a
    // completed one is never reported as late.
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
  explicit CupsPrinter(Files& files) : files_(files) {
    const char* d = cupsGetDefault();
    device_ = d ? d : "";
  }

  Status print(const std::string& pdfPath, const std::string& title) override {
    bool toFile;
    std::string device, fileName;
    int copies, wait;
    std::function<void(const std::string&)> observer;
    {
      // The lock covers only this copy. Held during the wait below, it would block whoever else
      // needs mu_ until the job ended.
      std::lock_guard<std::mutex> lock(mu_);
      toFile = toFile_;
      device = device_;
      fileName = fileName_;
      copies = copies_ < 1 ? 1 : copies_;
      wait = jobWait_;
      observer = waitObserver_;
      // Cleared up front so that a print to file, or one refused early, does not keep the previous
      // job's flag.
      stillQueued_ = false;
    }
    if (toFile) return copyPrintFile(pdfPath, fileName, files_);
    // No default existed at construction and none was chosen since, so the system is asked again
    // in case one has been set.
    if (device.empty()) {
      const char* d = cupsGetDefault();
      if (!d) return refused("No hay impresora predeterminada en el sistema: elija una impresora.");
      device = d;
    }
    std::string n = std::to_string(copies);
    cups_option_t* options = nullptr;
    int count = cupsAddOption("copies", n.c_str(), 0, &options);
    int job = cupsPrintFile(device.c_str(), pdfPath.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    // cupsPrintFile() returns the job number, and 0 when the job was not created.
    if (job == 0) {
      return refused("No se pudo enviar el documento a la impresora " + device + ": " +
                     cupsLastErrorString());
    }
    JobOutcome outcome = waitForJob(device, job, std::chrono::seconds(wait), observer);
    std::lock_guard<std::mutex> lock(mu_);
    stillQueued_ = outcome.stillQueued;
    return outcome.error.empty() ? Status::Ok() : refused(outcome.error);
  }

 private:
  static Status refused(std::string message) { return {kPrinterError, std::move(message)}; }
  Files& files_;
};

// 1 MiB, so memory use does not grow with the document: 2.5 MiB is requested as 1, 1 and 0.5.
constexpr size_t kChunk = size_t{1} << 20;

// Writes the whole document `pdfPath` to the open device `out`, a chunk at a time; on failure
// `readFailed` tells whether the document could not be read (else `out` could not be written).
Status streamDocument(Files& files, const std::string& pdfPath, File& out, bool& readFailed) {
  std::unique_ptr<File> in;
  uint64_t size = 0;
  Status s = files.open(pdfPath, OpenMode::kRead, false, in);
  if (s.ok()) s = in->size(size);
  std::string chunk;
  for (uint64_t at = 0; s.ok() && at < size; at += chunk.size()) {
    s = in->readAt(at, static_cast<size_t>(std::min<uint64_t>(kChunk, size - at)), chunk);
    if (!s.ok()) break;
    // A failed write returns from here with readFailed false; the line after the loop then has
    // only read errors to report.
    if (Status written = out.append(chunk); !written.ok()) {
      readFailed = false;
      return written;
    }
  }
  readFailed = !s.ok();
  return s;
}

Status printFileError(const std::string& text, int err) {
  Status s{kFileError, text};
  s.osError = err;
  return s;
}

}  // namespace

Status copyPrintFile(const std::string& pdfPath, const std::string& target, Files& files) {
  if (target.empty()) return printFileError("No se indicó el nombre del archivo de impresión.", 0);
  const std::string cannot = "No se puede escribir el archivo de impresión " + target + ": ";
  fs::path to(target);
  // A bare name such as "salida.pdf" has no parent path, and its folder is the current one.
  fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return printFileError(cannot + "la carpeta " + folder.string() + " no existe.", ENOENT);
  // A link at the name is not followed (the new file replaces the link itself). A device (a
  // printer port, /dev/null), and whatever a name under /dev/ leads to (named on purpose:
  // /dev/stdout), is written in place; anything else that is not a plain file (a pipe, a
  // socket) is refused, since the rename would put the PDF in its place.
  const bool namedDevice = namesDevice(target);
  struct stat st {};
  // Names under /dev/ are followed to what they lead to; for others lstat() describes the link
  // itself, since that is what gets replaced.
  const bool exists =
      (namedDevice ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0;
  if (exists && S_ISDIR(st.st_mode)) return printFileError(cannot + "es una carpeta.", EISDIR);
  if (namedDevice && !exists) return printFileError(cannot + "no existe.", ENOENT);
  // `st` starts zeroed, so for a name that does not exist S_ISCHR is false and the file is created
  // by the atomic copy.
  const bool device = namedDevice || S_ISCHR(st.st_mode);
  if (exists && !device && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return printFileError(cannot + "no es un archivo común.", EINVAL);
  }

  const auto unreadable = [&](const Status& s) {
    return printFileError(
        "No se puede leer el documento " + pdfPath + ": " + fileErrorText(errnoOf(s)) + ".",
        errnoOf(s));
  };
  if (!device) {
    Status s = files.copyAtomically(pdfPath, target, true);
    if (s.ok()) return s;
    // copyAtomically() reports both sides through one Status, and only the start of its message
    // tells a read failure from a write failure. This text must stay identical to the one it
    // produces, or an unreadable document would be blamed on the target.
    if (s.message.rfind("No se pudo leer el archivo " + pdfPath, 0) == 0) return unreadable(s);
    return printFileError(cannot + fileErrorText(errnoOf(s)) + ".", errnoOf(s));
  }
  std::unique_ptr<File> out;
  if (Status s = files.open(target, OpenMode::kDevice, false, out); !s.ok()) {
    const int err = errnoOf(s);
    // ENOTTY is reported as "not a plain file", the same answer the check above gives for pipes
    // and sockets.
    if (err == ENOTTY) return printFileError(cannot + "no es un archivo común.", EINVAL);
    return printFileError(cannot + fileErrorText(err) + ".", err);
  }
  bool readFailed = false;
  Status s = streamDocument(files, pdfPath, *out, readFailed);
  // Closed before either result is examined, so the device is released on failure too. A close
  // error counts only when the copy itself succeeded; otherwise the earlier error is the one told.
  Status closed = out->close();
  if (!s.ok() && readFailed) return unreadable(s);
  if (s.ok()) s = closed;
  if (!s.ok()) {
    return printFileError("No se pudo escribir completo el archivo de impresión " + target + ": " +
                              fileErrorText(errnoOf(s)) + ".",
                          errnoOf(s));
  }
  return Status::Ok();
}

std::unique_ptr<Printer> makeCupsPrinter(Files& files) {
  return std::make_unique<CupsPrinter>(files);
}

}  // namespace ech31
