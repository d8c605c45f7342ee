// The folders that hold the enclosure locks: the machine-wide one is used only while it
// is root's with mode 3770, so that nobody who cannot change enclosures can make, hold
// or replace a lock in it; a user's own only while nobody else may write to it.
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/EnclosureLock.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempFolder.h"

namespace duomark::platform {
namespace {

using Kind = LockFolder::Kind;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class EnclosureLockFolder : public ::testing::Test {
 protected:
  // A folder `name` in the test's folder, with this owner and mode.
  std::string Folder(const std::string& name, mode_t mode, uid_t owner = ::geteuid()) {
    const std::string path = base_.File(name);
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
  }
  static std::string Why(Kind kind, const std::string& path) { return UnusableLockFolder({kind, path}); }

  duomark::testing::TempFolder base_;
};

TEST_F(EnclosureLockFolder, AUsersOwnFolderIsUsedOnlyWhileNobodyElseMayWriteToIt) {
  EXPECT_EQ(Why(Kind::Private, Folder("own", 0700)), "");
  EXPECT_EQ(Why(Kind::Private, Folder("readable", 0755)), "");
  EXPECT_TRUE(Contains(Why(Kind::Private, Folder("open", 0777)), "can be written by other users (mode 0777)"));
  EXPECT_TRUE(Contains(Why(Kind::Private, base_.File("missing")), "missing"));
  std::filesystem::create_directory_symlink(Folder("target", 0700), base_.File("link"));
  EXPECT_TRUE(Contains(Why(Kind::Private, base_.File("link")), "is a symbolic link"));

  const duomark::testing::OtherUser other;
  if (!other.Available()) GTEST_SKIP() << other.Reason();
  EXPECT_TRUE(Contains(Why(Kind::Private, Folder("theirs", 0700, other.Uid())),
                       "belongs to user id " + std::to_string(other.Uid()) + ", not to this user"));
}

TEST_F(EnclosureLockFolder, TheMachinesFolderIsUsedOnlyAsRootsWithMode3770) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of root's";
  const duomark::testing::OtherUser other;
  struct Case {
    std::string name;
    mode_t mode;
    bool another;       // owned by the other user, not root
    std::string why;    // empty: usable
  };
  const Case cases[] = {
      {"sound", 03770, false, ""},
      {"open", 01777, false, "has mode 1777, not 3770; as root, make it with: systemd-tmpfiles --create"},
      {"no-sticky", 02770, false, "has mode 2770, not 3770"},
      {"others-enter", 03775, false, "has mode 3775, not 3770"},
      // Made by another user before the package made it (/run/lock is open to all).
      {"squatted", 03770, true, "not to root; remove it (rm -r), and as root, make it with: systemd-tmpfiles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.another && !other.Available()) {
      ADD_FAILURE() << "no other user: " << other.Reason();
      continue;
    }
    const std::string why = Why(Kind::Machine, Folder(c.name, c.mode, c.another ? other.Uid() : 0));
    if (c.why.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_TRUE(Contains(why, c.why)) << why;
    }
  }
  EXPECT_TRUE(Contains(Why(Kind::Machine, base_.File("missing")),
                       "is missing; as root, make it with: systemd-tmpfiles --create tarnwick-duomark.conf"));
  std::filesystem::create_directory_symlink(base_.File("sound"), base_.File("link"));
  EXPECT_TRUE(Contains(Why(Kind::Machine, base_.File("link")), "is a symbolic link; remove it"));
  // An unusable folder is refused before anything is made in it.
  std::string holder, error;
  EXPECT_FALSE(EnclosureLock::Acquire({Kind::Machine, base_.File("open")}, "key", "test", 0, holder, error));
  EXPECT_TRUE(Contains(error, "has mode 1777")) << error;
  EXPECT_TRUE(std::filesystem::is_empty(base_.File("open")));
}

// The system service runs with umask 0077: the lock files it makes must still be open
// to the folder's group, whose members must meet its locks.
TEST_F(EnclosureLockFolder, LockFilesInTheMachinesFolderBelongToItsGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of root's";
  const duomark::testing::OtherUser other;
  if (!other.Available()) GTEST_SKIP() << other.Reason();
  const std::string folder = Folder("locks", 03770, 0);
  // The group of those who may change enclosures: here the other user's own.
  ASSERT_EQ(::chown(folder.c_str(), 0, other.Gid()), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 03770), 0);

  const mode_t saved = ::umask(077);
  std::string holder, error;
  auto lock = EnclosureLock::Acquire({Kind::Machine, folder}, "A", "test", 0, holder, error);
  ::umask(saved);
  ASSERT_TRUE(lock) << error;
  const std::string file = folder + "/enclosure-41.lock";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, other.Gid());

  // A member of the group meets the lock: it cannot take it while it is held.
  const auto quoted = [](const std::string& path) { return duomark::testing::OtherUser::Quoted(path); };
  const std::string take = "exec 3<" + quoted(file) + " && exec flock -n -E 9 3";
  EXPECT_EQ(other.Run(take), 9);
  lock.reset();
  EXPECT_EQ(other.Run(take), 0);

  // A user outside the group can neither make a lock nor open one: nobody who cannot
  // change the enclosures can keep others from changing them.
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 03770), 0);
  const int outside = other.Run(take + " 2>/dev/null");
  EXPECT_TRUE(outside != 0 && outside != 9) << outside;
  EXPECT_NE(other.Run(": >" + quoted(folder + "/enclosure-42.lock") + " 2>/dev/null"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "/enclosure-42.lock"));
}

// The holder's note is written into the lock file: never through a second name of a
// file that is not a lock.
TEST_F(EnclosureLockFolder, ALockFileWithAnotherNameIsRefused) {
  const std::string folder = Folder("own", 0700);
  const std::string victim = base_.File("victim");
  std::ofstream(victim) << "keep me\n";
  ASSERT_EQ(::link(victim.c_str(), (folder + "/enclosure-41.lock").c_str()), 0);
  std::string holder, error;
  EXPECT_FALSE(EnclosureLock::Acquire({Kind::Private, folder}, "A", "test", 0, holder, error));
  EXPECT_TRUE(Contains(error, "is not a plain file of this user's with one name; remove it")) << error;
  std::ifstream in(victim);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "keep me");
}

}  // namespace
}  // namespace duomark::platform
#endif
