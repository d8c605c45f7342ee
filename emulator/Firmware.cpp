/*
 * Emulates the enclosure firmware over the saved state. Each Firmware object is made for one
 * moment, taken once from the store, and every change it makes to an enclosure is marked on the
 * store and queued as a disk event for the caller to send. Settle brings an enclosure up to that
 * moment: it ends a warm boot whose time has passed, and copies the part of a running rebuild that
 * is due by then. Power-on derives the exported volume from the members' configuration sectors,
 * and starts a RAID 1 rebuild when a source's sector asks for one. Disk access goes through
 * bounds-checked reads and writes on each member's sparse image.
 */
#include "emulator/Firmware.h"

#include <algorithm>
#include <vector>

#include "emulator/AtaIdentity.h"

namespace duomark::emu {

namespace {

constexpr std::uint64_t kSectorBytes = 512;
// RAID 0 and RAID 1 keep the last 16 sectors of every member for the firmware.
constexpr std::uint64_t kReservedTail = 16;
// Bounds the copy buffer to 1 MiB, however large a stretch of data is.
constexpr std::size_t kCopyChunk = 1 << 20;

const EmulatedDisk* PresentDisk(const Enclosure& e, int port) {
  return e.DiskPresent(port) ? &*e.disks[static_cast<std::size_t>(port)] : nullptr;
}

// Copies [from, to) bytes; holes of the source become holes of the target, so a
// rebuild costs only what the source really holds.
bool CopySparse(const platform::SparseFile& source, platform::SparseFile& target, std::uint64_t from,
                std::uint64_t to) {
  std::vector<std::uint8_t> buffer;
  std::uint64_t at = from;
  std::uint64_t dataStart = 0;
  std::uint64_t dataEnd = 0;
  while (source.NextData(at, to, dataStart, dataEnd)) {
    dataStart = std::max(dataStart, at);
    // Zeroing the gaps, and the tail after the last stretch, clears whatever the target held there
    // before: with data at [4096, 8192) in [0, 16384), this zeroes [0, 4096), copies 4096 bytes,
    // then zeroes [8192, 16384).
    if (!target.Zero(at, dataStart - at)) return false;
    buffer.resize(kCopyChunk);
    for (std::uint64_t pos = dataStart; pos < dataEnd;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, dataEnd - pos));
      if (!source.ReadAt(pos, buffer.data(), n) || !target.WriteAt(pos, buffer.data(), n)) return false;
      pos += n;
    }
    at = dataEnd;
  }
  return target.Zero(at, to - at);
}

}  // namespace

// now_ is read once, so every step taken through this object sees the same moment.
Firmware::Firmware(StateStore& store, std::vector<DiskEvent>& events)
    : store_(store), events_(events), now_(store.Now()) {}

void Firmware::Emit(const Enclosure& e, DiskEvent::Kind kind, int port) {
  events_.push_back(DiskEvent{kind, e.identifier, port});
}

void Firmware::Settle(Enclosure& e) {
  if (e.bootUntilMs && now_ >= *e.bootUntilMs) {
    const std::int64_t bootEnd = *e.bootUntilMs;
    e.bootUntilMs.reset();
    store_.Changed();
    // Anchored at the boot's end, not at now_, so a rebuild that starts then is credited with the
    // time since.
    PowerOn(e, bootEnd);
    Emit(e, DiskEvent::Kind::Arrival, -1);
  }
  if (e.rebuild.phase == RebuildState::Phase::Running) AdvanceRebuild(e);
}

void Firmware::SettleAll() {
  for (auto& e : store_.State().enclosures) Settle(e);
}

