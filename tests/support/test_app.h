#pragma once

class QApplication;

namespace zorva::test {

// What a test program does around making its application, as the program
// does around its own.
struct AppSetup {
  // Runs just before the application is made (preparing the web engine,
  // choosing the movie player).
  void (*before)() = nullptr;
  // Runs just after (installing the message pump).
  void (*after)() = nullptr;
};

// The test program's one QApplication, named name (its argv[0]): made with
// setup on the first call and kept until the program ends; later calls
// return it and ignore their arguments.
QApplication& TestApp(const char* name, AppSetup setup = {});

}  // namespace zorva::test
