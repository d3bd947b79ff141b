#pragma once

namespace kwillo {

// Loads Qt's own Chinese texts (context menus, standard buttons) into the
// running application. Looks beside the executable first (translations/,
// where a Windows build ships them), then in Qt's installed folder. True
// when a translation was installed.
bool install_qt_translations();

}  // namespace kwillo
