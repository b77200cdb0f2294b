// The commands for update jobs: make a key, build a job from a folder,
// sign it, and check it as the updater does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "core/pending_file.h"
#include "tools/command.h"
#include "updater/job_destination.h"
#include "updater/job_download.h"
#include "updater/job_keys.h"
#include "updater/job_version.h"
#include "updater/update_job.h"

namespace zorva::tool {

namespace {

namespace fs = std::filesystem;

// Writes the message to stderr and returns 1, so a command can return Fail(...) directly as its
// exit code.
int Fail(const std::string& message) {
  std::fprintf(stderr, "zorva-tool: %s\n", message.c_str());
  return 1;
}

// A job file's bytes; never more than a job may hold is read: a larger
// file gives nothing and its size in tooLarge.
std::optional<std::string> ReadJobFile(const std::string& path, uint64_t* tooLarge) {
  // ReadFileWhole reads at most kMaxJobBytes. Callers test tooLarge before the bytes, so a
  // reported oversize wins over a missing body.
  WholeFile file = ReadFileWhole(path, kMaxJobBytes);
  *tooLarge = file.size;
  return std::move(file.bytes);
}

// Pins the file mode exactly, so a created file gets 0600 or 0644 as given. The qualified call
// reaches the library function of the same name.
bool WriteFileWhole(const std::string& path, const std::string& bytes, mode_t mode) {
  return zorva::WriteFileWhole(path, bytes, zorva::PendingFile::Mode::Exactly(mode));
}

// symlink_status does not follow links, so a dangling symlink counts as existing. A status error
// yields file_type::none, which also refuses.
int MakeKey(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("make-key");
  std::error_code ec;
  if (fs::symlink_status(args[0], ec).type() != fs::file_type::not_found) {
    return Fail(args[0] + " exists; a key file is never overwritten");
  }
  const std::optional<PrivateKey> key = GeneratePrivateKey();
  if (!key) return Fail("the system's random source failed");
  // Two "#" comment lines (the second carrying the public key), then the private key as hex on its
  // own line.
  const std::string text =
      "# Private key for signing Zorva update jobs (zorva-tool sign-job).\n"
      "# Keep it secret. Public key: " +
      ToHex(PublicKeyOf(*key).data(), 32) + "\n" + ToHex(key->data(), key->size()) + "\n";
  // 0600 leaves the private key readable and writable by its owner only.
  if (!WriteFileWhole(args[0], text, 0600)) return Fail("cannot write " + args[0]);
  // The public key alone goes to stdout: 32 bytes, which gives 64 hex digits.
  std::printf("%s\n", ToHex(PublicKeyOf(*key).data(), 32).c_str());
  return 0;
}

// The server path of a file: the prefix and each part of its relative path,
// percent-encoded.
std::string ServerPath(const std::string& prefix, const fs::path& relative) {
  // Each path part is percent-encoded separately, so the "/" between parts survive. Prefix
  // "/items" and "a b/c.swf" give "/items/a%20b/c.swf"; an empty prefix gives "/a%20b/c.swf".
  std::string url = prefix;
  for (const fs::path& part : relative) {
    url += "/" + QByteArray::fromStdString(part.string()).toPercentEncoding().toStdString();
  }
  return url;
}

// Options may come anywhere among the three positionals DIR, SERVER_PATH and JOB.
int MakeJob(const std::vector<std::string>& all) {
  std::vector<std::string> args;
  bool restart = false;
  std::string version;
  std::string versionFile;
  std::map<std::string, std::string> urls;  // destination -> server path, where given
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "--restart") {
      restart = true;
    } else if ((all[i] == "--version" || all[i] == "--version-file") && i + 1 < all.size()) {
      (all[i] == "--version" ? version : versionFile) = all[i + 1];
      ++i;
    } else if (all[i] == "--url") {
      // Splits at the first '=', so PATH may itself contain '='. No next argument, or no '=' in
      // it, is a usage error. A repeated FILE keeps its last PATH.
      const size_t eq = i + 1 < all.size() ? all[i + 1].find('=') : std::string::npos;
      if (eq == std::string::npos) return UsageError("make-job");
      urls[all[i + 1].substr(0, eq)] = all[i + 1].substr(eq + 1);
      ++i;
    } else {
      args.push_back(all[i]);
    }
  }
  if (args.size() != 3) return UsageError("make-job");
  if (version.empty()) return Fail("make-job needs --version: the version the job installs");
  if (!IsPlainVersion(version)) {
    return Fail("--version " + version +
                " is not a plain number: digits with at most one point, greater than 0, at most " +
                std::to_string(kMaxJobVersionLength) + " characters");
  }
  if (versionFile.empty()) versionFile = "zorva.xml";
  const fs::path dir = args[0];
  std::string prefix = args[1];
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix.empty() || prefix[0] != '/') return Fail("SERVER_PATH must begin with /");
  if (prefix == "/") prefix.clear();

  std::error_code ec;
  std::vector<fs::path> files;
  // The walk stops at its first error, reported below. Any symlink is refused, even one pointing
  // to a file; directories are walked but not listed.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_symlink(ec))
      return Fail("symbolic links cannot go into a job: " + it->path().string());
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) return Fail("cannot read " + dir.string() + ": " + ec.message());
  if (files.empty()) return Fail(dir.string() + " holds no files");
  // Sorted paths give the same job body for the same folder, whatever order the directory walk
  // returned.
  std::sort(files.begin(), files.end());

  UpdateJob job;
  job.restart = restart;
  job.version = Text(version);
  job.versionFile = Text(versionFile);
  for (const fs::path& path : files) {
    // generic_string uses '/' separators; the --url keys and the version file name are compared
    // against that form.
    const fs::path relative = path.lexically_relative(dir);
    if (std::optional<std::string> why = NotAProgramFile(relative.generic_string())) {
      return Fail(*why);
    }
    JobFile file;
    file.local = Text(relative.generic_string());
    const auto given = urls.find(relative.generic_string());
    // A --url path is used verbatim, without percent-encoding. Erasing it leaves only entries that
    // matched no file in urls.
    file.url = Text(given != urls.end() ? given->second : ServerPath(prefix, relative));
    if (given != urls.end()) urls.erase(given);
    file.size = fs::file_size(path, ec);
    const std::optional<std::string> hash = Sha256OfFile(path.string());
    // ec here carries a file_size failure; the hash fails on its own if the file cannot be read.
    if (ec || !hash) return Fail("cannot read " + path.string());
    file.sha256 = *hash;
    // Only the owner's execute bit counts; group and other bits are ignored.
    file.executable =
        (fs::status(path, ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
    job.files.push_back(std::move(file));
  }
  if (!urls.empty())
    return Fail("--url names a file that is not in " + dir.string() + ": " + urls.begin()->first);
  const std::optional<std::string> body = ComposeJobBody(job);
  if (!body) {
    // Say which file, by trying them one at a time.
    for (const JobFile& file : job.files) {
      // A one-file job with version "1" that names the file as its own version file, so a failure
      // here points at that file's name.
      UpdateJob one{restart, {file}, Text("1"), file.local};
      if (!ComposeJobBody(one))
        return Fail("this file name cannot go into a job: " + file.local.str());
    }
    // The version file must equal a destination exactly: a nested one needs its relative path,
    // e.g. "etc/zorva.xml".
    if (std::none_of(job.files.begin(), job.files.end(),
                     [&](const JobFile& f) { return f.local.str() == versionFile; })) {
      return Fail("the version file " + versionFile + " is not in " + dir.string());
    }
    return Fail("the job does not read back as written (version " + version + ")");
  }
  if (!WriteFileWhole(args[2], *body, 0644)) return Fail("cannot write " + args[2]);
  // The summary goes to stderr, leaving stdout empty.
  std::fprintf(stderr, "%zu files, restart %d: %s (unsigned; sign it with sign-job)\n",
               job.files.size(), restart ? 1 : 0, args[2].c_str());
  return 0;
}

// Every check runs before the write, so a failure leaves JOB as it was.
int SignJob(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("sign-job");
  uint64_t tooLarge = 0;
  std::optional<std::string> file = ReadJobFile(args[0], &tooLarge);
  if (tooLarge) return Fail(args[0] + ": " + JobTooLargeMessage(tooLarge));
  if (!file) return Fail("cannot read " + args[0]);
  std::string error;
  const std::optional<PrivateKey> key = ReadPrivateKeyFile(args[1], &error);
  if (!key) return Fail(error);
  // Signing again replaces the old signature.
  std::string_view body = *file;
  // With a signature line present, only the part before it is kept. Signing a signed job therefore
  // replaces the signature instead of signing the old one.
  if (std::optional<std::string_view> signedPart = SignedPart(body, nullptr)) body = *signedPart;
  // Re-reading the body refuses anything that is not a well-formed job before a signature is put
  // on it.
  const JobReadResult read = ReadJobBody(body);
  if (!read.job) return Fail(args[0] + ": " + read.error);
  if (!WriteFileWhole(args[0], SignJobBody(body, *key), 0644))
    return Fail("cannot write " + args[0]);
  std::fprintf(stderr, "signed %s with the key %s\n", args[0].c_str(),
               ToHex(PublicKeyOf(*key).data(), 32).c_str());
  return 0;
}

// The second argument, when given, replaces the built-in key and must parse. With neither key
// available, the job is refused.
int VerifyJob(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return UsageError("verify-job");
  uint64_t tooLarge = 0;
  std::optional<std::string> file = ReadJobFile(args[0], &tooLarge);
  if (tooLarge) return Fail(args[0] + ": " + JobTooLargeMessage(tooLarge));
  if (!file) return Fail("cannot read " + args[0]);
  std::optional<PublicKey> key = BuiltInPublicKey();
  if (args.size() == 2) {
    key = ParsePublicKey(args[1]);
    if (!key) return Fail("PUBLIC_KEY must be 64 hex digits");
  }
  if (!key) return Fail("this build trusts no update key; give PUBLIC_KEY");
  // Checks the signature and the updater's rules in one call; read.error holds the reason when no
  // job comes back.
  const JobReadResult read = ReadSignedJob(*file, *key);
  if (!read.job) return Fail(args[0] + ": " + read.error);
  std::printf("restart\t%d\n", read.job->restart ? 1 : 0);
  std::printf("version\t%s\t%s\n", read.job->version.c_str(), read.job->versionFile.c_str());
  for (const JobFile& f : read.job->files) {
    // The size is cast to unsigned long long to match %llu on every platform.
    std::printf("%s\t%llu\t%s\t%d\t%s\n", f.local.c_str(), static_cast<unsigned long long>(f.size),
                f.sha256.c_str(), f.executable ? 1 : 0, f.url.c_str());
  }
  return 0;
}

// Built once, on the first call, as a function-local static.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"make-key", "make-key PRIVATE_KEY_FILE", "make a key pair for signing update jobs",
       "Writes a new Ed25519 private key to PRIVATE_KEY_FILE (readable by its owner\n"
       "only; an existing file is never overwritten) and prints the public key, the\n"
       "64 hex digits to build the updater with (cmake -DZORVA_UPDATE_PUBLIC_KEY=...).",
       MakeKey},
      {"make-job",
       "make-job DIR SERVER_PATH JOB --version VERSION [--version-file FILE] [--restart]\n"
       "         [--url FILE=PATH ...]",
       "build an update job from a folder",
       "Lists every file under DIR in the job file JOB (unsigned): its path relative\n"
       "to DIR as the destination in the working directory, SERVER_PATH + its path\n"
       "(percent-encoded) as where the server has it, its size and SHA-256, and\n"
       "whether its owner may run it. --restart makes the updater wait for the client\n"
       "to end and start it again afterwards (a program update); without it the\n"
       "client keeps running (a program item). --url FILE=PATH gives the server path\n"
       "of one file (FILE relative to DIR) where it is not SERVER_PATH + its path.\n"
       "--version names the version the job installs; the updater applies the job\n"
       "only over an older one, read from --version-file (a file of the job, relative\n"
       "to DIR; default zorva.xml, the program's version file; an item's version file\n"
       "holds its number in a version element). VERSION is a plain number: digits\n"
       "with at most one point (2, 2.1, 10.25), at most 16 characters.\n"
       "A job brings program files only: the client's and the updater's locks, the\n"
       "users file, the log, dl/, learners/ and temporary files are refused.\n"
       "Sign the result with sign-job.",
       MakeJob},
      {"sign-job", "sign-job JOB PRIVATE_KEY_FILE", "sign an update job",
       "Checks that JOB reads as a job, written exactly as make-job writes it, and\n"
       "appends its Ed25519 signature line, made\n"
       "with the key in PRIVATE_KEY_FILE; a signature already there is replaced.\n"
       "A job larger than 4 MiB, or with a destination part (file or folder name)\n"
       "longer than 255 bytes, is refused: no updater would read it.\n"
       "The file is replaced only when it all worked.",
       SignJob},
      {"verify-job", "verify-job JOB [PUBLIC_KEY]", "check an update job as the updater does",
       "Checks JOB's signature with PUBLIC_KEY (64 hex digits; default: the key this\n"
       "build's updater trusts) and reads it with the updater's rules. Prints\n"
       "\"restart\\t0|1\", \"version\\tVERSION\\tVERSION_FILE\" and then one line per\n"
       "file: destination, size, SHA-256,\n"
       "executable flag, server path (tab-separated). Exit 1 with the reason on\n"
       "stderr when the updater would refuse it (larger than 4 MiB, a destination\n"
       "part longer than 255 bytes, ...).",
       VerifyJob},
  };
  return commands;
}

}  // namespace

// Returns a copy of the static list.
std::vector<Command> JobCommands() { return Commands(); }

}  // namespace zorva::tool
