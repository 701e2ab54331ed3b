#pragma once

// Qt's own texts (standard buttons, message boxes, file dialogs) in Ukrainian: Qt's translation catalogue
// "qtbase_uk" from the system's Qt translations folder, with our own few texts that catalogue lacks, installed into
// whichever application owns the process.

namespace platform {

// Installs the catalogue into the running application; a second call does nothing. False when there is no
// application or the catalogue cannot be read (Qt's texts then stay in English).
bool installQtTranslation();

} // namespace platform
