// Defaults of the sanitizer build's runtime (the environment's ASAN_OPTIONS still override
// them). The desktop module is loaded with dlopen, and its libraries keep thread-local data
// in blocks the C library allocates on first use; the leak checker's tracking of those
// blocks reads past them with this C library and ends the leak check with a crash at exit.
// Without that tracking the leak check runs and still scans every thread's stack and static
// thread-local data.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

// fontconfig keeps what it parsed of the system's configuration (which Pango loads for every
// process, in a thread of its own) in blocks it no longer points to: not the program's leaks.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so.1\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
