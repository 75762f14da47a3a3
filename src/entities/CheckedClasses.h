#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// Which of the three condition classes the AI service that ran a scan can detect. A scan whose
// service did not say (and every scan stored before this was kept) checked all three.
struct CheckedClasses {
    bool abiotic = true;
    bool disease = true;
    bool insect = true;

    static CheckedClasses all() { return {}; }
    static CheckedClasses none() { return {false, false, false}; }
    bool isAll() const { return abiotic && disease && insect; }

    // The class names the service uses: "abiotic", "disease", "insect".
    static const QStringList& classNames();
    // The checked names, in that order.
    QStringList names() const;
    // Names outside the three are ignored.
    static CheckedClasses fromNames(const QStringList& names);
    bool checks(const QString& className) const;

    // The class behind a filter key of the detail tabs ("isAbiotic", "isDiseased", "isPest").
    static std::optional<QString> classOfFilterKey(const std::optional<QString>& filterKey);
    // What a count of an unchecked class means, e.g. for "insect": "The AI service that ran this scan
    // cannot detect insects: 0 here is not a finding".
    static QString notCheckedNotice(const QString& className);

    bool operator==(const CheckedClasses&) const = default;
};

Q_DECLARE_METATYPE(CheckedClasses)
