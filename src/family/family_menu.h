#pragma once

class QAction;
class QMenu;
class QWidget;

namespace zorva {

// Puts "学习记录" and "家长设置" into menu before the item before, for the
// windows owned by owner; both start with the signed-in learner.
void AddFamilyMenuItems(QMenu& menu, QAction* before, QWidget* owner);

}  // namespace zorva
