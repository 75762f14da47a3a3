#pragma once

#include "Utils/condition_list.h"

#include <QString>
#include <optional>

// The AI service's answer to one diagnosis request: the condition list held in "conditions" as a
// JSON text, and the annotated copy's path in "imagePath". An answer may be megabytes long, its list
// hundreds of thousands of elements: the text is decoded once, and the list read element by element.
class DiagnosisAnswer {
public:
    // Detections kept of one image; the counts take in every element.
    static constexpr qsizetype keptDetectionLimit = 10000;

    // Never throws: an answer that is no diagnosis says why in problem().
    static DiagnosisAnswer read(QString answer, qsizetype keptDetections = keptDetectionLimit);

    bool isDiagnosis() const { return m_problem.isEmpty(); }
    // Why the answer is no diagnosis; empty for one.
    QString problem() const { return m_problem; }
    // The answer's own "error" text, where it has one.
    std::optional<QString> serviceError() const { return m_serviceError; }
    // The annotated path where the answer names one, even when the rest of it is unusable.
    QString annotatedPath() const { return m_annotatedPath; }
    const ConditionCounts& counts() const { return m_conditions.counts; }
    const QList<Detection>& detections() const { return m_conditions.detections; }
    bool hasConditions() const { return m_conditions.counts.value(QStringLiteral("conditionsCount")) > 0; }

private:
    QString m_problem;
    std::optional<QString> m_serviceError;
    QString m_annotatedPath;
    ConditionList m_conditions;
};
