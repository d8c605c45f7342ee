#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "cli/Services.h"
#include "platform/ProfileReader.h"

namespace duomark::cli {

namespace {

std::atomic<bool> stopRequested{false};

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  stopRequested = true;
  return TRUE;
}

// Windows' wide strings are UTF-16, so the platform layer's conversions serve.
std::wstring Wide(const std::string& text) {
  const std::u16string units = platform::FromUtf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string Utf8(const wchar_t* text) { return platform::ToUtf8(std::u16string(text, text + std::wcslen(text))); }

// Variable names are compared without regard to case, as Windows does.
bool SameName(const std::wstring& entry, const std::wstring& name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

std::wstring CommandInterpreter() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"ComSpec", path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return std::wstring(path, n);
  const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
  if (folder > 0 && folder < MAX_PATH) return std::wstring(path, folder) + L"\\cmd.exe";
  return L"cmd.exe";
}

}  // namespace

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr || n != argc) {
    if (wide != nullptr) LocalFree(wide);
    return {argv, argv + argc};
  }
  std::vector<std::string> words;
  for (int i = 0; i < n; ++i) words.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return words;
}

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool StopRequested() { return stopRequested; }

// A console answers GetConsoleMode; the NUL device, which _isatty takes for a
// terminal, does not.
bool TerminalPrompter::Interactive() const { return IsConsole(STD_INPUT_HANDLE); }

int ShellCommandRunner::Run(const std::string& command, const Environment& extra) {
  // The process environment with the event's variables put over it.
  std::vector<std::wstring> entries;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* e = strings; *e != L'\0'; e += std::wcslen(e) + 1) entries.emplace_back(e);
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : extra) {
    const std::wstring wideName = Wide(name);
    std::erase_if(entries, [&](const std::wstring& entry) { return SameName(entry, wideName); });
    entries.push_back(wideName + L"=" + Wide(value));
  }
  // The block is kept in the order Windows keeps it: sorted without regard to case.
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  std::wstring block;
  for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
  block.push_back(L'\0');

  // /s /c "..." takes everything between the outer quotes as the command, whatever
  // quotes it holds itself; /v:on lets it read the variables as !NAME!.
  const std::wstring interpreter = CommandInterpreter();
  std::wstring line = L"\"" + interpreter + L"\" /d /v:on /s /c \"" + Wide(command) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), nullptr, &startup, &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hProcess);
  return known ? static_cast<int>(code) : -1;
}

}  // namespace duomark::cli
