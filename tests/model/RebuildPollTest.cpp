// Following a rebuild: what one poll's reading means and what the progress view shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/RebuildPoll.h"

namespace duomark {
namespace {

// A reading with both members still there.
RebuildReading BothPresent(std::optional<ProgressAnswer> progress) {
  // Both members are present, so only the progress answer can decide the step; std::nullopt stands
  // for a failed progress query.
  RebuildReading reading;
  reading.progress = progress;
  reading.present = {true, true};
  return reading;
}

// An LBA is printed as 12 zero-padded uppercase hex digits, which is enough for 0xFFFFFFFFFFFF. A
// fraction gets one decimal, padded to four characters, so 5.2 becomes " 5.2" while 100.0 takes
// five.
TEST(RebuildProgressText, FormatsLbasAndFraction) {
  EXPECT_EQ(LbaText(0x1D1C0BEF), "00001D1C0BEF");
  EXPECT_EQ(LbaText(0xFFFFFFFFFFFF), "FFFFFFFFFFFF");
  EXPECT_EQ(FormatFraction(45.3f), "45.3");
  EXPECT_EQ(FormatFraction(5.2f), " 5.2");
  EXPECT_EQ(FormatFraction(100.0f), "100.0");
}

TEST(RebuildPollState, SequenceTracksPercentIntervalFractionAndFinish) {
  struct Step {
    std::uint64_t maxLba, current;
    bool fail;
    bool finished;
    std::optional<int> percent, interval;
    std::optional<std::string> fraction;
    int lastPercent;
  };
  // Read in order: 453 of 1000 reports 45 % with 15000 ms; 454 changes only the fraction; a repeat
  // reports nothing; a failure keeps LastRebuildPercent at 45; 95 % and 97 % switch to 10000 ms; 0
  // of 0 after 95 % finishes at 0 %; a later 0 of 0 reports nothing; 1000 of 1000 finishes at 100
  // %.
  const Step steps[] = {
      {1000, 453, false, false, 45, 15000, "45.3", 45},
      {1000, 454, false, false, std::nullopt, std::nullopt, "45.4", 45},  // same whole %
      {1000, 454, false, false, std::nullopt, std::nullopt, std::nullopt, 45},
      {0, 0, true, false, std::nullopt, std::nullopt, std::nullopt, 45},   // query fails: "Error" shown
      {1000, 950, false, false, 95, 10000, "95.0", 95},  // after "Error" the percentage shows again
      {1000, 970, false, false, 97, 10000, "97.0", 97},
      {0, 0, false, true, 0, 15000, " 0.0", 0},   // maximum 0 after 95 %: finished
      {0, 0, false, false, std::nullopt, std::nullopt, std::nullopt, 0},
      {1000, 1000, false, true, 100, 10000, "100.0", 100},
  };
  RebuildPollState state;
  EXPECT_EQ(state.IntervalMs, 10000);
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(++n);
    const PollResult r = state.Step(BothPresent(s.fail ? std::nullopt : std::optional(ProgressAnswer{s.maxLba, s.current})),
                                    {true, true});
    EXPECT_EQ(r.failed, s.fail);
    EXPECT_FALSE(r.removedPort.has_value());
    EXPECT_EQ(r.finished, s.finished);
    EXPECT_EQ(r.percent, s.percent);
    EXPECT_EQ(r.nextIntervalMs, s.interval);
    EXPECT_EQ(r.fractionText, s.fraction);
    EXPECT_EQ(state.LastRebuildPercent, s.lastPercent);
    // IntervalMs is checked only on steps that return an interval; the steps in between must leave
    // it at its last value.
    if (s.interval) {
      EXPECT_EQ(state.IntervalMs, *s.interval);
    }
  }
}

// At 94 %, one below the 95 % threshold, a 0 of 0 answer is only a reading of 0 % and does not
// mark the end.
TEST(RebuildPollState, ZeroAnswerBelow95IsNotTheEnd) {
  RebuildPollState state;
  state.LastRebuildPercent = 94;
  const PollResult r = state.Step(BothPresent(ProgressAnswer{0, 0}), {true, true});
  EXPECT_FALSE(r.finished);
  EXPECT_EQ(r.percent, 0);
}

// Only a member that was there and now reads as absent ends the rebuild; a presence
// read that failed counts as no change.
TEST(RebuildPollState, AMemberThatLeftEndsTheRebuild) {
  struct Case {
    const char* name;
    std::array<bool, 2> wasPresent;
    std::array<std::optional<bool>, 2> present;
    std::optional<int> removed;
  };
  const Case cases[] = {
      {"both still there", {true, true}, {true, true}, std::nullopt},
      {"disk 1 gone", {true, true}, {false, true}, 0},
      {"disk 2 gone", {true, true}, {true, false}, 1},
      {"both gone: the first is named", {true, true}, {false, false}, 0},
      {"reads failed", {true, true}, {std::nullopt, std::nullopt}, std::nullopt},
      {"disk 2 was not there before", {true, false}, {true, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RebuildPollState state;
    // With the percentage set to 97, a 0 of 0 answer alone would count as finished, so each row
    // tests whether presence overrides that reading.
    state.LastRebuildPercent = 97;
    state.ShownPercent = 97;
    RebuildReading reading;
    reading.progress = ProgressAnswer{0, 0};  // what a pulled member leaves behind
    reading.present = c.present;
    const PollResult r = state.Step(reading, c.wasPresent);
    EXPECT_EQ(r.removedPort, c.removed);
    // A removed member turns the end into a removal rather than a finish, but Ended() is true
    // either way, and ShownPercent is cleared on removal.
    EXPECT_EQ(r.finished, !c.removed.has_value()) << "0 of 0 after 95 % is the end, unless a member left";
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.Ended());
    if (c.removed) {
      EXPECT_FALSE(state.ShownPercent.has_value());
    }
  }
}

}  // namespace
}  // namespace duomark
