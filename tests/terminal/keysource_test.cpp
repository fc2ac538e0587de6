#include "terminal/keysource.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

#include "devices/clock.hpp"
#include "support/rig.hpp"

namespace {

// The terminal's bytes come through a pipe; time is a manual clock.
class TerminalKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    keys_ = std::make_unique<gw::TerminalKeys>(fds_[0], clock_, nullptr, nullptr);
  }
  void TearDown() override {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    keys_->takePresses(out);
    return out;
  }

  int fds_[2] = {-1, -1};
  gw::ManualClock clock_;
  std::unique_ptr<gw::TerminalKeys> keys_;
};

TEST_F(TerminalKeysTest, KeysInTheOrderSent) {
  send("1\x1b[D2\r");
  EXPECT_EQ(take(), (std::vector<std::string>{"1", gw::keys::left, "2", gw::keys::enter}));
  EXPECT_TRUE(take().empty()) << "nothing more arrived";
}

TEST_F(TerminalKeysTest, LoneEscapeIsSettledAfterItsTime) {
  send("\x1b");
  EXPECT_TRUE(take().empty()) << "ESC may still begin a sequence";
  clock_.advance(std::chrono::milliseconds(20));
  EXPECT_TRUE(take().empty());
  clock_.advance(gw::TerminalKeys::kEscapeTime);
  EXPECT_EQ(take(), std::vector<std::string>{gw::keys::escape});
}

TEST_F(TerminalKeysTest, SequenceSplitAcrossReadsWithinTheTime) {
  send("\x1b[");
  EXPECT_TRUE(take().empty());
  clock_.advance(std::chrono::milliseconds(10));
  send("3~");
  EXPECT_EQ(take(), std::vector<std::string>{gw::keys::del});
}

TEST_F(TerminalKeysTest, SleepReturnsWhenInputArrivesOrTimeRunsOut) {
  keys_->sleepUntilInput(std::chrono::milliseconds(0));  // nothing there: returns
  send("a");
  keys_->sleepUntilInput(std::chrono::milliseconds(-1));  // would hang if it missed the byte
  EXPECT_EQ(take(), std::vector<std::string>{"a"});
}

// A terminal that went away ends the program as a hang-up would, rather than
// leave it waiting for keys that never come.
TEST_F(TerminalKeysTest, EndOfInputIsAHangUp) {
  send("x");
  ::close(fds_[1]);
  fds_[1] = -1;
  std::vector<std::string> out;
  try {
    keys_->takePresses(out);
    clock_.advance(gw::TerminalKeys::kLookInterval);  // the terminal is read once a millisecond
    keys_->takePresses(out);
    FAIL() << "no TerminationRequest";
  } catch (const gw::TerminationRequest& t) {
    EXPECT_EQ(t.signal, SIGHUP);
  }
  EXPECT_EQ(out, std::vector<std::string>{"x"}) << "keys read before the end are kept";
}

// The waiter for a printer that takes nothing: a key pressed during a wait
// that a key does not end stops the job. The printer then has the grace a
// request to end gets, and past it the wait is given up without ending the
// program; the key is kept for the screen that follows.
class KeyStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(terminal_), 0);
    ASSERT_EQ(::pipe(printer_), 0);
    keys_ = std::make_unique<gw::TerminalKeys>(terminal_[0], clock_, nullptr, nullptr);
  }
  void TearDown() override {
    for (int fd : {terminal_[0], terminal_[1], printer_[0], printer_[1]}) ::close(fd);
  }
  // A printer that never becomes ready, waited for at most a minute: only
  // a stop ends this wait before then.
  gw::IoWaiter::Woken waitForPrinter(bool keyEnds = false) {
    return keys_->wait(printer_[0], POLLIN, 60000, keyEnds);
  }
  void press(const char* key) { ASSERT_EQ(::write(terminal_[1], key, 1), 1); }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    keys_->takePresses(out);
    return out;
  }

  int terminal_[2] = {-1, -1};
  int printer_[2] = {-1, -1};
  gw::SteadyClock clock_;
  std::unique_ptr<gw::TerminalKeys> keys_;
};

TEST_F(KeyStopTest, AKeyDuringAWaitGivesThePrinterUpAfterTheGrace) {
  press("x");
  EXPECT_EQ(waitForPrinter(), gw::IoWaiter::Woken::givenUp);
  // Every later wait of the job is given up too, at once: ending the job
  // (the page's end, the printer's job) never waits long.
  EXPECT_EQ(waitForPrinter(), gw::IoWaiter::Woken::givenUp);
  EXPECT_EQ(take(), std::vector<std::string>{"x"}) << "the key stays for what comes next";
  // The job over, the next one waits for its printer as long as it must.
  keys_->jobOver();
  EXPECT_EQ(keys_->wait(printer_[0], POLLIN, 30, false), gw::IoWaiter::Woken::timedOut);
}

TEST_F(KeyStopTest, APrinterThatTakesBytesWithinTheGraceIsWaitedFor) {
  press("x");
  ASSERT_EQ(::write(printer_[1], "!", 1), 1);  // ready again: the line in flight goes
  EXPECT_EQ(waitForPrinter(), gw::IoWaiter::Woken::ready);
  EXPECT_EQ(take(), std::vector<std::string>{"x"});
}

// A printer that goes on taking bytes after the key, however slowly, is
// waited for past the patience a printer that takes nothing gets; once it
// stops taking them it is given up a patience after its last byte.
TEST_F(KeyStopTest, APrinterThatKeepsTakingBytesIsWaitedFor) {
  press("x");
  for (int i = 0; i < 6; ++i) {  // 1.2 s in all
    EXPECT_EQ(keys_->wait(printer_[0], POLLIN, 200, false), gw::IoWaiter::Woken::timedOut) << i;
    keys_->printerTookBytes();
  }
  EXPECT_EQ(waitForPrinter(), gw::IoWaiter::Woken::givenUp);
  EXPECT_EQ(take(), std::vector<std::string>{"x"});
}

TEST_F(KeyStopTest, AWaitAKeyEndsReturnsTheKeyAndStopsNothing) {
  press("x");
  EXPECT_EQ(waitForPrinter(true), gw::IoWaiter::Woken::key);
  EXPECT_EQ(take(), std::vector<std::string>{"x"});
  EXPECT_EQ(keys_->wait(printer_[0], POLLIN, 30, false), gw::IoWaiter::Woken::timedOut);
}

// A key taken between two waits (the page is being ended after it) stops
// the job the same way; waiting for a key ends that stop.
TEST_F(KeyStopTest, AStopAskedBetweenWaitsLastsUntilTheJobIsOver) {
  keys_->keyStopsTheJob();
  EXPECT_EQ(waitForPrinter(), gw::IoWaiter::Woken::givenUp);
  keys_->sleepUntilInput(std::chrono::milliseconds(0));
  EXPECT_EQ(keys_->wait(printer_[0], POLLIN, 30, false), gw::IoWaiter::Woken::timedOut);
}

}  // namespace
