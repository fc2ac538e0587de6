/*
 * Checks the names a print job would write to, by file identity, permissions and path comparison,
 * before the job starts. The refuse functions return nothing to let the job go on, or print one
 * message and return an exit status. Two names clash by identity or by resolved path, since a file
 * not made yet has no identity to compare. destinationRefusal only returns its reason as text;
 * refuseDestinationPlace turns that into message and status.
 */
#include "commands/printguards.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "commands/printcommand.hpp"
#include "devices/messages.hpp"
#include "ports/fileidentity.hpp"
#include "ports/printerports.hpp"

namespace gw {

namespace {

namespace fs = std::filesystem;

// Only the name is lowered, so tail must be given in lower case: OUT.PDF matches .pdf. A name that
// is nothing but the tail fails, so .pdf alone is no preview name.
bool endsWith(const std::string& name, const char* tail) {
  const std::string t(tail);
  if (name.size() <= t.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[name.size() - t.size() + i])) != t[i])
      return false;
  }
  return true;
}

// The folder a file name lies in: "." for a bare name.
fs::path folderOf(const std::string& name) {
  const fs::path parent = fs::path(name).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The name made absolute, links resolved as far as the path exists.
fs::path resolved(const std::string& name) {
  // weakly_canonical accepts a path whose last parts are missing, as with a preview not drawn yet.
  // On an error the name comes back as given.
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(name, ec), ec);
  return ec ? fs::path(name) : p;
}

// Whether writing the preview `preview` would write over the file `other`.
bool overwrites(const std::string& preview, const std::optional<FileIdentity>& otherFile,
                const fs::path& otherPath) {
  if (sameFile(regularFileAt(preview), otherFile)) return true;
  // Catches two names for one file that does not exist yet, such as out.png and ./out.png.
  const fs::path target = resolved(preview);
  if (target == otherPath) return true;
  if (!endsWith(preview, ".png") || otherPath.parent_path() != target.parent_path()) return false;
  // OUT.png is drawn as OUT-1.png, OUT-2.png, ...
  const std::string stem = target.stem().string() + "-";
  const std::string name = otherPath.filename().string();
  // For OUT.png the stem is OUT- with 4 characters, so a name needs more than 4 + 4: OUT-1.png has
  // 9 and goes on, OUT-.png has 8 and does not. The loop then wants digits alone in between, so
  // OUT-a.png is no sheet.
  if (name.size() <= stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
      !endsWith(name, ".png"))
    return false;
  for (std::size_t i = stem.size(); i < name.size() - 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<int> refusePreviewName(const std::string& preview) {
  if (endsWith(preview, ".pdf") || endsWith(preview, ".png")) return std::nullopt;
  complain(shownName(preview) +
           ": the preview must end in .pdf or .png (OUT.pdf, OUT.png); nothing printed");
  return kExitUsage;
}

std::optional<int> refusePreviewFolder(const std::string& preview) {
  const fs::path folder = folderOf(preview);
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  complain(shownName(preview) + ": the folder " + shownName(folder.string()) +
           " does not exist; nothing printed");
  return kExitFailure;
}

std::optional<int> refusePreviewOverwrite(const std::string& preview,
                                          const std::vector<std::string>& files,
                                          const std::string& output) {
  for (const std::string& f : files) {
    const bool standardInput = f == "-";
    const auto input = standardInput ? regularFileOn(STDIN_FILENO) : regularFileAt(f);
    // Standard input has no name to resolve, so the empty path leaves the match to the file's
    // identity.
    if (overwrites(preview, input, standardInput ? fs::path() : resolved(f))) {
      complain(shownName(preview) + ": the preview would overwrite the input " +
               (standardInput ? std::string("(standard input)") : shownName(f)) +
               "; nothing printed");
      return kExitFailure;
    }
  }
  // The printer's destination, when it is a file (or standard output
  // redirected into one).
  const bool toStdout = output == "-";
  const bool named =
      !toStdout && !output.empty() && output[0] != '|' && !isNetworkDestination(output);
  if (!toStdout && !named) return std::nullopt;
  const auto outputFile = toStdout ? regularFileOn(STDOUT_FILENO) : regularFileAt(output);
  if (overwrites(preview, outputFile, named ? resolved(output) : fs::path())) {
    complain(shownName(preview) + ": the preview would overwrite the printer's output " +
             (toStdout ? std::string("(standard output)") : shownName(output)) +
             "; nothing printed");
    return kExitFailure;
  }
  return std::nullopt;
}

std::string destinationRefusal(const std::string& output, bool devicesMayAppear) {
  if (output.empty() || output == "-" || output[0] == '|' || isNetworkDestination(output))
    return {};
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file or a printer";
    if (::access(output.c_str(), W_OK) != 0 && errno != EROFS)
      return std::string("cannot be written (") + std::strerror(errno) + ")";
    return {};
  }
  // ENOENT and ENOTDIR go on to the folder checks, which can say more: for notes.txt/out with
  // notes.txt a file, stat gives ENOTDIR and the reason becomes that notes.txt is a file, not a
  // folder.
  const int missing = errno;
  if (missing != ENOENT && missing != ENOTDIR)
    return std::string("cannot be opened (") + std::strerror(missing) + ")";
  const fs::path folder = folderOf(output);
  // Has to come before the folder is looked at, which may be missing itself. The resolved name is
  // tested, so a relative name or a link leading into /dev counts too.
  if (devicesMayAppear && resolved(output).string().rfind("/dev/", 0) == 0) return {};
  if (::stat(folder.c_str(), &st) != 0)
    return "the folder " + shownName(folder.string()) + " does not exist";
  if (!S_ISDIR(st.st_mode)) return shownName(folder.string()) + " is a file, not a folder";
  // Making a file in a folder takes both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "cannot be made in the folder " + shownName(folder.string()) + " (" +
           std::strerror(errno) + ")";
  return {};
}

std::optional<int> refuseDestinationPlace(const std::string& output) {
  const std::string why = destinationRefusal(output, false);
  if (why.empty()) return std::nullopt;
  complain(shownName(output) + ": " + why + "; nothing printed");
  return kExitFailure;
}

std::optional<int> refusePreview(const std::string& preview, const std::vector<std::string>& files,
                                 const std::string& output, bool check) {
  if (preview.empty()) return std::nullopt;
  if (auto refused = refusePreviewName(preview)) return refused;
  if (check) return std::nullopt;
  if (auto refused = refusePreviewFolder(preview)) return refused;
  return refusePreviewOverwrite(preview, files, output);
}

}  // namespace gw
