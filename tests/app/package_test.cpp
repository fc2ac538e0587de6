// The Debian package that cpack makes of the build tree: its files, its
// control fields (the program's libraries as Depends, the modules' as
// Recommends) and its copyright file, as dpkg-deb shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/binaryrun.hpp"
#include "support/bounded.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gwtest::runBounded;

// Plain substring search, with no notion of lines or words; a caller that needs the end of a line
// adds the newline to `part` itself.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Packs once into a scratch directory, then questions that one .deb three ways: its listing (-c),
// its control fields (-f) and its unpacked tree (-x). A step the later ones rest on is an ASSERT,
// so a failed pack is not followed by a string of misleading errors.
TEST(DebianPackage, HoldsTheProgramItsModulesTheFilterAndTheirDependencies) {
  if (runBounded({"dpkg-shlibdeps", "--version"}, 10s).status != 0 ||
      runBounded({"file", "--version"}, 10s).status != 0)
    GTEST_SKIP() << "dpkg-dev and file make the package (make setup installs them)";
  gwtest::ScratchDir dir;
  // With -B the package lands in the scratch directory, so the search below cannot pick up a .deb
  // left in the build tree by an earlier pack.
  const auto made =
      runBounded({"cpack", "-G", "DEB", "--config",
                  std::string(GW_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.path.string()},
                 240s);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::string deb;
  for (const auto& entry : fs::directory_iterator(dir.path))
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  ASSERT_FALSE(deb.empty()) << made.out;
  // rfind with position 0 can match only at the start, which makes this a prefix test; what
  // follows the version in the name is left open.
  EXPECT_EQ(fs::path(deb).filename().string().rfind("gridweaver_" GW_VERSION "_", 0), 0u) << deb;

  const auto contents = runBounded({"dpkg-deb", "-c", deb}, 30s);
  ASSERT_EQ(contents.status, 0) << contents.err;
  // The newline added to each path pins it to the end of its line in the listing; without it a
  // longer name that begins the same way would pass.
  for (const char* file :
       {"./usr/bin/gridweaver", "./usr/lib/gridweaver/gridweaver-net.so",
        "./usr/lib/gridweaver/gridweaver-preview.so",
        "./usr/lib/cups/filter/gridweaver-cups-filter",
        "./usr/share/cups/model/gridweaver/epson.ppd",
        "./usr/share/cups/model/gridweaver/gemini.ppd",
        "./usr/share/cups/model/gridweaver/panasonic.ppd", "./usr/share/man/man1/gridweaver.1",
        "./usr/share/man/man1/gridweaver-print.1", "./usr/share/man/man1/gridweaver-preview.1",
        "./usr/share/man/man1/gridweaver-printers.1",
        "./usr/share/bash-completion/completions/gridweaver",
        "./usr/share/doc/gridweaver/copyright", "./usr/share/doc/gridweaver/README.md",
        "./usr/share/doc/gridweaver/samples/article.txt"})
    EXPECT_TRUE(has(contents.out, std::string(file) + "\n")) << file;

  // Asked for one field, dpkg-deb prints the bare value and a newline, hence the "\n" in the
  // comparisons below. The lambda returns a string, so it can use EXPECT but not ASSERT, which
  // needs a void function.
  const auto fields = [&](const std::string& name) {
    const auto r = runBounded({"dpkg-deb", "-f", deb, name}, 30s);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(fields("Package"), "gridweaver\n");
  EXPECT_EQ(fields("Version"), GW_VERSION "\n");
  const std::string depends = fields("Depends");
  const std::string recommends = fields("Recommends");
  // The program's own libraries, found by dpkg-shlibdeps with their versions.
  for (const char* library : {"libc6 (>= ", "libstdc++6 (>= ", "libncursesw6 (>= "})
    EXPECT_TRUE(has(depends, library)) << library << " in " << depends;
  // A job to a file or a device needs neither libcups nor cairo.
  for (const char* library : {"libcups2", "libcairo2", "libfreetype6"}) {
    // The bare name is searched for here, so a dependency without a version is caught too;
    // Recommends must carry the version as well.
    EXPECT_FALSE(has(depends, library)) << library << " in " << depends;
    EXPECT_TRUE(has(recommends, std::string(library) + " (>= ")) << library << " in " << recommends;
  }
  EXPECT_TRUE(has(recommends, "fonts-dejavu-core")) << recommends;

  const auto unpacked = runBounded({"dpkg-deb", "-x", deb, dir / "root"}, 60s);
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  const std::string copyright = gwtest::readFile(dir / "root/usr/share/doc/gridweaver/copyright");
  EXPECT_TRUE(has(copyright, "License: Expat")) << copyright;
  EXPECT_TRUE(has(copyright, "Permission is hereby granted")) << copyright;
}

}  // namespace
