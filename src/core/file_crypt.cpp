#include "core/file_crypt.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/pending_file.h"

namespace zorva {

namespace {

// The source is read in blocks of this size; the key stream runs on across
// blocks, so the block size does not show in the result.
constexpr size_t kBlockSize = 1000;

void Say(StatusWindow* status, const Text& text) {
  if (status) status->SetText(text);
}

class ScopedFile {
 public:
  explicit ScopedFile(FILE* file) : m_file(file) {}
  ~ScopedFile() {
    if (m_file) std::fclose(m_file);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  FILE* get() const { return m_file; }

 private:
  FILE* m_file;
};

// The RC4 key is the 16-byte MD5 digest of the password bytes.
void KeyFromPassword(const Text& password, arcfour_ctx* cipher) {
  md5_ctx hash;
  md5_init(&hash);
  md5_update(&hash, static_cast<size_t>(password.GetLength()),
             reinterpret_cast<const uint8_t*>(password.c_str()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&hash, sizeof digest, digest);
  arcfour_set_key(cipher, sizeof digest, digest);
  explicit_bzero(digest, sizeof digest);
  explicit_bzero(&hash, sizeof hash);
}

// What a run says when one of its steps fails.
struct FailureTexts {
  const char* read;
  const char* write;
};

// Runs the key stream over the whole source into the destination and puts
// the destination in place.
bool Transform(FILE* source, PendingFile& destination, arcfour_ctx* cipher,
               const FailureTexts& failures, StatusWindow* status) {
  std::array<uint8_t, kBlockSize> buffer;
  bool ok = true;
  while (ok && !std::feof(source)) {
    size_t count = std::fread(buffer.data(), 1, buffer.size(), source);
    if (std::ferror(source)) {
      Say(status, failures.read);
      ok = false;
      break;
    }
    arcfour_crypt(cipher, count, buffer.data(), buffer.data());
    if (!destination.Write(std::string_view(reinterpret_cast<const char*>(buffer.data()), count))) {
      Say(status, failures.write);
      ok = false;
    }
  }
  explicit_bzero(buffer.data(), buffer.size());
  explicit_bzero(cipher, sizeof *cipher);
  if (!ok) return false;
  if (!destination.Commit()) {
    Say(status, failures.write);
    return false;
  }
  return true;
}

}  // namespace

bool EncryptFile(const Text& source, const Text& destination, const Text& password,
                 StatusWindow* status) {
  Say(status, source);
  ScopedFile in(std::fopen(source.c_str(), "rb"));
  if (!in.get()) {
    Say(status, "Error opening source plaintext file!");
    return false;
  }
  // Readable and writable by its owner only: these are password files.
  PendingFile out(destination.str(), PendingFile::Mode::Exactly(0600));
  if (!out.IsOpen()) {
    Say(status, "Error opening destination ciphertext file!");
    return false;
  }
  // The steps of the key set-up cannot fail here; their progress texts are
  // what callers and users know from every run.
  Say(status, "A cryptographic provider has been acquired. \n");
  Say(status, "A hash object has been created. \n");
  Say(status, "The password has been added to the hash. \n");
  arcfour_ctx cipher;
  KeyFromPassword(password, &cipher);
  Say(status, "An encryption key is derived from the password hash. \n");
  Say(status, "Memory has been allocated for the buffer. \n");
  return Transform(in.get(), out, &cipher,
                   {"Error reading plaintext!\n", "Error writing ciphertext."}, status);
}

bool DecryptFile(const Text& source, const Text& destination, const Text& password,
                 StatusWindow* status) {
  ScopedFile in(std::fopen(source.c_str(), "rb"));
  if (!in.get()) {
    Say(status, "Error opening ciphertext file!");
    return false;
  }
  // Readable and writable by its owner only: these are password files.
  PendingFile out(destination.str(), PendingFile::Mode::Exactly(0600));
  if (!out.IsOpen()) {
    Say(status, "Error opening plaintext file!");
    return false;
  }
  arcfour_ctx cipher;
  KeyFromPassword(password, &cipher);
  return Transform(in.get(), out, &cipher,
                   {"Error reading ciphertext!", "Error writing plaintext!"}, status);
}

}  // namespace zorva
