/*
 * Plays a movie's main timeline without drawing anything. LoadMovie fetches the bytes through
 * MovieLoader, and LoadMovieBytes parses them. Advance runs on every query and on Play and
 * StopPlay: it counts the whole frame periods elapsed since m_frameStartMs and steps through them.
 * While a fetch is under way, Advance does nothing and Play only sets m_playing, which the
 * loader's callback honours once the bytes are read.
 */
#include "player/timeline_player.h"

#include "player/movie_loader.h"

namespace zorva {

TimelinePlayer::TimelinePlayer(std::unique_ptr<FrameClock> clock)
    : m_clock(clock ? std::move(clock) : SteadyFrameClock()),
      m_loader(std::make_unique<MovieLoader>()) {}

TimelinePlayer::~TimelinePlayer() = default;

void TimelinePlayer::LoadMovie(int layer, const Text& url) {
  if (layer != 0) return;
  // A movie starts playing as it loads, as the control's did.
  m_movie.reset();
  m_frame = 0;
  m_playing = true;
  m_arriving = true;
  m_loader->Start(url, [this](std::optional<std::string> bytes) {
    // A StopPlay during the fetch has cleared m_playing, so it is saved here because
    // LoadMovieBytes overwrites it.
    const bool play = m_playing;
    LoadMovieBytes(bytes ? std::string_view(*bytes) : std::string_view());
    if (!play) StopPlay();
  });
}

void TimelinePlayer::LoadMovieBytes(std::string_view file) {
  m_loader->Abandon();
  m_arriving = false;
  m_movie = ReadSwfMovie(file);
  m_frame = 0;
  m_frameStartMs = m_clock->NowMs();
  // A movie with no frames counts as none, so TotalFrames gives 0 and Advance never takes a modulo
  // by zero.
  if (m_movie && m_movie->frameCount == 0) m_movie.reset();
  // The first frame's actions run as soon as it shows.
  m_playing = m_movie && !m_movie->StopsAt(0);
}

void TimelinePlayer::Play() {
  if (m_arriving) {
    m_playing = true;
    return;
  }
  Advance();
  if (!m_movie || m_playing) return;
  m_playing = true;
  m_frameStartMs = m_clock->NowMs();
}

void TimelinePlayer::StopPlay() {
  Advance();
  m_playing = false;
}

bool TimelinePlayer::IsPlaying() {
  Advance();
  return m_playing;
}

int TimelinePlayer::TotalFrames() { return m_movie ? m_movie->frameCount : 0; }

int TimelinePlayer::CurrentFrame() {
  Advance();
  return m_frame;
}

int64_t TimelinePlayer::FrameMs() const {
  // Rounds the frame period to whole milliseconds, at least 1: at 24 frames a second, 1000/24 +
  // 0.5 = 42.17, so 42 ms.
  const auto ms = static_cast<int64_t>(1000.0 / m_movie->PlayRate() + 0.5);
  return ms > 0 ? ms : 1;
}

void TimelinePlayer::Advance() {
  if (m_arriving || !m_movie || !m_playing) return;
  const int64_t step = FrameMs();
  const int64_t now = m_clock->NowMs();
  int64_t due = (now - m_frameStartMs) / step;
  if (due <= 0) return;
  const int total = m_movie->frameCount;
  bool anyStop = false;
  for (int f = 0; f < total && !anyStop; ++f) anyStop = m_movie->StopsAt(f);
  if (!anyStop) {
    // Without a stopping frame whole loops change nothing: skip them.
    m_frame = static_cast<int>((m_frame + due) % total);
    m_frameStartMs += due * step;
    return;
  }
  // Steps one frame at a time so play stops at the first stopping frame reached; any frames still
  // due are dropped.
  while (due-- > 0) {
    m_frame = m_frame + 1 < total ? m_frame + 1 : 0;
    m_frameStartMs += step;
    if (m_movie->StopsAt(m_frame)) {
      m_playing = false;
      return;
    }
  }
}

}  // namespace zorva
