#pragma once

// The limits of an update job file, for every program that stores, signs or
// reads one: the client's download of a job (dl/download.xml and
// dl/download_<item>.xml), zorva-tool's sign-job and verify-job, and the
// updater's reader. No dependencies, so the client can include it alone.

#include <cstddef>
#include <cstdint>

namespace zorva {

// The most files one job may list.
inline constexpr int kMaxJobFiles = 10000;

// The largest size one file of a job may declare (4 GiB).
inline constexpr uint64_t kMaxJobFileSize = uint64_t{1} << 32;

// The largest job file, signature line included: 4 MiB. A job file spends
// about 200 bytes on each file it lists plus twice the file's path (its
// destination and its server path): the sample item's job is under 1 KB, a
// 2,000-file lesson job about 0.5 MB, and the most files a job may list
// (kMaxJobFiles) fit with paths of about 100 bytes on average. Anything
// larger is no job the tools could have written; it is refused unread, so a
// reply of hundreds of megabytes costs neither memory nor disk.
inline constexpr uint64_t kMaxJobBytes = uint64_t{4} << 20;

// The longest part (file or folder name) of a destination when the file
// system it lands on is not known, as when a job is signed: 255 bytes,
// NAME_MAX of Linux's file systems. The updater asks the working
// directory's file system (pathconf _PC_NAME_MAX) instead.
inline constexpr size_t kDefaultNameMax = 255;

}  // namespace zorva
