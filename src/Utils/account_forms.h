#pragma once

#include "Utils/form_validators.h"

#include <QList>
#include <QVariant>
#include <functional>

// The checks of the sign-in and registration forms, in the order their messages are shown. The pages
// and the command line check the same way.
namespace AccountForms {

// "email" of both forms.
QList<FieldValidator> email();
// "password" of the sign-in form.
QList<FieldValidator> signInPassword();
// "name" of the registration form.
QList<FieldValidator> name();
// "password" of the registration form.
QList<FieldValidator> newPassword();
// "confirmPassword": compared with what `password` gives when it is checked.
QList<FieldValidator> confirmPassword(std::function<QVariant()> password);
// "agreed", the terms checkbox.
QList<FieldValidator> agreed();

} // namespace AccountForms
