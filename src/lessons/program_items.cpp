#include "lessons/program_items.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <QDebug>

#include "core/cp936.h"
#include "core/version_number.h"
#include "core/xml.h"
#include "lessons/catalogue_rules.h"
#include "net/service_requests.h"
#include "net/transfer.h"
#include "platform/message_box.h"
#include "platform/program_values.h"
#include "platform/shell.h"
#include "update/update_check.h"

namespace zorva {

namespace {

// The launch parameters, plain and unquoted; they begin with a blank.
Text ProgramParameters(const SignInValues& user) {
  return " user_name=" + user.userName + " user_password=" + user.password;
}

// The running client's working directory, server, message boxes and updater.
class ClientItemWorld : public ProgramItemWorld {
 public:
  ClientItemWorld(QWidget* owner, ProgramStarted started)
      : m_owner(owner), m_started(std::move(started)) {}

  bool IsInstalled(const Text& program) override {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(LocalPath(program).str()), ec);
  }
  Text LocalVersion(const Text& versionFile) override {
    return ReadXmlValue(LocalPath(versionFile), "version", "", "", "");
  }
  Text ServerVersion(const Text& versionFile) override {
    const Text reply = FetchText(requests::ItemVersion(ServerBaseAddress(), versionFile));
    return GetXmlValue(reply, "version", "", "", "");
  }
  bool AskFetchNewer() override {
    return AskYesNo(FromUtf8("发现新版本，是否下载?在下载完毕后重新按播放按钮来运行"),
                    FromUtf8("信息"), m_owner);
  }
  void Fetch(const Text& jobFile) override {
    Text failure;
    if (!HandOffItem(jobFile, &failure)) ShowMessage(failure, m_owner);
  }
  void Start(const Text& program) override {
    const Text path = LocalPath(program);
    int64_t pid = 0;
    if (StartProgram(path, ProgramParameters(SignedIn()), &pid)) {
      if (m_started) m_started(program, pid);
    } else {
      // The user is not told, but whoever looks into a failed start finds it
      // here; the parameters stay out of the log, as they hold the password.
      qWarning("zorva: could not start the program item %s", path.c_str());
    }
  }
  void Refuse(const Text& message) override { ShowMessage(message, m_owner); }

 private:
  QWidget* m_owner;
  ProgramStarted m_started;
};

}  // namespace

void PlayProgramItem(const Text& fileName, ProgramItemWorld& world) {
  // The catalogue comes from the network, so its file_name becomes a path or
  // a program to start only when it is one plain file name.
  const std::optional<ProgramItemFiles> files = ProgramItemNames(fileName);
  if (!files) {
    world.Refuse(FromUtf8("无法启动这个项目：它在课程列表中的文件名不是一个有效的文件名！"));
    return;
  }
  if (!world.IsInstalled(files->program)) {
    world.Fetch(files->jobFile);
    return;
  }
  // Only a strictly newer version is offered.
  const Text serverVersion = world.ServerVersion(files->versionFile);
  const Text localVersion = world.LocalVersion(files->versionFile);
  if (IsNewerVersion(serverVersion, localVersion) && world.AskFetchNewer()) {
    world.Fetch(files->jobFile);
    return;
  }
  world.Start(files->program);
}

void PlayProgramItem(const Text& fileName, QWidget* owner, ProgramStarted started) {
  ClientItemWorld world(owner, std::move(started));
  PlayProgramItem(fileName, world);
}

}  // namespace zorva
