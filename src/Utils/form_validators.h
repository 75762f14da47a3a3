#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

// Validators of the sign-in forms. A field's value is a text, a truth value (the checkbox) or nothing
// (an invalid QVariant). A validator gives its message when the value fails, nothing when it passes.
using FieldValidator = std::function<std::optional<QString>(const QVariant& value)>;

namespace FormValidators {

// Fails for nothing and for a text that is empty once blanks are trimmed.
FieldValidator required(const QString& message);
// Checks only a non-empty text: fails unless the lower-cased text is a well-formed e-mail address.
FieldValidator email(const QString& message);
// Fails for a text of fewer than `length` characters.
FieldValidator minLength(int length, const QString& message);
// Fails when the value differs from what `other` gives at the time of validation.
FieldValidator match(std::function<QVariant()> other, const QString& message);
// Fails unless the value is true.
FieldValidator ticked(const QString& message);

// The message of the first validator that fails, in the given order.
std::optional<QString> firstFailure(const QList<FieldValidator>& validators, const QVariant& value);

} // namespace FormValidators
