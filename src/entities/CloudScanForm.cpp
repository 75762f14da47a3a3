/*
 * Adds the names of the checked classes to a scan's History form and reads them back, leaving the
 * other fields to History.
 */
#include "entities/CloudScanForm.h"

#include "Utils/AppError.h"
#include "entities/CloudFormFields.h"

#include <QVariantList>

const QString CloudScanForm::checkedClassesKey = QStringLiteral("checkedClasses");

QVariantMap CloudScanForm::write(const History& history, const CheckedClasses& classes) {
    QVariantMap form = history.toJson();
    QVariantList names;
    for (const QString& name : classes.names()) {
        names.append(name);
    }
    form.insert(checkedClassesKey, names);
    return form;
}

CloudScanForm CloudScanForm::read(const QVariantMap& fields) {
    CloudScanForm form{History::fromJson(fields), std::nullopt};
    // History::fromJson accepts a null id, so its presence is enforced here.
    cloud_form::requiredId(fields, QStringLiteral("id"));
    const QVariant classes = fields.value(checkedClassesKey);
    if (cloud_form::isNull(classes)) {
        return form;
    }
    if (classes.typeId() != QMetaType::QVariantList) {
        throw AppError(AppError::Kind::Format,
                       QStringLiteral("The cloud form's \"%1\" is not a list").arg(checkedClassesKey));
    }
    QStringList names;
    for (const QVariant& name : classes.toList()) {
        // Each name is wrapped in a map of one member so that requiredText() can check it and name
        // "checkedClasses" in its error; a null name fails too.
        names.append(cloud_form::requiredText({{checkedClassesKey, name}}, checkedClassesKey));
    }
    form.checkedClasses = CheckedClasses::fromNames(names);
    return form;
}
