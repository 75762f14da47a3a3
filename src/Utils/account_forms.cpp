/*
 * Builds the validator lists for the account fields, each check carrying its own message. Where a
 * list has two checks, the required one stands first.
 */
#include "Utils/account_forms.h"

namespace AccountForms {

QList<FieldValidator> email() {
    return {FormValidators::required(QStringLiteral("Email is required")),
            FormValidators::email(QStringLiteral("Enter valid email"))};
}

// No length check here, unlike newPassword(), so a shorter existing password can still be entered.
QList<FieldValidator> signInPassword() {
    return {FormValidators::required(QStringLiteral("Password is required"))};
}

QList<FieldValidator> name() {
    return {FormValidators::required(QStringLiteral("Name is required"))};
}

QList<FieldValidator> newPassword() {
    return {FormValidators::required(QStringLiteral("Password is required")),
            FormValidators::minLength(4, QStringLiteral("Minimum of four(4) characters "))};
}

// Takes a function and not a text, so a password edited after this list was built is still the one
// compared.
QList<FieldValidator> confirmPassword(std::function<QVariant()> password) {
    return {FormValidators::required(QStringLiteral("Confirm password is required")),
            FormValidators::match(std::move(password), QStringLiteral("Password did not match"))};
}

QList<FieldValidator> agreed() {
    return {FormValidators::ticked(QStringLiteral("You must check this field to continue"))};
}

} // namespace AccountForms
