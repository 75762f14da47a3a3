#pragma once

#include <QString>
#include <QStringList>

// What the first-run setup asks of the operating system: which system it runs on, the user's
// documents folder, where the bundled Python installer lives, which distribution it is, and how
// the application ends. The running program uses the system's own; tests put in their own.
class SetupPlatform {
public:
    enum class System { Windows, MacOS, Other };

    virtual ~SetupPlatform() = default;

    virtual System system() const;
    // The current user's documents directory, as the system reports it.
    virtual QString documentsFolder() const;
    // The bundled installer "python-installer.exe" in the running program's own directory.
    virtual QString installerProgram() const;
    // The distribution and the ones it derives from ("debian", "ubuntu", ...), lower case; empty when
    // unknown.
    virtual QStringList distributionIds() const;
    // Ends the application with the code.
    virtual void exitApplication(int code);

    // The registered platform; the system's own when none has been registered.
    static SetupPlatform& instance();
    // Registers a platform (not owned); nullptr goes back to the system's own.
    static void setInstance(SetupPlatform* platform);
};
