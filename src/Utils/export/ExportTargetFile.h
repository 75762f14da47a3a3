#pragma once

#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include <QSaveFile>
#endif

// The file an export writes. The bytes go to a temporary of a fixed name beside the target
// (".NAME.verdalis-export"), which is renamed over the target on commit, so the target is replaced
// whole or not at all. A temporary that a killed export left behind is removed by the next export to
// that folder; one that a running export holds (it keeps a lock on it) is left to it.
class ExportTargetFile {
public:
    // path: absolute. A symbolic link is followed: what it names is replaced.
    explicit ExportTargetFile(const QString& path);
    ~ExportTargetFile(); // an uncommitted temporary goes
    ExportTargetFile(const ExportTargetFile&) = delete;
    ExportTargetFile& operator=(const ExportTargetFile&) = delete;

    // Removes leftovers, then creates and locks the temporary. False with errorString() on failure.
    bool open();
    QIODevice* device();
    // Writes the temporary out to disk and renames it over the target.
    bool commit();
    QString errorString() const { return m_error; }

    // The temporary's name for a target's file name.
    static QString temporaryName(const QString& fileName);
    static constexpr QLatin1StringView kTemporarySuffix{".verdalis-export"};

private:
    QString m_path;
    QString m_error;
#ifdef Q_OS_WIN
    QSaveFile m_file;
#else
    void discard();
    QFile m_file;
    QByteArray m_finalName;     // in the folder
    QByteArray m_temporaryName; // in the folder
    int m_folder = -1;
    int m_descriptor = -1;
    bool m_committed = false;
#endif
};
