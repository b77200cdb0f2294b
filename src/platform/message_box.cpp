#include "platform/message_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "platform/owner_modal.h"
#include "platform/qt_text.h"

namespace zorva {

namespace {

MessageBoxHandler g_handler;

QString ApplicationName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Runs the box: modal to its owner and the windows that own it in turn, when
// it has one (the other windows, an announcement beside a lesson window, stay
// usable), else to the whole program. The button that ended it.
QMessageBox::StandardButton Run(QMessageBox& box, QWidget* owner) {
  if (!owner) {
    box.exec();
  } else {
    ExecModalToOwner(box, *owner);
  }
  return box.standardButton(box.clickedButton());
}

}  // namespace

void ShowMessage(const Text& text, QWidget* owner) {
  if (g_handler) {
    g_handler(MessageBoxStyle::Exclamation, text, FromQString(ApplicationName()));
    return;
  }
  QMessageBox box(QMessageBox::Warning, ApplicationName(), ToQString(text), QMessageBox::Ok, owner);
  Run(box, owner);
}

bool AskYesNo(const Text& text, const Text& caption, QWidget* owner) {
  if (g_handler) return g_handler(MessageBoxStyle::YesNo, text, caption);
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text),
                  QMessageBox::Yes | QMessageBox::No, owner);
  return Run(box, owner) == QMessageBox::Yes;
}

void SetMessageBoxHandler(MessageBoxHandler handler) { g_handler = std::move(handler); }

}  // namespace zorva
