// The emulator's state folder holds disk images and a state that decides what gets
// written where, so it must be the user's own: nobody else may put a file or a link
// into it. The folder is opened once and checked through that handle, and everything
// in it is reached relative to the handle: a folder renamed or swapped after the check
// is never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace duomark::emu {

// For tests: called with a state folder's path once its check has passed, before anything
// in it is used. A test swaps folders here to show that nothing follows the swap.
void SetFolderCheckedHook(std::function<void(const std::string& path)> hook);

// Which folder a handle holds: the same values for the same folder, whatever its path.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FolderId&) const = default;
};

enum class ReadStatus { Read, Missing, Unreadable, TooLarge };
// How FolderHandle::OpenFile treats a file that is, or is not, there.
enum class FileOpen { Existing, New, ExistingOrNew };

// An open folder. Names given to it are plain file names inside it; none is ever
// opened through a link.
class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // The folder `path`, which must be this user's own and private (POSIX: not writable
  // by group or others). Closed with `why` empty when there is nothing at `path`;
  // closed with `why` set (a sentence naming the folder) when it is refused.
  static FolderHandle OpenPrivate(const std::string& path, std::string& why);
  // Any folder, links in its path followed: for the parent of a state folder that is
  // yet to be made, which the user chose. Closed when it cannot be opened.
  static FolderHandle OpenAny(const std::string& path);

  bool IsOpen() const { return handle_ != kClosed; }
  void Close();
  // The path it was opened by, for messages and for what is handed to other programs.
  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const;
  // Zero for a closed handle, or one whose identity the system cannot tell.
  FolderId Id() const;
  FolderHandle Duplicate() const;

  // A private folder inside this one, made (0700) when missing and `create`; as OpenPrivate.
  FolderHandle OpenFolder(const std::string& name, bool create, std::string& why) const;
  // True when something (a link included) is there by that name.
  bool Exists(const std::string& name) const;
  std::vector<std::string> Names() const;
  // The whole of a file of at most `limit` bytes; the size is checked before reading.
  ReadStatus ReadFile(const std::string& name, std::size_t limit, std::string& text) const;
  // Writes a new file only this user may read (0600), never into one that exists.
  // False with a message when any of it failed; nothing is then left behind.
  bool WriteNewFile(const std::string& name, const std::string& contents, std::string& error) const;
  // Replaces `to` by `from`, both in this folder. False with a message.
  bool Rename(const std::string& from, const std::string& to, std::string& error) const;
  // Removes a file (or an empty folder); a missing one is fine.
  bool Remove(const std::string& name) const;
  // Removes a folder and everything in it, or a file; a missing one is fine.
  bool RemoveAll(const std::string& name) const;
  // A file for reading and writing, as the platform's LockFile and SparseFile keep it
  // (a descriptor, or a Windows handle); -1 when it cannot be opened. A new file is
  // private to the user.
  std::intptr_t OpenFile(const std::string& name, FileOpen how) const;
  // A path that names `name` in this folder for calls that take nothing but a path
  // (binding a socket). On Linux it goes through /proc/self/fd, so it names the file in
  // the folder held, wherever that folder was moved; elsewhere it is PathOf(name).
  std::string PathThroughHandle(const std::string& name) const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  FolderHandle(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  // OpenPrivate without the test hook.
  static FolderHandle OpenChecked(const std::string& path, std::string& why);
  // Empty when the open folder is this user's own and private; else why not.
  std::string UnsafeReason() const;
  // Remove and RemoveAll: with `tree`, a folder's contents go first.
  bool RemoveEntry(const std::string& name, bool tree) const;

  std::intptr_t handle_ = kClosed;
  std::string path_;
};

// The folder in the state folder where the programs lock the enclosures for writing
// (BridgeEmulator::EnclosureLockFolder).
inline constexpr const char* kLocksFolder = "locks";

// Creates one folder level by path, private to the user (0700). True when the folder
// exists afterwards, made now or found; whether a found one is safe is for
// FolderHandle::OpenPrivate to say.
bool MakePrivateFolder(const std::string& path);

}  // namespace duomark::emu
