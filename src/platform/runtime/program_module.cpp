/*
 * Finds a shared module on disk, checks that it matches the program and hands out its table of
 * pointers. Each file name is looked up once: the outcome, a failure included, is kept under one
 * lock for later calls.
 */
#include "platform/runtime/program_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#ifndef LABLET_MODULE_DIR
#define LABLET_MODULE_DIR "../lib/lablet/modules"
#endif

namespace lablet {
namespace {

struct Loaded {
  const void* const* Table = nullptr;
  std::string Why;
};

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the length it returns bounds the string.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  const std::string path(buffer, size_t(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

Loaded Load(const char* file, const char* entry, const char* signature) {
  Loaded loaded;
  const std::string folder = ProgramFolder();
  for (const std::string& path : {folder + "/" + file, folder + "/" + LABLET_MODULE_DIR + "/" + file}) {
    if (access(path.c_str(), F_OK) != 0) continue;
    // RTLD_NOW makes an unresolved function fail here, where the next folder can still be tried,
    // and not at its first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      loaded.Why = dlerror();
      continue;
    }
    using Entry = const void* const* (*)();
    const auto get = reinterpret_cast<Entry>(dlsym(module, entry));
    const void* const* table = get != nullptr ? get() : nullptr;
    // Entry 0 of the table is the signature text, which must match before the table is accepted.
    if (table == nullptr || std::strcmp(static_cast<const char*>(table[0]), signature) != 0) {
      loaded.Why = path + " is of another build of the program";
      continue;
    }
    loaded.Table = table;
    loaded.Why.clear();
    return loaded;
  }
  if (loaded.Why.empty()) loaded.Why = std::string("no ") + file + " beside the program or in " + folder + "/" + LABLET_MODULE_DIR;
  return loaded;
}

}  // namespace

const void* const* ProgramModuleTable(const char* file, const char* entry, const char* signature, std::string& why) {
  static std::mutex lock;
  static std::map<std::string, Loaded>* modules = new std::map<std::string, Loaded>;  // never released
  std::lock_guard<std::mutex> hold(lock);
  auto it = modules->find(file);
  // The key is the file name alone, so a later call's entry and signature are not looked at.
  if (it == modules->end()) it = modules->emplace(file, Load(file, entry, signature)).first;
  if (it->second.Table == nullptr) why = "cannot load " + std::string(file) + ": " + it->second.Why;
  return it->second.Table;
}

}  // namespace lablet
