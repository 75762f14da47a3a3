/*
 * Converts between the three class flags and the names, filter keys and notices that stand for
 * them. classNames() fixes the order and checks() maps a name to its flag, so names() only has to
 * filter that list.
 */
#include "entities/CheckedClasses.h"

const QStringList& CheckedClasses::classNames() {
    static const QStringList names{QStringLiteral("abiotic"), QStringLiteral("disease"),
                                   QStringLiteral("insect")};
    return names;
}

QStringList CheckedClasses::names() const {
    QStringList checked;
    for (const QString& name : classNames()) {
        if (checks(name)) {
            checked.append(name);
        }
    }
    return checked;
}

CheckedClasses CheckedClasses::fromNames(const QStringList& names) {
    // The values are positional and must follow the order of the struct's fields; a name absent
    // from the list gives false, so an empty list equals none().
    return CheckedClasses{names.contains(QStringLiteral("abiotic")),
                          names.contains(QStringLiteral("disease")),
                          names.contains(QStringLiteral("insect"))};
}

bool CheckedClasses::checks(const QString& className) const {
    if (className == QLatin1String("abiotic")) {
        return abiotic;
    }
    if (className == QLatin1String("disease")) {
        return disease;
    }
    if (className == QLatin1String("insect")) {
        return insect;
    }
    // A name outside the three counts as checked, even for none().
    return true;
}

std::optional<QString> CheckedClasses::classOfFilterKey(const std::optional<QString>& filterKey) {
    // An empty optional equals no key and falls through to nullopt, as an unknown key does.
    if (filterKey == QLatin1String("isAbiotic")) {
        return QStringLiteral("abiotic");
    }
    if (filterKey == QLatin1String("isDiseased")) {
        return QStringLiteral("disease");
    }
    if (filterKey == QLatin1String("isPest")) {
        return QStringLiteral("insect");
    }
    return std::nullopt;
}

QString CheckedClasses::notCheckedNotice(const QString& className) {
    // Other names go into the sentence unchanged.
    const QString what = className == QLatin1String("abiotic")   ? QStringLiteral("abiotic stress")
                         : className == QLatin1String("disease") ? QStringLiteral("diseases")
                         : className == QLatin1String("insect")  ? QStringLiteral("insects")
                                                                 : className;
    return QStringLiteral("The AI service that ran this scan cannot detect %1: 0 here is not a finding")
        .arg(what);
}
