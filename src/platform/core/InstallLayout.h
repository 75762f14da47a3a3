#pragma once

#include <QString>

// Where the program's own files lie, found from the program's location so that the working directory
// does not matter. The build folder and the Windows layout keep them beside the program; an installed
// Linux program keeps them in its share folder, VERDALIS_SHARE_FROM_PROGRAM from the program's folder.
namespace InstallLayout {

// The installed share folder, or an empty text where the build defines none or it does not exist.
QString shareFolder();

// The AI service installed with the program ("ai-service" beside it or in the share folder), or an
// empty text when there is none.
QString serviceFolder();

} // namespace InstallLayout
