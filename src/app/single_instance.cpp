#include "app/single_instance.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace zorva {

namespace {

using Clock = std::chrono::steady_clock;

// The socket's address: reached through the folder's descriptor, so that a
// working directory of any length fits into an address.
bool SocketAddress(int dirFd, sockaddr_un* address) {
  const std::string path =
      "/proc/self/fd/" + std::to_string(dirFd) + "/" + std::string(kClientSocketFile);
  if (path.size() >= sizeof address->sun_path) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

SingleInstance::SingleInstance(std::string dir, LockCall lock)
    : m_dir(std::move(dir)), m_lockCall(lock ? lock : ::flock) {}

SingleInstance::~SingleInstance() {
  m_server.reset();
  if (m_socket >= 0) ::close(m_socket);
  if (m_lock >= 0) {
    // Still holding the lock, so no later client's socket goes with it.
    if (m_dirFd >= 0) ::unlinkat(m_dirFd, kClientSocketFile, 0);
    ::close(m_lock);
  }
  if (m_dirFd >= 0) ::close(m_dirFd);
}

bool SingleInstance::TryLock() {
  if (m_dirFd < 0) m_dirFd = ::open(m_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Not inherited by the programs the client starts: the updater it hands
  // over to must not keep the client's lock once the client has ended.
  const int fd =
      ::openat(m_dirFd, kClientLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    // A folder the client cannot write to holds no lock; the client runs
    // there as it always could.
    qWarning("cannot open %s/%s (%s): not guarding against a second client", m_dir.c_str(),
             kClientLockFile, std::strerror(errno));
    return true;
  }
  if (m_lockCall(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return false;
    // Some file systems (network ones, among them) hold no locks at all:
    // the client runs there as where the lock file cannot be made.
    qWarning("cannot lock %s/%s (%s): not guarding against a second client", m_dir.c_str(),
             kClientLockFile, std::strerror(error));
    return true;
  }
  m_lock = fd;
  return true;
}

SingleInstance::Claim SingleInstance::Take(bool restarted, int patience) {
  const Clock::time_point until =
      Clock::now() + std::chrono::milliseconds(restarted ? patience : 0);
  auto wait = [&until] {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  };
  while (!TryLock()) {
    if (!wait()) return Claim::AnotherClient;
  }
  while (UpdateUnderWay(m_dir)) {
    // The updater lets go of the folder's lock before it starts the client
    // again: whoever holds it now is another updater, changing the files
    // this client would run on.
    const bool folderLocked = UpdateLockHeld(m_dir);
    if (!folderLocked && wait()) continue;
    if (restarted && !folderLocked) {
      qWarning("the updater that started this client still holds its staging folder; going on");
      break;
    }
    ::close(m_lock);
    m_lock = -1;
    return Claim::UpdateUnderWay;
  }
  return Claim::First;
}

bool SingleInstance::AskOtherToShow() const {
  const int dirFd = ::open(m_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  sockaddr_un address;
  bool answered = false;
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s >= 0 && SocketAddress(dirFd, &address) &&
      ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // A connection is the request; the running client answers when its
    // event loop takes it (not while it waits on the network without one).
    char reply = 0;
    timeval limit{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    answered = ::recv(s, &reply, 1, 0) == 1;
  }
  if (s >= 0) ::close(s);
  ::close(dirFd);
  return answered;
}

bool SingleInstance::Listen(std::function<void()> show) {
  if (m_lock < 0 || m_dirFd < 0) return false;
  sockaddr_un address;
  if (!SocketAddress(m_dirFd, &address)) return false;
  // One left by a client that was killed; this client holds the lock now.
  ::unlinkat(m_dirFd, kClientSocketFile, 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return false;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 8) != 0) {
    qWarning("cannot listen on %s/%s: %s", m_dir.c_str(), kClientSocketFile, std::strerror(errno));
    ::close(s);
    return false;
  }
  m_socket = s;
  m_server = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
  QObject::connect(m_server.get(), &QSocketNotifier::activated, m_server.get(),
                   [s, show = std::move(show)] {
                     bool anyone = false;
                     for (;;) {
                       const int later = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
                       if (later < 0) break;
                       anyone = true;
                       // The later start ends once it has this answer.
                       ::send(later, "k", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                       ::close(later);
                     }
                     if (!anyone) return;
                     qInfo("another start in this folder: showing the windows");
                     if (show) show();
                   });
  return true;
}

namespace {

// Raises window and then the windows it owns, in the order they were made.
void RaiseWithOwned(QWidget& window, QWidget** last) {
  if (!window.isVisible()) return;
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.raise();
  *last = &window;
  for (QObject* child : window.children()) {
    auto* owned = qobject_cast<QWidget*>(child);
    if (owned && owned->isWindow()) RaiseWithOwned(*owned, last);
  }
}

}  // namespace

// The window that had the focus last, kept while the program is elsewhere.
struct FrontWindows::Tracker : QObject {
  QPointer<QWidget> lastActive;
};

FrontWindows::FrontWindows() : m_tracker(std::make_unique<Tracker>()) {
  Tracker* tracker = m_tracker.get();
  QObject::connect(qApp, &QApplication::focusChanged, tracker, [tracker](QWidget*, QWidget* now) {
    if (now) tracker->lastActive = now->window();
  });
}

FrontWindows::~FrontWindows() = default;

void FrontWindows::Bring() {
  QWidget* last = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->parentWidget()) RaiseWithOwned(*window, &last);
  }
  QWidget* focus = QApplication::activeModalWidget();
  if (!focus) focus = QApplication::activeWindow();
  if (!focus && m_tracker->lastActive && m_tracker->lastActive->isVisible()) {
    focus = m_tracker->lastActive;
  }
  if (!focus) focus = last;
  if (!focus) return;
  // A modal dialog stays above everything; another window keeps its place.
  if (focus == QApplication::activeModalWidget()) focus->raise();
  focus->activateWindow();
}

}  // namespace zorva
