// Random national text through each printer's real sets: read back as the
// printer reads the bytes it gives every character back, and it switches
// sets no more often than the fewest switches that could print the text.
#include "print/nationaltext.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/memoryport.hpp"

namespace {

constexpr int kNone = 1 << 20;

// The fewest switches that print `text` (line bytes) from set `start`: a
// state a set, a switch costing one.
int fewestSwitches(const gw::NationalSwitching& sets, const std::string& text, int start) {
  std::vector<int> cost(gw::NationalSwitching::kSets, kNone);
  cost[static_cast<std::size_t>(start)] = 0;
  for (const char ch : text) {
    const std::uint16_t holders = sets.holders[static_cast<unsigned char>(ch)];
    if (holders == 0) continue;
    const int best = *std::min_element(cost.begin(), cost.end());
    std::vector<int> next(cost.size(), kNone);
    for (std::size_t s = 0; s < cost.size(); ++s)
      if ((holders >> s) & 1) next[s] = std::min(cost[s], best + 1);
    cost = next;
  }
  return *std::min_element(cost.begin(), cost.end());
}

TEST(NationalText, RandomTextComesBackWithTheFewestSwitches) {
  std::mt19937 random(28);
  for (const gw::PrinterModelRow& row : gw::kPrinterModels) {
    SCOPED_TRACE(std::string(row.word));
    const gw::NationalSwitching& sets = gw::nationalSwitching(row.value);
    // What a line may hold: printable ASCII and the letters the printer has.
    std::string alphabet;
    for (int c = 0x20; c < 0x7F; ++c) alphabet += static_cast<char>(c);
    for (const gw::NationalLetter& l : gw::kNationalLetters)
      if (gw::printerHoldsNational(row.value, l.letter)) alphabet += static_cast<char>(l.lineByte);
    // The signs and letters the sets differ in, most of the time.
    std::string hard = "#$@[\\]^`{|}~";
    for (const gw::NationalLetter& l : gw::kNationalLetters)
      if (gw::printerHoldsNational(row.value, l.letter)) hard += static_cast<char>(l.lineByte);
    EXPECT_EQ(gw::printerHoldsNational(row.value, U'¥'), row.value != gw::PrinterModel::gemini10x);

    for (int round = 0; round < 300; ++round) {
      gwtest::MemoryPrinterPort port;
      gw::PrinterStream s(&port);
      s.useNationalSets(&sets);
      s.setWidth(250);
      ASSERT_FALSE(s.openPrinter());
      std::vector<std::string> items(1 + random() % 3);
      int fewest = 0;
      int set = 0;
      for (std::string& item : items) {
        const std::size_t n = random() % 40;
        for (std::size_t k = 0; k < n; ++k) {
          const std::string& from = random() % 4 == 0 ? alphabet : hard;
          item += from[random() % from.size()];
        }
        fewest += fewestSwitches(sets, item, set);
        ASSERT_FALSE(s.sendNationalText(item));
        set = s.nationalSetInForce();
      }
      ASSERT_FALSE(s.closePrinter());

      // Read back: the set command, else a character of the set in force.
      std::string wanted, got;
      for (const std::string& item : items) wanted += item;
      const std::string& bytes = port.bytes;
      int inForce = 0, switches = 0;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.compare(i, row.nationalSetCommand.size(), row.nationalSetCommand) == 0 &&
            i + row.nationalSetCommand.size() < bytes.size()) {
          const std::size_t at = i + row.nationalSetCommand.size();
          const auto to = gw::epsonSetForNumber(row.value, static_cast<unsigned char>(bytes[at]));
          ASSERT_TRUE(to);
          inForce = *to;
          ++switches;
          i = at;
          continue;
        }
        const char32_t c = gw::nationalCharacterAt(inForce, static_cast<unsigned char>(bytes[i]));
        got += c < 0x80 ? static_cast<char>(c) : static_cast<char>(gw::nationalLineByte(c));
      }
      ASSERT_EQ(got, wanted) << "round " << round;
      EXPECT_EQ(switches, fewest) << "round " << round;
      EXPECT_EQ(s.printerColumn(), static_cast<int>(wanted.size()));
    }
  }
}

}  // namespace
