#pragma once

#include <cstdint>

#include "core/text.h"

class QWidget;

namespace zorva {

// The shell's "open": a document or web address goes to the desktop's
// handler. A web address is code page 936 text; a local path is in the file
// system's bytes, as the working directory is.
//
// Without a page name the result is not examined. With one (e.g. "帮助页面"),
// the desktop's opener (xdg-open) is started and watched: when it cannot be
// started or ends with a failure (no browser, or one that refuses to run),
// a message box owned by owner (while it lives) says "无法打开<page name>，
// 请手动打开：" and the file or address. xdg-open may run as long as the
// browser it started, so that message can come after this returns.
void ShellOpenDocument(const Text& pathOrUrl, const Text& pageName = Text(),
                       QWidget* owner = nullptr);

// Starts a program (a local path, in the file system's bytes) detached, in
// the current directory, with parameters (code page 936 text) split as a
// command line is split (no shell involved), in the environment kept by
// KeepEnvironmentForPrograms (the current one until then). Returns whether
// it started; *pid (when given) gets its process id.
bool StartProgram(const Text& program, const Text& parameters = Text(), int64_t* pid = nullptr);

// Keeps the environment as it is now for the programs StartProgram starts:
// what the program later sets for itself alone (its web engine's renderer,
// OpenGL and allocator settings) is not passed on.
void KeepEnvironmentForPrograms();

}  // namespace zorva
