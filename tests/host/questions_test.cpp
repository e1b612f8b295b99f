#include "host/commands/questions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake_dialogue.h"

namespace bv::host {
namespace {

using testing::FakeDialogue;

// The rule of every question: Enter leaves quietly, a typo is told what is wanted and
// asked again, the third typo ends the command and only it drops what was typed ahead.
TEST(QuestionRetry, TyposAreAskedAgainThreeAnswersInAll) {
  struct Case {
    std::vector<const char*> answers;
    std::optional<int> got;
    int asked, told, drops;
    std::size_t left;  // answers still stacked afterwards
  };
  const Case cases[] = {
      {{"7"}, 7, 1, 0, 0, 0},
      {{""}, std::nullopt, 1, 0, 0, 0},
      {{"ten", "10"}, 10, 2, 1, 0, 0},
      {{"ten", "0", "12"}, 12, 3, 2, 0, 0},
      {{"ten", ""}, std::nullopt, 2, 1, 0, 0},
      {{"ten", "x", "99", "5", "6"}, std::nullopt, 3, 3, 1, 0},
      {{"3", "4"}, 3, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        ::testing::PrintToString(std::vector<std::string>(c.answers.begin(), c.answers.end())));
    FakeDialogue d;
    d.words.assign(c.answers.begin(), c.answers.end());
    auto got = ask_until<int>(d, "How many? ", "Please give a number from 1 to 50.",
                              [](const std::string& w) { return whole_number(w, 1, 50); });
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(static_cast<int>(d.prompts.size()), c.asked);
    EXPECT_EQ(static_cast<int>(d.said.size()), c.told);
    for (const auto& [text, colour] : d.said) {
      EXPECT_EQ(text, "Please give a number from 1 to 50.");
      EXPECT_EQ(colour, 4);
    }
    EXPECT_EQ(d.drops, c.drops);
    EXPECT_EQ(d.words.size(), c.left);
  }
}

TEST(QuestionRetry, WholeNumbersAreDigitsWithinTheirRange) {
  EXPECT_EQ(whole_number("32000", 1, 32000), 32000);
  EXPECT_EQ(whole_number("-8", -8, 8), -8);
  EXPECT_EQ(whole_number("+3", -8, 8), 3);
  for (const char* bad : {"", "-", "32001", "0", "1.5", "1e3", " 5", "5x", "9999999999"})
    EXPECT_EQ(whole_number(bad, 1, 32000), std::nullopt) << bad;
}

}  // namespace
}  // namespace bv::host