std::optional<std::int64_t> Firmware::NextDeadline(const Enclosure& e) const {
  if (e.bootUntilMs) return *e.bootUntilMs;
  const RebuildState& r = e.rebuild;
  if (r.phase != RebuildState::Phase::Running || e.rebuildRate == 0) return std::nullopt;
  const std::uint64_t left = r.sectors - std::min(r.sectors, r.anchorSectors);
  // Rounded up, so the deadline never comes before the last sector is due: 8,000,000 sectors left
  // at 8,000,000 per second give anchorMs + 1000.
  return r.anchorMs + static_cast<std::int64_t>((left * 1000 + e.rebuildRate - 1) / e.rebuildRate);
}

void Firmware::PowerOn(Enclosure& e, std::int64_t atMs) {
  e.rebuild = RebuildState{};
  DeriveVolume(e);
  MaybeStartRebuild(e, atMs);
  store_.Changed();
}

void Firmware::DeriveVolume(Enclosure& e) {
  std::array<MemberConfig, 2> members;
  for (int p = 0; p < kPorts; ++p) {
    const EmulatedDisk* disk = PresentDisk(e, p);
    if (disk == nullptr) continue;
    auto& m = members[static_cast<std::size_t>(p)];
    m.present = true;
    m.userSectors = UserSectors(*disk);
    m.identity = {disk->model, disk->serial};
    auto sector = ReadConfig(e, p);
    if (sector && sector->HasSignature()) m.sector = sector;
  }
  e.volumeSectors = emu::DeriveVolume(members);
  store_.Changed();
}

void Firmware::MaybeStartRebuild(Enclosure& e, std::int64_t atMs) {
  if (e.rebuild.phase == RebuildState::Phase::Running) return;
  for (int source = 0; source < kPorts; ++source) {
    const int target = 1 - source;
    // Both ports must hold a present disk; this return ends the search at once.
    if (!e.DiskPresent(source) || !e.DiskPresent(target)) return;
    auto sector = ReadConfig(e, source);
    // Port 0 is tried as source first; the first sector with the signature, RAID 1 mode and the
    // rebuild-source flag starts the copy.
    if (!sector || !sector->HasSignature() || sector->Mode() != kModeRaid1 || !sector->RebuildSource()) continue;
    // Never past either disk's end, and never over the sectors the firmware keeps.
    const std::uint64_t room = std::min(UserSectors(*PresentDisk(e, source)), UserSectors(*PresentDisk(e, target)));
    RebuildState& r = e.rebuild;
    r = RebuildState{};
    r.phase = RebuildState::Phase::Running;
    r.source = source;
    r.target = target;
    // An array size of 1,000,000, with 600,016 user sectors on the smaller disk, copies 600,000
    // sectors.
    r.sectors = std::min(sector->ArraySize(), room > kReservedTail ? room - kReservedTail : 0);
    r.anchorMs = atMs;
    WriteRebuildState(e, source, false);
    store_.Changed();
    return;
  }
}

// Rewrites one member's configuration sector in place: the state byte says copying or copied and
// the two bytes after it are cleared; on finish the rebuild mark is cleared too. False when the
// sector cannot be read or written.
bool Firmware::WriteRebuildState(Enclosure& e, int port, bool finished) {
  auto sector = ReadConfig(e, port);
  auto lba = ConfigLba(e, port);
  if (!sector || !lba) return false;
  if (finished) sector->bytes[sector::kRebuildMark] = 0;
  sector->bytes[sector::kRebuildState] = finished ? kRebuildStateCopied : kRebuildStateCopying;
  sector->bytes[sector::kRebuildState + 1] = 0;
  sector->bytes[sector::kRebuildState + 2] = 0;
  return WriteMember(e, port, *lba, 1, sector->bytes.data());
}

