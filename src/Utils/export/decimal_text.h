#pragma once

#include <QString>

// A number as every reader of the exports takes it: the shortest decimal text that reads back to the
// same number, never in exponent form (1e-06 is written 0.000001, 1e21 in all its digits). Whole
// numbers have no fraction; NaN and infinities, which no export holds, are written "nan" and "inf".
QString plainDecimalText(double value);
