/*
 * Builds field checks as closures: a factory captures its message, and a length or getter where
 * needed, and returns a function that yields the message on failure and nothing on success.
 * firstFailure runs a list of them in order, so their order decides which message the user sees.
 */
#include "Utils/form_validators.h"

#include <QRegularExpression>

namespace FormValidators {

namespace {

bool isEmptyValue(const QVariant& value) {
    return !value.isValid() || value.isNull() || value.toString().trimmed().isEmpty();
}

} // namespace

FieldValidator required(const QString& message) {
    return [message](const QVariant& value) -> std::optional<QString> {
        // Either state of a checkbox counts as an answer here; ticked() is the check that demands
        // true.
        if (value.typeId() == QMetaType::Bool) {
            return std::nullopt;
        }
        return isEmptyValue(value) ? std::optional<QString>(message) : std::nullopt;
    };
}

FieldValidator email(const QString& message) {
    return [message](const QVariant& value) -> std::optional<QString> {
        const QString text = value.toString();
        // Nothing entered passes, which leaves the empty field to required(). Blanks are not
        // trimmed, so " " goes on to the pattern and fails.
        if (!value.isValid() || text.isEmpty()) {
            return std::nullopt;
        }
        // A local part of the usual characters, an "@", then dot-separated labels ending in a top-level
        // name of two letters or more.
        static const QRegularExpression address(
            QStringLiteral(R"(^[a-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
                           R"(@([a-z0-9]([a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}$)"));
        return address.match(text.toLower()).hasMatch() ? std::nullopt : std::optional<QString>(message);
    };
}

FieldValidator minLength(int length, const QString& message) {
    return [length, message](const QVariant& value) -> std::optional<QString> {
        // An invalid value converts to an empty text, so it fails for any length above 0. Blanks
        // count as characters.
        return value.toString().size() < length ? std::optional<QString>(message) : std::nullopt;
    };
}

FieldValidator match(std::function<QVariant()> other, const QString& message) {
    return [other = std::move(other), message](const QVariant& value) -> std::optional<QString> {
        // The getter runs at each check, so whatever it refers to must outlive the validator.
        return value.toString() != other().toString() ? std::optional<QString>(message) : std::nullopt;
    };
}

FieldValidator ticked(const QString& message) {
    return [message](const QVariant& value) -> std::optional<QString> {
        // The type test keeps a text such as "true" from passing through toBool().
        return value.typeId() == QMetaType::Bool && value.toBool() ? std::nullopt
                                                                   : std::optional<QString>(message);
    };
}

std::optional<QString> firstFailure(const QList<FieldValidator>& validators, const QVariant& value) {
    for (const FieldValidator& validator : validators) {
        // This tests whether a message is present, not its text, so an empty message still counts
        // as a failure.
        if (std::optional<QString> failure = validator(value)) {
            return failure;
        }
    }
    return std::nullopt;
}

} // namespace FormValidators
