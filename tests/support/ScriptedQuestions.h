// The session's questions answered from a script, with every question kept.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "session/Session.h"

namespace duomark::testing {

class ScriptedQuestions : public Questions {
 public:
  std::deque<bool> answers;  // taken in order; once empty, every question gets `otherwise`
  bool otherwise = true;
  std::vector<std::string> asked;

  bool Ask(const std::string& text) override {
    asked.push_back(text);
    if (answers.empty()) return otherwise;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace duomark::testing
