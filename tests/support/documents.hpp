#pragma once
// Debian's documents as the tests read them: a file as it is or gunzipped,
// and a man page as `man` shows it on a terminal, each up to a cap.
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace gwtest {

// At most `cap` bytes of the text: its whole lines that fit (or the cap's
// worth of a text without a line end in it).
inline void capAtLineEnd(std::string& text, std::size_t cap) {
  if (text.size() <= cap) return;
  const std::size_t lineEnd = text.rfind('\n', cap);
  text.resize(lineEnd == std::string::npos ? cap : lineEnd + 1);
}

// A file as it is, or gunzipped; empty when it cannot be read.
inline std::string readDocument(const std::string& path, std::size_t cap = std::string::npos) {
  std::string out;
  gzFile f = ::gzopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[8192];
  for (int n; out.size() < cap && (n = ::gzread(f, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::gzclose(f);
  capAtLineEnd(out, cap);
  return out;
}

// A man page as `man -E encoding -P cat` writes it for a terminal of
// `width` columns, the settings in `environment` ("MAN_KEEP_FORMATTING=1",
// say) before it; empty without man or the page.
inline std::string manPage(const std::string& name, int width, const char* encoding,
                           std::size_t cap = std::string::npos,
                           const std::string& environment = "") {
  const std::string command = environment + " MANWIDTH=" + std::to_string(width) + " man -E " +
                              encoding + " -P cat " + name + " 2>/dev/null";
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buffer[8192];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  capAtLineEnd(out, cap);
  return out;
}

}  // namespace gwtest