void Firmware::AdvanceRebuild(Enclosure& e) {
  RebuildState& r = e.rebuild;
  std::uint64_t reached = r.anchorSectors;
  // Sectors due = anchorSectors + elapsed × rate / 1000: 500 ms at 8,000,000 per second from 0
  // gives 4,000,000.
  if (now_ > r.anchorMs && e.rebuildRate > 0) {
    const auto elapsed = static_cast<std::uint64_t>(now_ - r.anchorMs);
    const std::uint64_t left = r.sectors - std::min(r.sectors, r.anchorSectors);
    // elapsed x rate stays far below 2^64 once it is known not to pass the end.
    reached = elapsed >= (left * 1000) / e.rebuildRate + 1 ? r.sectors
                                                          : r.anchorSectors + elapsed * e.rebuildRate / 1000;
  }
  reached = std::min(reached, r.sectors);
  if (reached > r.copied) {
    const EmulatedDisk* source = PresentDisk(e, r.source);
    const EmulatedDisk* target = PresentDisk(e, r.target);
    platform::SparseFile* from = source ? store_.Image(*source) : nullptr;
    platform::SparseFile* to = target ? store_.Image(*target) : nullptr;
    if (from == nullptr || to == nullptr ||
        !CopySparse(*from, *to, r.copied * kSectorBytes, reached * kSectorBytes)) {
      // Stopping quietly would leave the host polling a rebuild that never moves; the
      // failure stays visible (the progress query fails) until the next power-on.
      r.phase = RebuildState::Phase::Failed;
      store_.Changed();
      return;
    }
    r.copied = reached;
    store_.Changed();
  }
  // Also reached at once when sectors is 0, so an empty rebuild finishes on its first settle.
  if (r.copied == r.sectors) {
    // The mark goes, so the next discovery sees a healthy mirror.
    WriteRebuildState(e, r.source, true);
    r.phase = RebuildState::Phase::Done;
    store_.Changed();
  }
}

void Firmware::StopRebuild(Enclosure& e) {
  if (e.rebuild.phase == RebuildState::Phase::Idle) return;
  e.rebuild = RebuildState{};
  store_.Changed();
}

void Firmware::SetRebuildRate(Enclosure& e, std::uint64_t sectorsPerSecond) {
  // Settling first counts the time so far at the old rate; re-anchoring at now_ then applies the
  // new rate only from here on.
  Settle(e);
  RebuildState& r = e.rebuild;
  r.anchorMs = now_;
  r.anchorSectors = r.copied;
  e.rebuildRate = sectorsPerSecond;
  store_.Changed();
}

void Firmware::WarmBoot(Enclosure& e) {
  StopRebuild(e);
  // A negative delay ends the boot at once: the next Settle powers the enclosure on.
  e.bootUntilMs = now_ + std::max<std::int64_t>(0, e.bootDelayMs);
  store_.Changed();
  Emit(e, DiskEvent::Kind::Removal, -1);
}

void Firmware::Unplug(Enclosure& e) {
  const bool wasOnline = e.Online();
  StopRebuild(e);
  e.plugged = false;
  e.bootUntilMs.reset();
  store_.Changed();
  // A booting enclosure already announced its removal when the boot began.
  if (wasOnline) Emit(e, DiskEvent::Kind::Removal, -1);
}

void Firmware::Plug(Enclosure& e) {
  e.plugged = true;
  e.bootUntilMs.reset();
  PowerOn(e, now_);
  Emit(e, DiskEvent::Kind::Arrival, -1);
}

void Firmware::Pull(Enclosure& e, int port) {
  auto& disk = e.disks[static_cast<std::size_t>(port)];
  if (!disk || !disk->present) return;
  disk->present = false;
  // A Done rebuild is kept; a running or failed one is dropped.
  if (e.rebuild.phase == RebuildState::Phase::Running || e.rebuild.phase == RebuildState::Phase::Failed) {
    StopRebuild(e);
  }
  store_.Changed();
  // While offline, no event is sent, and the volume is derived again at the next power-on.
  if (e.Online()) {
    DeriveVolume(e);
    Emit(e, DiskEvent::Kind::Removal, port);
  }
}

