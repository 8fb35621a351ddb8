// The archive library, loaded when a run opens its first bundle rather than
// linked: with the libraries it brings (XML, Unicode, crypto, five
// compressors) it costs every run some 2 MiB of memory, and most stations
// never get a bundle. These are the functions the bundle reader calls, each
// handing on to the library's own, looked up at its first call.

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <string>

#include "ground/fatal_error.h"
#include "ground/locations.h"

namespace {

// Gives the handle that Call looks names up in. The static is set only by a load that worked, and
// nothing closes it, so the addresses kept by the functions below stay valid to the end of the
// process.
void* Library() {
  static void* handle = nullptr;
  if (handle == nullptr) {
    // RTLD_NOW resolves the library's own needs here, so a missing dependency fails with a message
    // now instead of in the middle of a bundle. RTLD_LOCAL keeps its names out of the lookups of
    // libraries loaded later.
    handle = dlopen(TARNVEL_ARCHIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // dlerror clears the message it returns, so it is called once and kept; it may be null,
      // which must not reach std::string.
      const char* why = dlerror();
      tarnvel::FatalError(
          tarnvel::code::kFileNotFound, tarnvel::loc::kListedPacket + tarnvel::loc::kOpen,
          "cannot load the archive library " TARNVEL_ARCHIVE_LIBRARY " that opens bundles" +
              (why != nullptr ? ": " + std::string(why) : std::string()));
    }
  }
  return handle;
}

// `real` is the calling function's static, taken by reference so that the address found is still
// there at the next call. Arguments comes from the pointer and Given from the values passed, so a
// value may convert to the parameter's type instead of breaking the deduction.
template <typename Result, typename... Arguments, typename... Given>
Result Call(Result (*&real)(Arguments...), const char* name, Given... given) {
  if (real == nullptr) {
    // A lookup through the handle searches the library and its dependencies, so it finds the
    // library's function and not the one of the same name defined below.
    void* symbol = dlsym(Library(), name);
    if (symbol == nullptr) {
      tarnvel::FatalError(
          tarnvel::code::kFileNotFound, tarnvel::loc::kListedPacket + tarnvel::loc::kOpen,
          "the archive library " TARNVEL_ARCHIVE_LIBRARY " has no " + std::string(name));
    }
    real = reinterpret_cast<Result (*)(Arguments...)>(symbol);
  }
  return real(given...);
}

}  // namespace

extern "C" {

// The header declares this function too, so a changed signature fails to compile. The name in
// quotes has no such check: a misspelling shows only when the function is first called.
// Bundle::Open calls this one first, which is where a library that cannot be loaded shows up.
struct archive* archive_read_new() {
  static decltype(&archive_read_new) real = nullptr;
  return Call(real, "archive_read_new");
}

int archive_read_support_format_zip(struct archive* a) {
  static decltype(&archive_read_support_format_zip) real = nullptr;
  return Call(real, "archive_read_support_format_zip", a);
}

int archive_read_set_callback_data(struct archive* a, void* data) {
  static decltype(&archive_read_set_callback_data) real = nullptr;
  return Call(real, "archive_read_set_callback_data", a, data);
}

// Only the registration passes through here; the library later calls the callback directly.
int archive_read_set_read_callback(struct archive* a, archive_read_callback* callback) {
  static decltype(&archive_read_set_read_callback) real = nullptr;
  return Call(real, "archive_read_set_read_callback", a, callback);
}

int archive_read_set_seek_callback(struct archive* a, archive_seek_callback* callback) {
  static decltype(&archive_read_set_seek_callback) real = nullptr;
  return Call(real, "archive_read_set_seek_callback", a, callback);
}

int archive_read_open1(struct archive* a) {
  static decltype(&archive_read_open1) real = nullptr;
  return Call(real, "archive_read_open1", a);
}

int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  static decltype(&archive_read_next_header) real = nullptr;
  return Call(real, "archive_read_next_header", a, entry);
}

la_ssize_t archive_read_data(struct archive* a, void* buffer, size_t size) {
  static decltype(&archive_read_data) real = nullptr;
  return Call(real, "archive_read_data", a, buffer, size);
}

// The Bundle destructor comes here only with an archive that archive_read_new gave, so the library
// is already loaded by then.
int archive_read_free(struct archive* a) {
  static decltype(&archive_read_free) real = nullptr;
  return Call(real, "archive_read_free", a);
}

const char* archive_error_string(struct archive* a) {
  static decltype(&archive_error_string) real = nullptr;
  return Call(real, "archive_error_string", a);
}

const char* archive_format_name(struct archive* a) {
  static decltype(&archive_format_name) real = nullptr;
  return Call(real, "archive_format_name", a);
}

__LA_MODE_T archive_entry_filetype(struct archive_entry* entry) {
  static decltype(&archive_entry_filetype) real = nullptr;
  return Call(real, "archive_entry_filetype", entry);
}

// A null from the library is handed on as it is; the bundle reader turns it into an empty name.
const char* archive_entry_pathname(struct archive_entry* entry) {
  static decltype(&archive_entry_pathname) real = nullptr;
  return Call(real, "archive_entry_pathname", entry);
}

la_int64_t archive_entry_size(struct archive_entry* entry) {
  static decltype(&archive_entry_size) real = nullptr;
  return Call(real, "archive_entry_size", entry);
}

int archive_entry_size_is_set(struct archive_entry* entry) {
  static decltype(&archive_entry_size_is_set) real = nullptr;
  return Call(real, "archive_entry_size_is_set", entry);
}

int archive_entry_is_encrypted(struct archive_entry* entry) {
  static decltype(&archive_entry_is_encrypted) real = nullptr;
  return Call(real, "archive_entry_is_encrypted", entry);
}

}  // extern "C"
