#include "tests/app/support/TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

namespace corvane::testing {

void isolateUserFolders() {
    // Lives until the process ends; the folder is removed then.
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", QDir(folder.path()).filePath("config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(folder.path()).filePath("data").toUtf8());
    qunsetenv("CORVANE_HOME");
}

} // namespace corvane::testing
