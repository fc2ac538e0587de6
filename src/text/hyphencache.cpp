/*
 * Turns libhyphen's built state machine into a cache file and rebuilds it from there in memory
 * this program owns. CompiledPatterns::write flattens the chain of levels into a payload, puts a
 * header describing the dictionary file before it and renames the finished file into place.
 * CompiledPatterns::read makes the same header from the dictionary as it stands, compares it,
 * checks length and checksum, then parses the payload. Values are stored as raw bytes without
 * tags, so the two must agree on every field's order and width.
 */
#include "text/hyphencache.hpp"

#include <fcntl.h>
#include <hyphen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace gw {

namespace {

// Must change whenever the payload's layout does, or files in the old layout would still match the
// header and be parsed wrongly.
constexpr std::string_view kMagic{"GWHYPH\x01\n", 8};
// A cache file larger than this is no copy of any dictionary.
constexpr std::size_t kLargestFile = std::size_t{256} << 20;
// Dictionaries have two levels (compound and ordinary hyphenation).
constexpr std::uint32_t kMostLevels = 4;

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which would
  // flip the hash's upper bits too.
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

// The file a cache entry is made from, as it stands now.
struct Source {
  std::string canonical;
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

bool describe(const std::string& path, Source& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  // Links to one dictionary resolve to one path and so share an entry; if resolving fails, the
  // path stands as given.
  out.canonical = error ? path : canonical.string();
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.seconds = st.st_mtim.tv_sec;
  out.nanoseconds = st.st_mtim.tv_nsec;
  return true;
}

class Writer {
 public:
  // Copies the value's own bytes, so T decides the width in the file: callers cast wherever the
  // width matters.
  template <typename T>
  void put(T value) {
    const auto* p = reinterpret_cast<const char*>(&value);
    bytes.append(p, sizeof value);
  }
  void putText(const char* text) {  // null as -1
    if (!text) {
      put<std::int32_t>(-1);
      return;
    }
    const std::size_t n = std::strlen(text);
    put(static_cast<std::int32_t>(n));
    bytes.append(text, n);
  }
  std::string bytes;
};

// Walks the bytes from front to back. A failed get or take consumes nothing and leaves its output
// as it was.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  template <typename T>
  bool get(T& value) {
    if (rest_.size() < sizeof value) return false;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return true;
  }
  bool take(std::size_t n, std::string_view& out) {
    if (rest_.size() < n) return false;
    // A view, not a copy: it is valid only as long as the bytes the Reader was given.
    out = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Shared by write and read, which compares the result byte for byte, so any difference in path,
// size or time is a miss.
void putHeader(Writer& w, const Source& source) {
  w.bytes.append(kMagic);
  w.put(source.size);
  w.put(source.seconds);
  w.put(source.nanoseconds);
  w.put(static_cast<std::uint32_t>(source.canonical.size()));
  w.bytes.append(source.canonical);
}

// The nohyphen list: one string more than nohyphenl counts (libhyphen
// counts the commas between them), one after the other, each ended by its
// zero byte.
std::size_t noHyphenBytes(const HyphenDict& d) {
  if (!d.nohyphen || d.nohyphenl < 0) return 0;
  std::size_t n = 0;
  // With nohyphenl 1 and the strings "a" and "bc", n goes from 0 to 2 to 5.
  for (int k = 0; k <= d.nohyphenl; ++k) n += std::strlen(d.nohyphen + n) + 1;
  return n;
}

}  // namespace

// The machine read back: the records libhyphen reads, in memory of ours.
struct CompiledPatterns::Storage {
  // The records point into one another's vectors, so none may be resized once the pointers are
  // set.
  std::vector<HyphenDict> levels;
  std::vector<HyphenState> states;
  std::vector<HyphenTrans> transitions;
  std::vector<char> text;
};

CompiledPatterns::CompiledPatterns(std::unique_ptr<Storage> storage)
    : storage_(std::move(storage)) {}
CompiledPatterns::~CompiledPatterns() = default;
// The first level; libhyphen reaches the others through nextlevel.
HyphenDict* CompiledPatterns::dict() const { return storage_->levels.data(); }

HyphenCacheSettings HyphenCacheSettings::standard() {
  HyphenCacheSettings settings;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // Only absolute paths count. With neither variable usable the directory stays empty, which turns
  // the cache off.
  if (xdg && xdg[0] == '/') {
    settings.directory = std::string(xdg) + "/gridweaver/hyphen";
  } else if (home && home[0] == '/') {
    settings.directory = std::string(home) + "/.cache/gridweaver/hyphen";
  }
  return settings;
}

std::string CompiledPatterns::cachePath(const std::string& path, const HyphenCacheSettings& cache) {
  Source source;
  if (cache.directory.empty() || !describe(path, source)) return {};
  char name[32];
  // Sixteen hex digits and ".bin" make 20 characters. Two paths with the same hash would share a
  // file, but the path in the header tells them apart.
  std::snprintf(name, sizeof name, "%016llx.bin",
                static_cast<unsigned long long>(fnv1a(source.canonical)));
  return cache.directory + "/" + name;
}

bool CompiledPatterns::write(const std::string& path, const HyphenDict* dict,
                             const HyphenCacheSettings& cache) {
  Source source;
  if (!dict || cache.directory.empty() || !describe(path, source)) return false;
  Writer payload;
  std::uint32_t levels = 0;
  for (const HyphenDict* d = dict; d; d = d->nextlevel) ++levels;
  // read refuses more levels than this, so such a file would never be used.
  if (levels > kMostLevels) return false;
  payload.put(levels);
  for (const HyphenDict* d = dict; d; d = d->nextlevel) {
    payload.put(d->lhmin);
    payload.put(d->rhmin);
    payload.put(d->clhmin);
    payload.put(d->crhmin);
    const std::size_t noHyphen = noHyphenBytes(*d);
    // Without list bytes the count is written as 0, since read rejects a count that has no strings
    // behind it.
    payload.put(static_cast<std::int32_t>(noHyphen ? d->nohyphenl : 0));
    payload.put(static_cast<std::uint32_t>(noHyphen));
    payload.bytes.append(d->nohyphen ? d->nohyphen : "", noHyphen);
    // The whole fixed array goes out, so read can take MAX_NAME bytes without a length.
    payload.bytes.append(d->cset, MAX_NAME);
    payload.put(static_cast<std::int32_t>(d->utf8));
    payload.put(static_cast<std::int32_t>(d->num_states));
    for (int s = 0; s < d->num_states; ++s) {
      const HyphenState& state = d->states[s];
      // A null stays distinct from an empty string: length -1 against 0.
      payload.putText(state.match);
      payload.putText(state.repl);
      payload.put(state.replindex);
      payload.put(state.replcut);
      // States refer to each other by index, not address, so these numbers hold wherever the
      // machine is read back.
      payload.put(static_cast<std::int32_t>(state.fallback_state));
      payload.put(static_cast<std::int32_t>(state.num_trans));
      for (int t = 0; t < state.num_trans; ++t) {
        payload.put(state.trans[t].ch);
        payload.put(static_cast<std::int32_t>(state.trans[t].new_state));
      }
    }
  }
  Writer file;
  putHeader(file, source);
  file.put(static_cast<std::uint64_t>(payload.bytes.size()));
  file.put(fnv1a(payload.bytes));
  file.bytes += payload.bytes;

  const std::string target = cachePath(path, cache);
  std::error_code error;
  // A failure here needs no check of its own: without the directory mkstemp fails next.
  std::filesystem::create_directories(cache.directory, error);
  // In the target's own directory, because rename replaces a file in one step only within a file
  // system. mkstemp puts the real name in place of the X's.
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < file.bytes.size();) {
    const ssize_t n = ::write(fd, file.bytes.data() + done, file.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    // A write may take only part of the bytes; the loop goes on from there.
    if (ok) done += static_cast<std::size_t>(n);
  }
  // close comes first in the expression so that the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

std::unique_ptr<CompiledPatterns> CompiledPatterns::read(const std::string& path,
                                                         const HyphenCacheSettings& cache) {
  Source source;
  if (cache.directory.empty() || !describe(path, source)) return nullptr;
  std::ifstream in(cachePath(path, cache), std::ios::binary);
  if (!in) return nullptr;
  std::string bytes;
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, which must not become a huge unsigned size.
  const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
  if (size > kLargestFile) return nullptr;
  in.seekg(0);
  bytes.resize(size);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return nullptr;

  // The header names the dictionary as it is now.
  Writer expected;
  putHeader(expected, source);
  // A file shorter than the header also compares unequal, so the substr below never starts past
  // the end.
  if (bytes.compare(0, expected.bytes.size(), expected.bytes) != 0) return nullptr;
  Reader header(std::string_view(bytes).substr(expected.bytes.size()));
  std::uint64_t payloadSize = 0;
  std::uint64_t checksum = 0;
  std::string_view payload;
  // The order matters: take needs the size just read, and the checksum is computed only once the
  // payload has exactly that length.
  if (!header.get(payloadSize) || !header.get(checksum) || !header.take(payloadSize, payload) ||
      !header.empty() || fnv1a(payload) != checksum)
    return nullptr;

  // Two passes: the first checks every count and reference and sizes the
  // storage, the second fills it, so the pointers never move.
  auto storage = std::make_unique<Storage>();
  for (int pass = 0; pass < 2; ++pass) {
    Reader r(payload);
    std::uint32_t levels = 0;
    if (!r.get(levels) || levels == 0 || levels > kMostLevels) return nullptr;
    if (pass == 1) storage->levels.resize(levels);
    // Offsets of the next free record while filling; at the end of the first pass, the totals to
    // allocate.
    std::size_t states = 0, transitions = 0, text = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
      HyphenDict d{};
      std::int32_t noHyphenCount = 0, utf8 = 0, stateCount = 0;
      std::uint32_t noHyphen = 0;
      std::string_view noHyphenText, cset;
      if (!r.get(d.lhmin) || !r.get(d.rhmin) || !r.get(d.clhmin) || !r.get(d.crhmin) ||
          !r.get(noHyphenCount) || !r.get(noHyphen) || !r.take(noHyphen, noHyphenText) ||
          !r.take(MAX_NAME, cset) || !r.get(utf8) || !r.get(stateCount) || stateCount <= 0 ||
          noHyphenCount < 0)
        return nullptr;
      // The list holds as many ended strings as it says.
      int ended = 0;
      for (const char c : noHyphenText) ended += c == '\0' ? 1 : 0;
      // nohyphenl 1 needs two zero bytes, the last at the very end, or noHyphenBytes and libhyphen
      // would run past the list.
      if (noHyphen > 0 ? ended != noHyphenCount + 1 || noHyphenText.back() != '\0'
                       : noHyphenCount != 0)
        return nullptr;
      // The name is later compared with strcmp, which needs a zero inside the array.
      if (cset.find('\0') == std::string_view::npos) return nullptr;
      if (pass == 1) {
        d.nohyphenl = noHyphenCount;
        d.nohyphen = nullptr;
        if (noHyphen > 0) {
          d.nohyphen = storage->text.data() + text;
          std::memcpy(d.nohyphen, noHyphenText.data(), noHyphen);
        }
        std::memcpy(d.cset, cset.data(), MAX_NAME);
        d.utf8 = utf8;
        d.num_states = stateCount;
        d.states = storage->states.data() + states;
        // levels already has its full size here, so the next element's address holds before that
        // element is filled. The last level's null ends the chain.
        d.nextlevel = level + 1 < levels ? &storage->levels[level + 1] : nullptr;
        storage->levels[level] = d;
      }
      text += noHyphen;
      for (std::int32_t s = 0; s < stateCount; ++s) {
        HyphenState state{};
        std::int32_t fallback = 0, count = 0;
        for (char** field : {&state.match, &state.repl}) {
          std::int32_t n = 0;
          std::string_view t;
          if (!r.get(n) || n < -1 || (n >= 0 && !r.take(static_cast<std::size_t>(n), t)))
            return nullptr;
          *field = nullptr;
          if (n >= 0) {
            if (pass == 1) {
              *field = storage->text.data() + text;
              std::memcpy(*field, t.data(), t.size());
              (*field)[t.size()] = '\0';
            }
            // One more for the zero byte, which the file leaves out: "abc" takes 4 bytes here, an
            // empty string 1.
            text += t.size() + 1;
          }
        }
        // A fallback of -1 is let through, as libhyphen's mark for a state without one; other
        // references must name a state of this level.
        if (!r.get(state.replindex) || !r.get(state.replcut) || !r.get(fallback) || !r.get(count) ||
            fallback < -1 || fallback >= stateCount || count < 0)
          return nullptr;
        state.fallback_state = fallback;
        state.num_trans = count;
        // Taken before the loop below moves the offset on, so it points at this state's first
        // transition.
        state.trans = count > 0 && pass == 1 ? storage->transitions.data() + transitions : nullptr;
        for (std::int32_t t = 0; t < count; ++t) {
          HyphenTrans trans{};
          std::int32_t next = 0;
          if (!r.get(trans.ch) || !r.get(next) || next < 0 || next >= stateCount) return nullptr;
          trans.new_state = next;
          if (pass == 1) storage->transitions[transitions] = trans;
          ++transitions;
        }
        if (pass == 1) storage->states[states] = state;
        ++states;
      }
    }
    // Bytes left over mean that the counts do not describe this payload.
    if (!r.empty()) return nullptr;
    if (pass == 0) {
      storage->states.resize(states);
      storage->transitions.resize(transitions);
      storage->text.resize(text);
    }
  }
  // Only the Storage pointer moves; the vectors and the addresses into them stay put.
  return std::unique_ptr<CompiledPatterns>(new CompiledPatterns(std::move(storage)));
}

}  // namespace gw
