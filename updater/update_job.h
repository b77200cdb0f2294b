#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job_limits.h"
#include "core/text.h"

namespace zorva {

// An Ed25519 key pair's halves as raw bytes.
using PublicKey = std::array<uint8_t, 32>;
using PrivateKey = std::array<uint8_t, 32>;  // the seed the public key derives from

// One file of an update job.
struct JobFile {
  Text local;          // destination, relative to the working directory, "/"-separated
  Text url;            // path on the server, as the request sends it ("/dl/...")
  uint64_t size = 0;   // bytes
  std::string sha256;  // 64 lower-case hex digits
  bool executable = false;
};

// What the updater is asked to do: put every file in place and, when
// restart is set, start the client again afterwards. A job that restarts the
// client replaces the client's own files, so the updater waits for the
// client to end before it touches anything.
//
// A job installs one version: versionFile is the job's own file that holds
// it (the program's "zorva.xml", or an item's version file), version its
// number. The updater applies a job only over an older version, so a job
// signed long ago cannot take the working directory back.
struct UpdateJob {
  bool restart = false;
  std::vector<JobFile> files;
  Text version;
  Text versionFile;
};

// The element of a version file that holds its number: "zorva" in the
// program's "zorva.xml", "version" in an item's.
Text VersionTag(const Text& versionFile);

// The outcome of reading a job: the job, or a message for the user (UTF-8)
// saying why it was refused.
struct JobReadResult {
  std::optional<UpdateJob> job;
  std::string error;
};

// The job file's bytes without the signature: the XML the updater reads.
// A job is written only when it reads back the same through the client's XML
// lookup; anything else (an angle bracket, a quote or a control character
// in a path, no files, a job that signed would be larger than kMaxJobBytes)
// gives nothing.
std::optional<std::string> ComposeJobBody(const UpdateJob& job);

// The whole job file: the body followed by its signature line.
std::string SignJobBody(std::string_view body, const PrivateKey& key);

// The signed part of a job file (everything before its signature line), or
// nothing when the file does not end in exactly one signature line.
std::optional<std::string_view> SignedPart(std::string_view file, std::string_view* signatureHex);

// Reads an unsigned job body with the client's lookup rules and the checks
// below, without any signature. A body is accepted only when it is byte for
// byte what ComposeJobBody writes for the values read, so that every job
// has one meaning whoever reads it. nameMax is the longest part (file or
// folder name, in bytes) a destination may have on the file system the job
// is put on.
JobReadResult ReadJobBody(std::string_view body, size_t nameMax = kDefaultNameMax);

// Checks the signature with key and reads the job. Refuses a file larger
// than kMaxJobBytes, a missing or wrong signature, a file that does not
// read back as a job (values missing or malformed, files numbered with
// gaps, not in the written form), unsafe destinations, destinations with a
// part longer than nameMax bytes, files listed twice and a version file the
// job does not deliver. Every refusal is one or more whole sentences, each
// ending in "。", with the job's own values escaped (Shown).
JobReadResult ReadSignedJob(std::string_view file, const PublicKey& key,
                            size_t nameMax = kDefaultNameMax);

// The message for a job file of size bytes, larger than kMaxJobBytes.
std::string JobTooLargeMessage(uint64_t size);

// The value of the job's <restart> element as the client's lookup reads it,
// whether or not the job is signed or whole: 1 or 0, or -1 when it holds
// neither. Only a hint, for a job that could not be read: whether the
// client that handed it over ended for it.
int RestartHint(std::string_view file);

// Whether a destination may be written: a relative "/"-separated path with
// no empty, "." or ".." part, no backslash and no control character. Whether
// symbolic links on the way lead outside is a question for the file system,
// asked when the job is applied.
bool IsSafeDestination(const Text& local);

// The length in bytes of the longest part of a "/"-separated path.
size_t LongestPart(std::string_view path);

// Lower-case hex of bytes and back (nothing for anything but an even count
// of hex digits).
std::string ToHex(const uint8_t* bytes, size_t count);
std::optional<std::vector<uint8_t>> FromHex(std::string_view hex);

}  // namespace zorva
