#pragma once

namespace zorva {

// What the login dialog may offer when no server answered: the message it
// always gives, and the offer to learn offline only for a learner who can
// use it. Whenever nothing is kept, the dialog behaves as without offline
// learning.
struct OfflineWorld {
  bool serverAnswered = false;
  bool lessonsKept = false;    // the store holds at least one whole lesson
  bool learnerHasKey = false;  // the named learner signed in here online before
};

enum class OfflineOffer {
  None,          // a server answered, or nothing can be learned offline
  OfferOffline,  // the second line with "离线学习"
};

OfflineOffer DecideOfflineOffer(const OfflineWorld& world);

// The outcome of "离线学习" once the password is checked against the key.
enum class OfflineSignIn {
  Offline,          // go on offline
  WrongPassword,    // refused as an online sign-in refuses it
  NeverOnlineHere,  // no key (or one that does not read): refused, and says why
};

enum class OfflineKeyCheck;
OfflineSignIn DecideOfflineSignIn(OfflineKeyCheck check);

// The texts of the offline sign-in.
inline constexpr char kOfflineOfferText[] = "本机保存了课程，可以不联网继续学习：";
inline constexpr char kNeverOnlineHereText[] =
    "您还没有在这台电脑上联网登录过，不能离线学习。请联网后登录一次。";

}  // namespace zorva
