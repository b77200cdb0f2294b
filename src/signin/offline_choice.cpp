/*
 * Turns what a failed sign-in found into the dialog's choices: whether to offer offline learning,
 * and what a checked offline key means for the sign-in.
 */
#include "signin/offline_choice.h"

#include "signin/offline_key.h"

namespace zorva {

OfflineOffer DecideOfflineOffer(const OfflineWorld& world) {
  if (world.serverAnswered || !world.lessonsKept || !world.learnerHasKey) return OfflineOffer::None;
  return OfflineOffer::OfferOffline;
}

OfflineSignIn DecideOfflineSignIn(OfflineKeyCheck check) {
  switch (check) {
    case OfflineKeyCheck::Match:
      return OfflineSignIn::Offline;
    case OfflineKeyCheck::Mismatch:
      return OfflineSignIn::WrongPassword;
    case OfflineKeyCheck::Missing:
    // A key that does not read is refused the same way as no key at all.
    case OfflineKeyCheck::Damaged:
      return OfflineSignIn::NeverOnlineHere;
  }
  return OfflineSignIn::NeverOnlineHere;
}

}  // namespace zorva
