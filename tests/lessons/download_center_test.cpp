// The download centre and its window against the real zorva-server: lessons
// kept from their lesson requests on the centre's thread; the storage limit
// the user sets is kept with the store and stops a download that would pass
// it, raising it lets that download go on; learning offline, the queue
// waits and no server is asked anything.

#include "lessons/download_center.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <random>

#include "core/cp936.h"
#include "lessons/download_form.h"
#include "net/service_requests.h"
#include "support/file_bytes.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace zorva {
namespace {

constexpr int kPages = 3;
constexpr size_t kMovieBytes = 600u << 10;
constexpr uint64_t kMebibyte = 1u << 20;
const std::string kKey = "kuai";

// A lesson of three 600 KiB movies and its page list served by
// zorva-server to a learner of its own, and a store folder beside.
class DownloadCenterTest : public testing::Test {
 protected:
  void SetUp() override {
    test::TestApp("download_center_tests");
    std::mt19937 random(11);
    for (int page = 1; page <= kPages; ++page) {
      std::string bytes(kMovieBytes, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      test::WriteBytes(m_dir.str() + "/content/lesson/" + kKey + "/0010/" + Page(page), bytes);
    }
    test::WriteBytes(PageListPath(),
                     "<pages dir=\"kuai\"><file order=\"1\" name=\"p1.swf\" delay_time=\"3\"/>"
                     "<file order=\"2\" name=\"p2.swf\" delay_time=\"3\"/>"
                     "<file order=\"3\" name=\"p3.swf\" delay_time=\"3\"/></pages>");
    test::ServerProcess::Options options;
    options.contentDir = m_dir.str() + "/content";
    m_server = std::make_unique<test::ServerProcess>(options);
    ASSERT_TRUE(m_server->AddUser("keeper", "keep-Pass1"));
  }

  std::string PageListPath() const {
    return m_dir.str() + "/content/lesson/" + kKey + "/0010/pages.xml";
  }
  Text Base() const { return Text(m_server->BaseUrl()); }

  // The lessons in dirs as the tree hands them over: "kuai" is "快", any
  // other one "无此课".
  std::vector<LessonAsked> Asked(std::initializer_list<const char*> dirs) const {
    std::vector<LessonAsked> lessons;
    for (const char* dir : dirs) {
      const CatalogueEntry entry{FromUtf8(dir == kKey ? "快" : "无此课"), Text(dir), Text("lesson"),
                                 Text()};
      lessons.push_back(
          {entry, requests::Lesson(Base(), Text("keeper"), Text("keep-Pass1"), Text(dir))});
    }
    return lessons;
  }
  uint64_t LessonBytes() const {
    return kPages * kMovieBytes + test::ReadFileBytes(PageListPath()).size();
  }

  static std::string Page(int page) { return "p" + std::to_string(page) + ".swf"; }
  std::string StoreDir() const { return m_dir.str() + "/store"; }

  LessonToKeep Lesson() const {
    LessonToKeep lesson{kKey, "快", "<pages/>", {}};
    for (int page = 1; page <= kPages; ++page) {
      lesson.movies.push_back({"lesson/" + kKey + "/" + Page(page),
                               m_server->BaseUrl() + "/lesson/" + kKey + "/0010/" + Page(page)});
    }
    return lesson;
  }

  // The centre's one line, once it shows one that satisfies done.
  static std::optional<DownloadRow> WaitRow(const DownloadCenter& center,
                                            const std::function<bool(const DownloadRow&)>& done) {
    std::optional<DownloadRow> found;
    const bool shown = QTest::qWaitFor(
        [&] {
          const DownloadSnapshot snapshot = center.Snapshot();
          if (snapshot.rows.size() == 1 && done(snapshot.rows.front())) found = snapshot.rows[0];
          return found.has_value();
        },
        20000);
    return shown ? found : std::nullopt;
  }

  static bool Kept(const DownloadRow& row) {
    return row.id == 0 && row.status.state == KeepState::Kept;
  }

  bool ServerWasAskedForMovies() const {
    return m_server->LogText().find("GET /lesson/" + kKey) != std::string::npos;
  }

  test::TempDir m_dir{"zorva-download-center"};
  std::unique_ptr<test::ServerProcess> m_server;
};

TEST_F(DownloadCenterTest, KeepsTheLessonsWhosePageListComesAndNamesTheOthers) {
  const std::vector<LessonAsked> lessons = Asked({"kuai", "none"});
  DownloadCenter center(StoreDir(), StoreLimits{0, 0});
  QSignalSpy notices(&center, &DownloadCenter::notice);
  // The first time, the limit holds the lesson in the queue; asked again
  // meanwhile (Ctrl+S pressed twice), the queued lesson is neither asked
  // for again nor complained about.
  center.SetStorageLimit(kMebibyte);
  center.KeepLessons(Base(), lessons);
  ASSERT_TRUE(
      WaitRow(center, [](const DownloadRow& row) { return row.jobState == JobState::Failed; }));
  center.KeepLessons(Base(), lessons);
  center.SetStorageLimit(0);

  ASSERT_TRUE(WaitRow(center, Kept));
  EXPECT_EQ(center.Snapshot().keptBytes, LessonBytes());
  const QString unread = QStringLiteral("以下课程的页面列表没有读到，未能保存：\n无此课");
  const auto count = [&](const QString& part) {
    return std::count_if(notices.begin(), notices.end(), [&](const QList<QVariant>& notice) {
      return notice.at(0).toString().contains(part);
    });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return count(unread) == 2; }, 5000));
  EXPECT_EQ(count(QStringLiteral("页面列表")), 2);
  EXPECT_EQ(count(QStringLiteral("下载队列")), 0);
  const std::string log = m_server->LogText();
  const std::string asked = "lesson_dir=kuai&action=lesson 200";
  ASSERT_NE(log.find(asked), std::string::npos) << log;
  EXPECT_EQ(log.find(asked, log.find(asked) + 1), std::string::npos) << log;
}

