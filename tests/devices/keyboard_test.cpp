/*
 * Exercises keyboard input against scripted key presses on a manual clock. A key travels from the
 * scripted source into the keyboard object; a typed key comes out through pollKey or waitKey,
 * while an intercepted Left or Right becomes a pending mark that a later checkPoint turns into a
 * handler call. The tests append to a list from the handlers, so its content shows which handlers
 * ran and in what order. The last part compares one long wait with the same wait made of single
 * counts, and covers a keyboard that has no source.
 */
#include "devices/keyboard.hpp"

#include <gtest/gtest.h>

#include "support/rig.hpp"

namespace {

using gw::CursorKey;
namespace keys = gw::keys;

struct KeyboardFixture : ::testing::Test {
  gw::ManualClock clock;
  // The declaration order matters: the source refers to the clock and the keyboard points at the
  // source, so each must be built before its user and destroyed after it.
  gwtest::ScriptedKeys source{clock};
  gw::KeyboardInput keyboard{&source};
  std::vector<std::string> ran;

  void handleBoth() {
    keyboard.setCursorKeyHandler(CursorKey::left, [this] { ran.push_back("L"); });
    keyboard.setCursorKeyHandler(CursorKey::right, [this] { ran.push_back("R"); });
  }
  void interceptBoth(bool on) {
    keyboard.setCursorKeyInterception(CursorKey::left, on);
    keyboard.setCursorKeyInterception(CursorKey::right, on);
  }
};

TEST_F(KeyboardFixture, PollReturnsKeysInOrderAndNothingWhenEmpty) {
  EXPECT_EQ(keyboard.pollKey(), "");
  source.press({"A", keys::enter, keys::del, keys::left});
  EXPECT_EQ(keyboard.pollKey(), "A");
  EXPECT_EQ(keyboard.pollKey(), "\r");
  // The length is given because these keys begin with a zero byte, at which a plain C string would
  // end.
  EXPECT_EQ(keyboard.pollKey(), std::string("\0S", 2));
  EXPECT_EQ(keyboard.pollKey(), std::string("\0K", 2));  // not intercepted
  EXPECT_EQ(keyboard.pollKey(), "");
}

TEST_F(KeyboardFixture, WaitKeySleepsUntilAKeyArrives) {
  source.press("x", std::chrono::seconds(5));
  EXPECT_EQ(keyboard.waitKey(), "x");
  EXPECT_GE(clock.now(), std::chrono::seconds(5));
  // At least one sleep shows that the wait passed its time asleep instead of spinning on the
  // source.
  EXPECT_GE(source.sleeps, 1);
}

TEST_F(KeyboardFixture, InterceptedKeyIsPendingAndNeverPolled) {
  handleBoth();
  interceptBoth(true);
  source.press({keys::left, keys::left, "a"});
  // This poll goes past both Lefts to reach the letter, and marks Left pending on the way without
  // any check point.
  EXPECT_EQ(keyboard.pollKey(), "a");
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_TRUE(keyboard.interception(CursorKey::left).pending);
  keyboard.checkPoint();
  keyboard.checkPoint();
  // The second press came before the first was handled: lost.
  EXPECT_EQ(ran, std::vector<std::string>{"L"});
}

TEST_F(KeyboardFixture, LeftBeforeRightAndOneHandlerPerCheckPoint) {
  handleBoth();
  interceptBoth(true);
  // Right is pressed first, yet Left's handler runs first: the order is fixed by key, not by
  // arrival.
  source.press({keys::right, keys::left});
  keyboard.checkPoint();
  EXPECT_EQ(ran, std::vector<std::string>{"L"});
  keyboard.checkPoint();
  EXPECT_EQ(ran, (std::vector<std::string>{"L", "R"}));
  // A third check point finds nothing, since each handler call used up its pending mark.
  keyboard.checkPoint();
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(KeyboardFixture, PendingKeyWaitsForAHandlerAssignedLater) {
  interceptBoth(true);
  source.press(keys::right);
  // With no handler assigned, the check point must leave the mark set, or the press would be lost.
  keyboard.checkPoint();
  EXPECT_TRUE(keyboard.interception(CursorKey::right).pending);
  handleBoth();
  keyboard.checkPoint();
  EXPECT_EQ(ran, std::vector<std::string>{"R"});
  EXPECT_FALSE(keyboard.interception(CursorKey::right).pending);
}

TEST_F(KeyboardFixture, PressDuringARunningHandlerIsHandledAfterIt) {
  interceptBoth(true);
  int depth = 0;
  keyboard.setCursorKeyHandler(CursorKey::left, [&] {
    // The number is the nesting depth, so a Left handler entered inside itself would show up as
    // "L2".
    ran.push_back("L" + std::to_string(++depth));
    EXPECT_TRUE(keyboard.interception(CursorKey::left).running);
    // Another Left arrives while this one runs, and a Right: the Right's
    // handler may run inside this one, the Left's may not.
    source.press({keys::left, keys::right});
    keyboard.checkPoint();
    // Right has already run at the check point before, so this one has only the pending Left,
    // which must still wait.
    keyboard.checkPoint();
    --depth;
  });
  keyboard.setCursorKeyHandler(CursorKey::right, [&] { ran.push_back("R"); });
  source.press(keys::left);
  keyboard.checkPoint();
  EXPECT_EQ(ran, (std::vector<std::string>{"L1", "R"}));
  EXPECT_TRUE(keyboard.interception(CursorKey::left).pending);
  // Replaced before the next check point because the first handler would press more keys; the
  // pending press runs whichever handler is assigned by then.
  keyboard.setCursorKeyHandler(CursorKey::left, [&] { ran.push_back("again"); });
  keyboard.checkPoint();
  EXPECT_EQ(ran.back(), "again");
}

TEST_F(KeyboardFixture, SwitchingOffDropsPendingAndTheKeyReachesTheBufferAgain) {
  handleBoth();
  interceptBoth(true);
  source.press(keys::left);
  keyboard.checkPoint();
  source.press(keys::right);
  // The poll takes Right in and makes it pending, so there is a mark for switching off to drop.
  EXPECT_EQ(keyboard.pollKey(), "");
  interceptBoth(false);
  EXPECT_FALSE(keyboard.interception(CursorKey::right).pending);
  keyboard.checkPoint();
  EXPECT_EQ(ran, std::vector<std::string>{"L"});
  source.press({keys::left, keys::right});
  EXPECT_EQ(keyboard.pollKey(), std::string("\0K", 2));
  EXPECT_EQ(keyboard.pollKey(), std::string("\0M", 2));
  // The handler stays assigned for the next time interception is on.
  interceptBoth(true);
  source.press(keys::left);
  keyboard.checkPoint();
  EXPECT_EQ(ran, (std::vector<std::string>{"L", "L"}));
}

// The keypad's 4 and 6 share their scan codes with Left and Right: taken as
// those while they are intercepted, digits otherwise.
TEST_F(KeyboardFixture, KeypadFourAndSixAreLeftAndRightOnlyWhileIntercepted) {
  handleBoth();
  source.press({keys::keypad4, keys::keypad6, "4"});
  EXPECT_EQ(keyboard.pollKey(), "4");
  EXPECT_EQ(keyboard.pollKey(), "6");
  EXPECT_EQ(keyboard.pollKey(), "4");
  interceptBoth(true);
  source.press({keys::keypad4, keys::keypad6, "4", "6"});
  EXPECT_EQ(keyboard.pollKey(), "4") << "only the keypad's keys share the scan codes";
  EXPECT_EQ(keyboard.pollKey(), "6");
  EXPECT_EQ(keyboard.pollKey(), "");
  keyboard.checkPoint();
  keyboard.checkPoint();
  EXPECT_EQ(ran, (std::vector<std::string>{"L", "R"}));
  // Keypad 4 and Left pressed before a check point are one pending Left.
  source.press({keys::keypad4, keys::left});
  keyboard.checkPoint();
  keyboard.checkPoint();
  EXPECT_EQ(ran, (std::vector<std::string>{"L", "R", "L"}));
}

TEST_F(KeyboardFixture, IdleCountSleepsOnlyWhileNoKeyWaits) {
  keyboard.idleCount(std::chrono::milliseconds(10));
  EXPECT_EQ(clock.now(), std::chrono::milliseconds(10));
  source.press("k");
  // With "k" waiting, both counts return without sleeping and leave the key unread, so the clock
  // stays at 10 ms.
  keyboard.idleCount(std::chrono::milliseconds(10));
  keyboard.idleCount(std::chrono::milliseconds(10));
  EXPECT_EQ(clock.now(), std::chrono::milliseconds(10));
  EXPECT_EQ(keyboard.pollKey(), "k");
}

// A wait of counts sleeps across the counts in which nothing can happen, yet
// ends, runs handlers and leaves keys exactly as one idleCount after each
// check point did.
TEST(KeyboardWait, CountsKeepTheirTimingWithFarFewerSleeps) {
  using ms = std::chrono::milliseconds;
  struct Press {
    std::string key;
    // Counted from the start of the run, where the clock stands at zero.
    int at;  // ms
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    // An upper bound: a lone Left needs one sleep up to its handler and one for the rest, whereas
    // single counts sleep up to 25 times.
    int maxSleeps;  // of waitCounts
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 1},
      {"a typed key ends the wait at once", {{"x", 95}}, 1},
      {"Left inside a count", {{keys::left, 95}}, 2},
      {"Left at a count's boundary", {{keys::left, 100}}, 2},
      {"Left and Right together: a count apart", {{keys::left, 95}, {keys::right, 95}}, 3},
      {"Left, then a typed key", {{keys::left, 42}, {"y", 130}}, 2},
      {"Right after the wait", {{keys::right, 300}}, 1},
  };
  struct Outcome {
    gw::Duration end;
    std::vector<std::pair<std::string, gw::Duration>> ran;
    std::string key;
    int sleeps;
  };
  // Plays one case on a fresh clock, source and keyboard, so that the two ways of waiting share
  // nothing.
  auto run = [](const Case& c, bool merged) {
    gw::ManualClock clock;
    gwtest::ScriptedKeys source{clock};
    gw::KeyboardInput keyboard{&source, nullptr, &clock};
    Outcome o;
    // The time is stored with the key, so the comparison also catches a handler that runs at the
    // wrong moment.
    keyboard.setCursorKeyHandler(CursorKey::left, [&] { o.ran.push_back({"L", clock.now()}); });
    keyboard.setCursorKeyHandler(CursorKey::right, [&] { o.ran.push_back({"R", clock.now()}); });
    keyboard.setCursorKeyInterception(CursorKey::left, true);
    keyboard.setCursorKeyInterception(CursorKey::right, true);
    for (const Press& p : c.presses) source.press(p.key, ms(p.at));
    if (merged) {
      // 25 counts of 10 ms make 250 ms, which is why a Right at 300 ms falls after the wait.
      keyboard.waitCounts(25, ms(10));
    } else {
      for (int i = 0; i < 25; ++i) {
        keyboard.checkPoint();
        keyboard.idleCount(ms(10));
      }
    }
    o.end = clock.now();
    // Read after the end time is taken: a typed key that cut the wait short must still be there to
    // poll.
    o.key = keyboard.pollKey();
    o.sleeps = source.sleeps;
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome counted = run(c, false);
    const Outcome merged = run(c, true);
    EXPECT_EQ(merged.end, counted.end);
    EXPECT_EQ(merged.ran, counted.ran);
    EXPECT_EQ(merged.key, counted.key);
    EXPECT_LE(merged.sleeps, c.maxSleeps);
  }
}

TEST(Keyboard, WithoutASourceNothingEverArrives) {
  gw::KeyboardInput keyboard{nullptr};
  EXPECT_EQ(keyboard.pollKey(), "");
  // Without a source, waitKey has to return empty, as waiting for a key would never end.
  EXPECT_EQ(keyboard.waitKey(), "");
}

}  // namespace
