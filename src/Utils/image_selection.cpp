#include "Utils/image_selection.h"

#include "platform/core/LocalFileName.h"

#include <QDir>
#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path toFilesystemPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(LocalFileName::encode(path).toStdString());
#endif
}

// Names that are not valid UTF-8 are kept too, in the form that opens them again.
QString fromFilesystemPath(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return LocalFileName::decode(QByteArray::fromStdString(path.native()));
#endif
}

// Image entries directly inside the folder, in the system's listing order; nothing when it cannot be
// listed (not a folder, gone, no permission, or an error part-way through).
std::optional<QStringList> imagesInFolder(const QString& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(toFilesystemPath(folder), error);
    if (error) {
        return std::nullopt;
    }
    QStringList images;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    while (entries != std::filesystem::directory_iterator()) {
        const QString path = prefix + fromFilesystemPath(entries->path().filename());
        if (isAcceptedImagePath(path)) {
            images.append(path);
        }
        entries.increment(error);
        if (error) {
            return std::nullopt;
        }
    }
    return images;
}

} // namespace

bool isAcceptedImagePath(const QString& path) {
    static const QStringList extensions{QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                        QStringLiteral(".png"), QStringLiteral(".gif"),
                                        QStringLiteral(".bmp")};
    const QString lower = path.toLower();
    for (const QString& extension : extensions) {
        if (lower.endsWith(extension)) {
            return true;
        }
    }
    return false;
}

std::optional<QStringList> selectionFromDrop(const QStringList& droppedPaths) {
    if (droppedPaths.isEmpty()) {
        return std::nullopt;
    }
    if (droppedPaths.constLast().contains(QLatin1Char('.'))) {
        QStringList images;
        for (const QString& path : droppedPaths) {
            if (isAcceptedImagePath(path)) {
                images.append(path);
            }
        }
        return images;
    }
    return imagesInFolder(droppedPaths.constLast());
}
