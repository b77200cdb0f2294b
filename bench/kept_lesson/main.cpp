// The movie fetch of a page switch for a lesson kept on this computer
// against the same lesson online over a link slowed to 2 Mbit/s (a proxy in
// this program between the client and zorva-server on the loopback: 25 ms
// added to each request, 250,000 bytes a second towards the client). Prints, for movies
// of the sample's size and for larger ones, the median time FetchMovie
// takes online and kept.
//
// Usage: bench_kept_lesson [ZORVA_SERVER]   (default: the built zorva-server)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "lessons/kept_movies.h"
#include "net/movie_fetch.h"
#include "store/content_store.h"
#include "store/download_queue.h"

namespace {

constexpr double kBytesPerSecond = 250000;  // 2 Mbit/s
constexpr auto kOneWay = std::chrono::milliseconds(25);

int Listen(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 16);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  *port = ntohs(addr.sin_port);
  return fd;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// One client connection through the slow link: requests go up after the
// one-way delay, replies come down at the link's rate after it.
void Relay(int client, int serverPort) {
  const int server = Connect(serverPort);
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char buffer[4096];
  while (poll(fds, 2, 30000) > 0) {
    if (fds[0].revents) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      std::this_thread::sleep_for(kOneWay);
      send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
    }
    if (fds[1].revents) {
      const ssize_t n = recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      std::this_thread::sleep_for(
          std::chrono::microseconds(static_cast<long>(n / kBytesPerSecond * 1e6)));
      send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
    }
  }
  close(server);
  close(client);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZORVA_SERVER_EXE);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  std::mt19937 random(3);
  const std::vector<std::pair<const char*, size_t>> lessons = {{"sample", 3000}, {"large", 200000}};
  constexpr int kPages = 5;
  for (const auto& [name, size] : lessons) {
    QDir().mkpath(QString::fromStdString(root + "/content/lesson/" + name + "/0010"));
    for (int page = 1; page <= kPages; ++page) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      std::ofstream(root + "/content/lesson/" + name + "/0010/p" + std::to_string(page) + ".swf",
                    std::ios::binary)
          << bytes;
    }
  }
  QProcess server;
  const QString direct =
      zorva::bench::StartServer(server, exe, dir.path() + "/content", dir.path() + "/bench.db");
  if (direct.isEmpty()) {
    std::fprintf(stderr, "zorva-server did not come up\n");
    return 1;
  }
  int proxyPort = 0;
  const int listener = Listen(&proxyPort);
  std::thread([listener, serverPort = direct.section(':', -1).toInt()] {
    for (int client; (client = accept(listener, nullptr, nullptr)) >= 0;) {
      std::thread(Relay, client, serverPort).detach();
    }
  }).detach();
  const std::string base = "http://127.0.0.1:" + std::to_string(proxyPort);

  zorva::ContentStore store(root + "/store");
  std::string message;
  store.Open(&message);
  zorva::DownloadQueue queue(store, zorva::StoreLimits{0, 0});
  queue.Load(&message);
  for (const auto& [name, size] : lessons) {
    zorva::LessonToKeep lesson{name, name, "<pages/>", {}};
    for (int page = 1; page <= kPages; ++page) {
      const std::string file = "p" + std::to_string(page) + ".swf";
      lesson.movies.push_back(
          {std::string("lesson/") + name + "/" + file, base + "/lesson/" + name + "/0010/" + file});
    }
    queue.Enqueue(lesson, &message);
  }
  while (queue.RunNext()) {
  }
  const zorva::KeptMovies kept(store.Folder(), store.Manifest());

  std::printf("movie fetch of a page switch, median of %d pages, link 2 Mbit/s, +25 ms a request\n",
              kPages);
  for (const auto& [name, size] : lessons) {
    std::vector<double> online, local;
    for (int page = 1; page <= kPages; ++page) {
      const zorva::Text url(base + "/lesson/" + name + "/0010/p" + std::to_string(page) + ".swf");
      zorva::SetKeptMovieSource({});
      QElapsedTimer timer;
      timer.start();
      const bool fetched = zorva::FetchMovie(url).has_value();
      online.push_back(timer.nsecsElapsed() / 1e6);
      zorva::SetKeptMovieSource([&](const std::string& asked) { return kept.Read(asked); });
      timer.restart();
      const bool read = zorva::FetchMovie(url).has_value();
      local.push_back(timer.nsecsElapsed() / 1e6);
      if (!fetched || !read) {
        std::fprintf(stderr, "page %d of %s did not come\n", page, name);
        return 1;
      }
    }
    std::printf("  %-6s movies of %6zu bytes: online %8.1f ms   kept %6.2f ms\n", name, size,
                Median(online), Median(local));
  }
  zorva::SetKeptMovieSource({});
  server.terminate();
  server.waitForFinished();
  return 0;
}