void Firmware::Insert(Enclosure& e, int port) {
  auto& disk = e.disks[static_cast<std::size_t>(port)];
  if (!disk) return;
  disk->present = true;
  store_.Changed();
  if (e.Online()) {
    DeriveVolume(e);
    // Bringing back a member may start the rebuild that a member's sector asks for.
    MaybeStartRebuild(e, now_);
    Emit(e, DiskEvent::Kind::Arrival, port);
  }
}

namespace {

std::optional<std::uint64_t> DiskConfigLba(const EmulatedDisk& disk) {
  const std::uint64_t n = UserSectors(disk);
  // The sector lies kOffsetFromMaxLba sectors below the last user sector; a disk too small to hold
  // it has none.
  if (n <= sector::kOffsetFromMaxLba) return std::nullopt;
  return n - 1 - sector::kOffsetFromMaxLba;
}

}  // namespace

std::optional<std::uint64_t> Firmware::ConfigLba(const Enclosure& e, int port) const {
  const EmulatedDisk* disk = PresentDisk(e, port);
  if (disk == nullptr) return std::nullopt;
  return DiskConfigLba(*disk);
}

// Reads straight from the disk, with no enclosure, so the disk need not be marked present.
std::optional<ConfigSectorView> Firmware::ReadDiskConfig(const EmulatedDisk& disk) {
  auto lba = DiskConfigLba(disk);
  ConfigSectorView view;
  if (!lba || !ReadDisk(disk, *lba, 1, view.bytes.data())) return std::nullopt;
  return view;
}

std::optional<ConfigSectorView> Firmware::ReadConfig(Enclosure& e, int port) {
  auto lba = ConfigLba(e, port);
  if (!lba) return std::nullopt;
  ConfigSectorView view;
  if (!ReadMember(e, port, *lba, 1, view.bytes.data())) return std::nullopt;
  return view;
}

bool Firmware::ReadDisk(const EmulatedDisk& disk, std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
  // Written as count > sectors − lba so that lba + count cannot overflow; zero-length reads fail.
  if (count == 0 || lba >= disk.sectors || count > disk.sectors - lba) return false;
  platform::SparseFile* image = store_.Image(disk);
  return image != nullptr && image->ReadAt(lba * kSectorBytes, out, std::size_t{count} * kSectorBytes);
}

bool Firmware::ReadMember(Enclosure& e, int port, std::uint64_t lba, std::uint32_t count, std::uint8_t* out) {
  const EmulatedDisk* disk = PresentDisk(e, port);
  return disk != nullptr && ReadDisk(*disk, lba, count, out);
}

bool Firmware::WriteMember(Enclosure& e, int port, std::uint64_t lba, std::uint32_t count,
                           const std::uint8_t* in) {
  const EmulatedDisk* disk = PresentDisk(e, port);
  if (disk == nullptr || count == 0 || lba >= disk->sectors || count > disk->sectors - lba) return false;
  platform::SparseFile* image = store_.Image(*disk);
  return image != nullptr && image->WriteAt(lba * kSectorBytes, in, std::size_t{count} * kSectorBytes);
}

bool Firmware::FlushMember(Enclosure& e, int port) {
  const EmulatedDisk* disk = PresentDisk(e, port);
  if (disk == nullptr) return false;
  platform::SparseFile* image = store_.Image(*disk);
  return image != nullptr;  // writes go straight to the image; nothing is held back
}

// Gives the copy's last sector and the last sector copied: 1000 sectors with 250 copied give {999,
// 249}. Copied 0 also reports 0, and an Idle or empty copy gives the default value.
RebuildProgress Firmware::Progress(const Enclosure& e) const {
  const RebuildState& r = e.rebuild;
  if (r.phase == RebuildState::Phase::Idle || r.sectors == 0) return {};
  const std::uint64_t last = r.sectors - 1;
  if (r.phase == RebuildState::Phase::Done) return {last, last};
  return {last, r.copied == 0 ? 0 : r.copied - 1};
}

}  // namespace duomark::emu
