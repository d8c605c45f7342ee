// Shared helpers of the emulator tests: a private state folder per test, its
// fake clock, the control tool run in-process, and the built library loaded as
// the program loads it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/BridgeLibrary.h"
#include "emulator/ControlTool.h"
#include "emulator/StateStore.h"
#include "tests/support/TempFolder.h"

namespace duomark::emu::test {

class TempFolder {
 public:
  TempFolder() = default;
  ~TempFolder() {
    // A library thread may still be saving into the folder; try again if it did.
    for (int attempt = 0; attempt < 5 && std::filesystem::exists(path_); ++attempt) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  duomark::testing::TempFolder folder_;
  std::string path_ = folder_.Path().string();
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(name, value.c_str());
  }
  ~ScopedEnv() { Set(name_, old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Null removes the variable.
  static void Set(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes it there; child processes see the change either way.
    ::_putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
#endif
  }

  const char* name_;
  std::optional<std::string> old_;
};

inline void SetFakeClock(const std::string& dir, std::int64_t ms) {
  std::string error;
  if (!emu::SetFakeClock(dir, ms, error)) ADD_FAILURE() << error;
}

struct ToolRun {
  int code = 0;
  std::string out;
  std::string err;
};

// Runs duomark-emu in this process on `dir` with these arguments, each as given.
inline ToolRun EmuArgs(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"duomark-emu", "--dir", dir};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  std::ostringstream out;
  std::ostringstream err;
  ToolRun run;
  run.code = RunControlTool(static_cast<int>(argv.size()), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The same with `args` split at blanks.
inline ToolRun Emu(const std::string& dir, const std::string& args) {
  std::vector<std::string> words;
  std::istringstream in(args);
  for (std::string w; in >> w;) words.push_back(w);
  return EmuArgs(dir, words);
}

// Runs a command that must succeed; returns what it printed.
inline std::string EmuOk(const std::string& dir, const std::string& args) {
  ToolRun run = Emu(dir, args);
  EXPECT_EQ(run.code, 0) << "duomark-emu " << args << ": " << run.err;
  return run.out;
}

inline nlohmann::json Show(const std::string& dir) { return nlohmann::json::parse(EmuOk(dir, "show --json")); }

// At most `length` bytes from the start of a file (disk images are far too big to read whole).
inline std::string ReadFile(const std::string& path, std::size_t length = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  std::string text(length, '\0');
  in.read(text.data(), static_cast<std::streamsize>(length));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The built stand-in library, loaded as the program would load it.
class LoadedLibrary {
 public:
#ifdef _WIN32
  LoadedLibrary() : handle_(::LoadLibraryA(DUOMARK_EMU_LIBRARY)) {}
  ~LoadedLibrary() {
    if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  }
#else
  LoadedLibrary() : handle_(::dlopen(DUOMARK_EMU_LIBRARY, RTLD_NOW)) {}
  ~LoadedLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
#endif
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  void* Handle() const { return handle_; }
  template <typename Fn>
  Fn Get(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
    return reinterpret_cast<Fn>(::dlsym(handle_, name));
#endif
  }

 private:
  void* handle_;
};

}  // namespace duomark::emu::test
