#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace zorva {

// The working directory holds the program and, beside it, what is not the
// program's: the client's and the updater's locks and the client's socket,
// the users file, saved passwords, the log, the download folder dl/ (the
// updater's staging folders among it), every learner's folder under
// learners/ and the temporary files these are written through. A job, signed
// or not, brings program files only: replaced, the lock would let a second
// client or updater in, and the user's own files would be lost.

// Why a job may not write the destination local ("/"-separated, relative to
// the working directory): a whole sentence for the user, ending in "。",
// with the name escaped; nothing when its name is a program file's.
// passwordFiles are the saved password files ("<name>.dat") of the users
// the users file lists, which only a reader of that file can know; the
// others are known by name alone. A name is judged by its first part, so
// nothing may be written below one of these either (a lock made a folder
// holds no lock).
std::optional<std::string> NotAProgramFile(std::string_view local,
                                           const std::vector<std::string>& passwordFiles = {});

// The saved password files ("<name>.dat") of the users listed in the users
// file "zorva_user.xml" in workDir, as the client names them; none when
// there is no users file.
std::vector<std::string> SavedPasswordFiles(const Text& workDir);

}  // namespace zorva
