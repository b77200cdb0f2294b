#include "support/test_app.h"

#include <QApplication>

#include <string>

namespace zorva::test {

QApplication& TestApp(const char* name, AppSetup setup) {
  // QApplication keeps argc and argv: they live as long as it does.
  static std::string programName;
  static int argc = 1;
  static char* argv[] = {nullptr, nullptr};
  static QApplication* app = [&] {
    programName = name;
    argv[0] = programName.data();
    if (setup.before) setup.before();
    auto* created = new QApplication(argc, argv);
    if (setup.after) setup.after();
    return created;
  }();
  return *app;
}

}  // namespace zorva::test
