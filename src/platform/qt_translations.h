#pragma once

namespace zorva {

// Makes the texts Qt draws itself (the standard buttons of message boxes and
// dialogs, the line edits' context menus, ...) Chinese, as the rest of the
// program is: Qt's own catalogue for zh_CN from the folder Qt was built to
// read its translations from. The program's own texts are not translated
// and stay as they are. Needs a QCoreApplication. False when the catalogue
// is not installed (the package holding it is missing); Qt's texts then
// stay English.
bool InstallQtTranslations();

}  // namespace zorva
