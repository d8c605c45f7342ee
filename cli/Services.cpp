/*
 * Implements the terminal prompter's question and the clock used to time waits.
 */
#include "cli/Services.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>


namespace duomark::cli {

bool TerminalPrompter::AskYesNo(const std::string& caption, const std::string& question) {
  // The question goes to standard error so that standard output stays the result.
  std::cerr << caption << ": " << question << " [y/N] " << std::flush;
  std::string answer;
  // End of input is taken as no, with a newline so the terminal line is finished.
  if (!std::getline(std::cin, answer)) {
    std::cerr << "\n";
    return false;
  }
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
  while (!answer.empty() && answer.front() == ' ') answer.erase(answer.begin());
  // Only these exact spellings count as yes; "yES" or "ye" count as no.
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

std::int64_t SystemClock::NowMs() {
  // Uses steady_clock, whose epoch is unspecified, so only differences between two readings mean
  // anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::SleepMs(std::int64_t ms) {
  // A zero or negative wait returns at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace duomark::cli
