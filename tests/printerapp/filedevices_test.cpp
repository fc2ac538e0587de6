// The printer application's file: devices: which URIs a printer may be
// made with, and what a job's open reaches, in a folder of the test's own
// with a place outside it that nothing may touch.
#include "printerapp/filedevices.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/gw-filedevices-XXXXXX";
    dir = ::mkdtemp(name);
    folder = dir / "devices";
    outside = dir / "outside";
    fs::create_directories(folder / "jobs");
    fs::create_directories(outside);
    std::ofstream(outside / "secret.conf") << "secret\n";
    fs::create_symlink(outside, folder / "out");                   // leads out
    fs::create_symlink(outside / "secret.conf", folder / "conf");  // leads out
    fs::create_symlink("jobs", folder / "in");                     // stays in
    fs::create_hard_link(outside / "secret.conf", folder / "hard");
    gw::setFileDeviceFolder(folder.string());
  }
  void TearDown() override {
    gw::setFileDeviceFolder("");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string uri(const std::string& below) const { return "file://" + folder.string() + below; }

  // Opens and writes "bytes" as a job named `job` would; the reason when
  // the open failed.
  std::string write(const std::string& deviceUri, const std::string& job = "job") const {
    const gw::OpenedFileDevice d = gw::openFileDevice(deviceUri, job);
    if (d.fd < 0) return d.error.empty() ? "failed, with no reason" : d.error;
    const bool ok = ::write(d.fd, "bytes", 5) == 5;
    ::close(d.fd);
    return ok ? "" : "write failed";
  }

  fs::path dir, folder, outside;
};

TEST_F(FileDevices, APrinterIsMadeOnlyWithAPathBelowTheFolder) {
  struct Case {
    std::string uri;
    bool allowed;
  };
  const Case cases[] = {
      {uri("/"), true},
      {uri(""), true},
      {uri("/jobs/"), true},
      {uri("/new.prn"), true},
      {uri("/jobs?ext=txt"), true},
      {"socket://127.0.0.1:9100", true},  // not a file: device
      {"usb://EPSON/RX80", true},
      {"file://" + (outside / "secret.conf").string(), false},
      {uri("/../outside/secret.conf"), false},
      {uri("/jobs/./x"), false},
      {"file://" + folder.string() + "-evil/x", false},  // a name that only starts alike
      {"file:///etc/cron.d/job", false},
      {"file://relative/x", false},
  };
  for (const Case& c : cases) {
    const std::string why = gw::fileDeviceRefusal(c.uri);
    EXPECT_EQ(why.empty(), c.allowed) << c.uri << ": " << why;
  }
  // No folder named: no file: device at all.
  gw::setFileDeviceFolder("");
  EXPECT_NE(gw::fileDeviceRefusal(uri("/")), "");
  EXPECT_EQ(gw::fileDeviceRefusal("socket://127.0.0.1:9100"), "");
}

TEST_F(FileDevices, AJobIsWrittenInsideTheFolderAndNeverThroughALinkOutOfIt) {
  struct Case {
    std::string below;
    std::string job;
    fs::path written;  // empty: refused
  };
  const Case cases[] = {
      {"/", "story.txt", "story.txt.prn"},
      {"/jobs/", "story.txt", "jobs/story.txt.prn"},
      {"/jobs?ext=sh", "zz-evil", "jobs/zz-evil.sh"},
      {"/jobs/", "../../outside/zz", "jobs/_._.._outside_zz.prn"},
      {"/in/", "through-a-link-inside", "jobs/through-a-link-inside.prn"},
      {"/new.prn", "any", "new.prn"},
      {"/out/", "zz-evil", {}},
      {"/out/secret.conf", "any", {}},
      {"/conf", "any", {}},
      {"/hard", "any", {}},
  };
  for (const Case& c : cases) {
    const std::string why = write(uri(c.below), c.job);
    if (c.written.empty()) {
      EXPECT_NE(why, "") << c.below;
      EXPECT_TRUE(gw::openFileDevice(uri(c.below), c.job).refused) << c.below;
    } else {
      EXPECT_EQ(why, "") << c.below;
      EXPECT_EQ(slurp(folder / c.written), "bytes") << c.below;
    }
  }
  EXPECT_EQ(slurp(outside / "secret.conf"), "secret\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(FileDevices, AFileIsAppendedToAndAJobFileInAFolderNeverWrittenOver) {
  ASSERT_EQ(write(uri("/paper.prn")), "");
  ASSERT_EQ(write(uri("/paper.prn")), "");
  EXPECT_EQ(slurp(folder / "paper.prn"), "bytesbytes");
  // A job of the same name as an earlier one gets a file of its own.
  std::ofstream(folder / "jobs" / "again.prn") << "an earlier job of the same name";
  ASSERT_EQ(write(uri("/jobs/"), "again"), "");
  ASSERT_EQ(write(uri("/jobs/"), "again"), "");
  EXPECT_EQ(slurp(folder / "jobs" / "again.prn"), "an earlier job of the same name");
  EXPECT_EQ(slurp(folder / "jobs" / "again-2.prn"), "bytes");
  EXPECT_EQ(slurp(folder / "jobs" / "again-3.prn"), "bytes");
}

TEST(FileDeviceNames, AJobNameIsMadeAFileNameOfOneFolder) {
  EXPECT_EQ(gw::jobFileName("story.txt", "prn"), "story.txt.prn");
  EXPECT_EQ(gw::jobFileName("a/b\nc\x7f\xc3\xa9", "prn"), "a_b_c___.prn");
  // Short, never hidden, never empty, and numbered from the second job of
  // a name.
  EXPECT_EQ(gw::jobFileName(std::string(300, 'n'), "prn"), std::string(64, 'n') + ".prn");
  EXPECT_EQ(gw::jobFileName(".hidden", "prn"), "_hidden.prn");
  EXPECT_EQ(gw::jobFileName("", "prn"), "job.prn");
  EXPECT_EQ(gw::jobFileName("my story (draft).txt", "prn"), "my_story__draft_.txt.prn");
  EXPECT_EQ(gw::jobFileName("story.txt", "prn", 2), "story.txt-2.prn");
}

}  // namespace
