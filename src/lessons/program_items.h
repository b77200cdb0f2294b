#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"

class QWidget;

namespace zorva {

// What playing a program item asks of the world: the working directory, the
// server, the user, the updater and the program itself. The decision needs
// none of them, so a test answers for them all.
class ProgramItemWorld {
 public:
  virtual ~ProgramItemWorld() = default;

  // Whether the program file is in the working directory.
  virtual bool IsInstalled(const Text& program) = 0;
  // The versions the item's version file holds here and on the server
  // (empty when there is none), compared by IsNewerVersion.
  virtual Text LocalVersion(const Text& versionFile) = 0;
  virtual Text ServerVersion(const Text& versionFile) = 0;
  // "发现新版本，是否下载?在下载完毕后重新按播放按钮来运行"; true for Yes.
  virtual bool AskFetchNewer() = 0;
  // Hands the item's job to the updater.
  virtual void Fetch(const Text& jobFile) = 0;
  // Starts the installed program for the signed-in user.
  virtual void Start(const Text& program) = 0;
  // Tells the user why the item cannot be played.
  virtual void Refuse(const Text& message) = 0;
};

// Play on a catalogue entry that is a program of its own (any type other
// than "lesson"), with the entry's file_name. A missing program, or an older
// one the user agrees to replace, is fetched; otherwise the program starts.
// A file_name that is not one plain file name is refused.
void PlayProgramItem(const Text& fileName, ProgramItemWorld& world);

// The same in the running client: the program is started in the working
// directory with the signed-in user's name and password as parameters, and
// the client does not wait for it; the message box and the question are
// owned by owner. started (when given) hears of a program that started,
// with its process id.
using ProgramStarted = std::function<void(const Text& program, int64_t pid)>;
void PlayProgramItem(const Text& fileName, QWidget* owner, ProgramStarted started = {});

}  // namespace zorva
