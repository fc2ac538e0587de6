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

TEST(DebianPackage, HoldsTheProgramItsModulesTheFilterAndTheirDependencies) {
  if (runBounded({"dpkg-shlibdeps", "--version"}, 10s).status != 0 ||
      runBounded({"file", "--version"}, 10s).status != 0)
    GTEST_SKIP() << "dpkg-dev and file make the package (make test installs them)";
  gwtest::ScratchDir dir;
  const auto made =
      runBounded({"cpack", "-G", "DEB", "--config",
                  std::string(GW_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.path.string()},
                 240s);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::string deb;
  std::string appDeb;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("gridweaver_", 0) == 0 && entry.path().extension() == ".deb")
      deb = entry.path().string();
    if (name.rfind("gridweaver-printer-app_", 0) == 0) appDeb = entry.path().string();
  }
  // The printer application is a package of its own: only it needs libpappl.
  ASSERT_FALSE(appDeb.empty()) << made.out;
  const auto appContents = runBounded({"dpkg-deb", "-c", appDeb}, 30s);
  for (const char* file : {"./usr/bin/gridweaver-printer-app",
                           "./usr/lib/systemd/system/gridweaver-printer-app.service",
                           "./usr/share/man/man1/gridweaver-printer-app.1.gz",
                           "./usr/share/doc/gridweaver-printer-app/copyright",
                           "./usr/share/doc/gridweaver-printer-app/changelog.gz"})
    EXPECT_TRUE(has(appContents.out, std::string(file) + "\n")) << file;
  const auto appDepends = runBounded({"dpkg-deb", "-f", appDeb, "Depends"}, 30s);
  EXPECT_TRUE(has(appDepends.out, "libpappl")) << appDepends.out;
  // Its text in other scripts goes through the main package's ICU module.
  EXPECT_TRUE(has(appDepends.out, "gridweaver (= " GW_VERSION ")")) << appDepends.out;
  ASSERT_FALSE(deb.empty()) << made.out;
  EXPECT_EQ(fs::path(deb).filename().string().rfind("gridweaver_" GW_VERSION "_", 0), 0u) << deb;

  const auto contents = runBounded({"dpkg-deb", "-c", deb}, 30s);
  ASSERT_EQ(contents.status, 0) << contents.err;
  for (const char* file : {"./usr/bin/gridweaver",
                           "./usr/lib/gridweaver/gridweaver-icu.so",
                           "./usr/lib/gridweaver/gridweaver-net.so",
                           "./usr/lib/gridweaver/gridweaver-preview.so",
                           "./usr/lib/cups/filter/gridweaver-cups-filter",
                           "./usr/share/cups/model/gridweaver/epson.ppd",
                           "./usr/share/cups/model/gridweaver/gemini.ppd",
                           "./usr/share/cups/model/gridweaver/panasonic.ppd",
                           "./usr/share/man/man1/gridweaver.1.gz",
                           "./usr/share/man/man1/gridweaver-print.1.gz",
                           "./usr/share/man/man1/gridweaver-preview.1.gz",
                           "./usr/share/man/man1/gridweaver-printers.1.gz",
                           "./usr/share/bash-completion/completions/gridweaver",
                           "./usr/share/doc/gridweaver/copyright",
                           "./usr/share/doc/gridweaver/README.md",
                           "./usr/share/doc/gridweaver/changelog.gz",
                           "./usr/share/doc/gridweaver/NEWS.gz",
                           "./usr/share/doc/gridweaver/docs/reading-text.md",
                           "./usr/share/doc/gridweaver/docs/printing-with-cups.md",
                           "./usr/share/doc/gridweaver/samples/article.txt"})
    EXPECT_TRUE(has(contents.out, std::string(file) + "\n")) << file;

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
  // ICU, which only the ICU module links, stays a dependency: any text
  // beyond Latin needs it.
  for (const char* library : {"libc6 (>= ", "libstdc++6 (>= ", "libncursesw6 (>= ", "libicu"})
    EXPECT_TRUE(has(depends, library)) << library << " in " << depends;
  // The main package neither holds the printer application nor needs PAPPL.
  EXPECT_FALSE(has(depends, "libpappl")) << depends;
  EXPECT_FALSE(has(recommends, "libpappl")) << recommends;
  // A job to a file or a device needs neither libcups nor cairo.
  for (const char* library : {"libcups2", "libcairo2", "libfreetype6"}) {
    EXPECT_FALSE(has(depends, library)) << library << " in " << depends;
    EXPECT_TRUE(has(recommends, std::string(library) + " (>= ")) << library << " in " << recommends;
  }
  EXPECT_TRUE(has(recommends, "fonts-dejavu-core")) << recommends;
  // --wrap's default patterns come with the package where Recommends are
  // installed, as apt does by default.
  EXPECT_TRUE(has(recommends, "hyphen-en-us")) << recommends;

  const auto unpacked = runBounded({"dpkg-deb", "-x", deb, dir / "root"}, 60s);
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  const std::string copyright = gwtest::readFile(dir / "root/usr/share/doc/gridweaver/copyright");
  EXPECT_TRUE(has(copyright, "License: Expat")) << copyright;
  EXPECT_TRUE(has(copyright, "Permission is hereby granted")) << copyright;

  // The changelog is Debian's, of this version, and NEWS names it too.
  const std::string changelog = dir / "changelog";
  const auto unzipped =
      runBounded({"sh", "-c", "gzip -dc \"$0\" > \"$1\"",
                  (dir.path / "root/usr/share/doc/gridweaver/changelog.gz").string(), changelog},
                 30s);
  ASSERT_EQ(unzipped.status, 0) << unzipped.err;
  const auto parsed = runBounded({"dpkg-parsechangelog", "-l", changelog, "-S", "Version"}, 30s);
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.out, GW_VERSION "\n") << parsed.err;
  const auto source = runBounded({"dpkg-parsechangelog", "-l", changelog, "-S", "Source"}, 30s);
  EXPECT_EQ(source.out, "gridweaver\n") << source.err;
  const auto news = runBounded(
      {"gzip", "-dc", (dir.path / "root/usr/share/doc/gridweaver/NEWS.gz").string()}, 30s);
  EXPECT_TRUE(has(news.out, "Version " GW_VERSION)) << news.out.substr(0, 200);

  // The man pages as Debian's policy has them: gzip at its best, with no
  // name or time inside (gzip -9n), and nothing left uncompressed.
  std::size_t pages = 0;
  for (const auto& entry : fs::directory_iterator(dir.path / "root/usr/share/man/man1")) {
    const std::string page = entry.path().string();
    SCOPED_TRACE(page);
    ASSERT_EQ(entry.path().extension(), ".gz");
    const std::string bytes = gwtest::readFile(page);
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << "gzip, deflate";
    EXPECT_EQ(bytes[3] & 0x08, 0) << "no file name inside";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "no time inside";
    EXPECT_EQ(bytes[8], '\x02') << "compressed at -9";
    const auto read = runBounded({"gzip", "-t", page}, 30s);
    EXPECT_EQ(read.status, 0) << read.err;
    ++pages;
  }
  EXPECT_GE(pages, 4u);
}

}  // namespace
