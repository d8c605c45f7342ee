// A throwaway second user, for the tests in which another user of the machine plays
// the attacker. It can be made only where the tests run as root (as CI does): then it
// is added with useradd and removed again at the end of the scope. Elsewhere
// Available() is false and Reason() says why, for the test's skip message.
#pragma once

#ifndef _WIN32

#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace duomark::testing {

class OtherUser {
 public:
  OtherUser() {
    if (::geteuid() != 0) {
      reason_ = "a second user can be made only by root";
      return;
    }
    static std::atomic<int> counter{0};
    name_ = "duomark-t" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // Tests run side by side, and useradd gives up while another one holds the user database.
    for (int attempt = 0; attempt < 20 && !made_; ++attempt) {
      made_ = Shell("useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + name_ +
                    " >/dev/null 2>&1") == 0;
      if (!made_) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const passwd* entry = made_ ? ::getpwnam(name_.c_str()) : nullptr;
    if (entry == nullptr) {
      reason_ = "useradd could not make a second user";
      return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
  ~OtherUser() {
    if (!made_) return;
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (Shell("userdel " + name_ + " >/dev/null 2>&1") == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool Available() const { return reason_.empty(); }
  const std::string& Name() const { return name_; }
  const std::string& Reason() const { return reason_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

  // The words that run a program as this user, to put in front of its command line.
  std::string AsUser() const {
    return "setpriv --reuid=" + std::to_string(uid_) + " --regid=" + std::to_string(gid_) + " --clear-groups --";
  }
  // Runs a shell command as this user; its exit status.
  int Run(const std::string& command) const { return Shell(AsUser() + " /bin/sh -c " + Quoted(command)); }

  static std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

 private:
  static int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string name_;
  std::string reason_;
  bool made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace duomark::testing

#endif
