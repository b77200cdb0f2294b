/*
 * Adds the learning report and parent settings entries to a menu. Each action is owned by the menu
 * and, when triggered, opens its form for whoever is signed in at that moment.
 */
#include "family/family_menu.h"

#include <QAction>
#include <QMenu>

#include "family/learning_report_form.h"
#include "family/parent_settings_form.h"
#include "platform/learner_folder.h"
#include "platform/program_values.h"

namespace zorva {

namespace {

Text SignedInLearner() {
  const Text& user = SignedIn().userName;
  // When no one is signed in, the form gets an empty learner.
  return user.IsEmpty() ? Text() : LearnerFolderName(user);
}

}  // namespace

void AddFamilyMenuItems(QMenu& menu, QAction* before, QWidget* owner) {
  auto* report = new QAction(QStringLiteral("学习记录"), &menu);
  auto* settings = new QAction(QStringLiteral("家长设置"), &menu);
  report->setObjectName(QStringLiteral("menuLearningReport"));
  settings->setObjectName(QStringLiteral("menuParentSettings"));
  // With owner as the context object, the connection ends when the owner window is destroyed.
  QObject::connect(report, &QAction::triggered, owner,
                   [owner] { ShowLearningReport(owner, SignedInLearner()); });
  QObject::connect(settings, &QAction::triggered, owner,
                   [owner] { ShowParentSettings(owner, SignedInLearner()); });
  menu.insertAction(before, report);
  menu.insertAction(before, settings);
}

}  // namespace zorva
