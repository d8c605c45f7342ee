// The emulator's own allocation map, kept where the file system cannot tell holes:
// what it calls data decides what a rebuild copies, so a lost extent is lost data.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "emulator/ExtentMap.h"

namespace duomark::emu {
namespace {

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

Ranges Of(const ExtentMap& map) { return {map.Extents().begin(), map.Extents().end()}; }

struct Step {
  bool add;
  std::uint64_t start;
  std::uint64_t end;
};

struct EditCase {
  const char* what;
  std::vector<Step> steps;
  Ranges expected;
};

TEST(ExtentMap, AddAndRemoveKeepExtentsApartAndExact) {
  const EditCase cases[] = {
      {"separate writes stay apart", {{true, 0, 10}, {true, 20, 30}}, {{0, 10}, {20, 30}}},
      {"touching writes join", {{true, 0, 10}, {true, 10, 20}, {true, 30, 40}, {true, 20, 30}}, {{0, 40}}},
      {"a write over two extents joins them", {{true, 0, 10}, {true, 20, 30}, {true, 5, 25}}, {{0, 30}}},
      {"a write inside an extent changes nothing", {{true, 0, 100}, {true, 10, 20}}, {{0, 100}}},
      {"an empty write adds nothing", {{true, 5, 5}}, {}},
      {"zeroing the middle splits", {{true, 0, 100}, {false, 40, 60}}, {{0, 40}, {60, 100}}},
      {"zeroing across extents cuts both ends", {{true, 0, 10}, {true, 20, 30}, {true, 40, 50}, {false, 5, 45}},
       {{0, 5}, {45, 50}}},
      {"zeroing a hole changes nothing", {{true, 0, 10}, {false, 10, 20}}, {{0, 10}}},
      {"zeroing all of an extent removes it", {{true, 10, 20}, {false, 0, 30}}, {}},
  };
  for (const EditCase& c : cases) {
    ExtentMap map;
    for (const Step& s : c.steps) {
      if (s.add) {
        map.Add(s.start, s.end);
      } else {
        map.Remove(s.start, s.end);
      }
    }
    EXPECT_EQ(Of(map), c.expected) << c.what;
  }
}

TEST(ExtentMap, NextDataClipsToTheAskedRange) {
  ExtentMap map;
  map.Add(100, 200);
  map.Add(300, 400);
  struct {
    std::uint64_t from, end;
    bool found;
    std::uint64_t start, stop;
  } const cases[] = {
      {0, 1000, true, 100, 200},  {150, 1000, true, 150, 200}, {200, 1000, true, 300, 400},
      {0, 120, true, 100, 120},   {0, 100, false, 0, 0},       {400, 1000, false, 0, 0},
      {350, 360, true, 350, 360}, {250, 250, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
    const bool found = map.NextData(c.from, c.end, start, stop);
    EXPECT_EQ(found, c.found) << c.from << ".." << c.end;
    if (found && c.found) {
      EXPECT_EQ(std::make_pair(start, stop), std::make_pair(c.start, c.stop)) << c.from;
    }
  }
}

TEST(ExtentMap, TextRoundTripsAndADamagedMapIsRefused) {
  ExtentMap map;
  map.Add(0, 512);
  map.Add(500107862016, 500107862528);
  const auto back = ExtentMap::FromText(map.ToText());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(Of(*back), Of(map));
  EXPECT_TRUE(ExtentMap::FromText("").has_value());

  // Cut short, reordered, overlapping, empty, overflowing or foreign: none of it may
  // be read as a map, or data it no longer lists would be skipped as a hole.
  for (const char* damaged : {"0 512", "0 512\n100", "100 200\n0 50\n", "0 100\n50 150\n", "7 7\n", "9 3\n",
                              "0 99999999999999999999\n", "a b\n", "0  512\n", "-1 5\n", "0 512\r\n"}) {
    EXPECT_FALSE(ExtentMap::FromText(damaged).has_value()) << damaged;
  }
}

}  // namespace
}  // namespace duomark::emu