TEST_F(DownloadCenterTest, TheLimitIsKeptAndRaisingItLetsTheStoppedDownloadGoOn) {
  {
    DownloadCenter center(StoreDir(), StoreLimits{0, 0});
    QSignalSpy notices(&center, &DownloadCenter::notice);
    center.SetStorageLimit(kMebibyte);
    center.KeepLessons(Base(), Asked({"kuai"}));
    // The second movie would pass the limit: the download stops there.
    const auto stopped =
        WaitRow(center, [](const DownloadRow& row) { return row.jobState == JobState::Failed; });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->message, kLimitMessage);
    EXPECT_EQ(center.Snapshot().storageLimit, kMebibyte);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() > 0; }, 5000));
    EXPECT_TRUE(notices.back().at(0).toString().contains(QString::fromUtf8(kLimitMessage)));
  }

  // Started again, the centre has the limit the user set, not the one it
  // was made with; raising it lets the stopped download go on by itself.
  DownloadCenter center(StoreDir(), StoreLimits{0, 0});
  ASSERT_TRUE(QTest::qWaitFor([&] { return center.Snapshot().storageLimit == kMebibyte; }, 5000));
  center.SetStorageLimit(0);
  ASSERT_TRUE(WaitRow(center, Kept));
  EXPECT_EQ(center.Snapshot().keptBytes, LessonBytes());

  // A limit below what is kept stops new downloads and removes nothing.
  QSignalSpy notices(&center, &DownloadCenter::notice);
  center.SetStorageLimit(kMebibyte);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() > 0; }, 5000));
  EXPECT_TRUE(notices.back().at(0).toString().contains(QStringLiteral("仍然保留")));
  EXPECT_TRUE(WaitRow(center, Kept));
}

TEST_F(DownloadCenterTest, OfflineTheQueueWaitsAndNoServerIsAsked) {
  {
    ContentStore store(StoreDir());
    std::string message;
    ASSERT_TRUE(store.Open(&message)) << message;
    DownloadQueue queue(store, StoreLimits{0, 0});
    ASSERT_TRUE(queue.Load(&message)) << message;
    ASSERT_TRUE(queue.Enqueue(Lesson(), &message)) << message;
  }
  {
    DownloadCenter center(StoreDir(), StoreLimits{0, 0}, /*offline=*/true);
    const auto waiting = WaitRow(center, [](const DownloadRow&) { return true; });
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->status.awaitsNetwork);
    EXPECT_NE(KeepStatusTip(waiting->status).find("联网登录后"), std::string::npos);

    DownloadForm form(&center);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    QTreeWidget* list = form.List();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_TRUE(list->topLevelItem(0)->text(4).startsWith(QStringLiteral("等待联网")));

    // The limit typed in the window and ended with Enter is set; Enter
    // presses no button (the chosen job is not paused).
    QDoubleSpinBox* limit = form.Limit();
    EXPECT_EQ(limit->text(), QStringLiteral("不限"));
    limit->setFocus();
    QTest::keyClick(limit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(limit, "2");
    QTest::keyClick(limit, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return center.Snapshot().storageLimit == 2 * 1024 * kMebibyte; }, 5000));
    EXPECT_EQ(center.Snapshot().rows.at(0).jobState, JobState::Waiting);
    QTest::qWait(300);
    EXPECT_FALSE(ServerWasAskedForMovies()) << m_server->LogText();
  }

  // Online again, the queue goes on.
  DownloadCenter center(StoreDir(), StoreLimits{0, 0});
  ASSERT_TRUE(WaitRow(center, Kept));
  EXPECT_TRUE(ServerWasAskedForMovies());
}

}  // namespace
}  // namespace zorva
