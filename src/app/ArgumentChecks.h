#pragma once
// What each name=value argument of a command-line run takes, and the check of
// a whole argument list against it before anything runs: a name given twice,
// an empty value where the argument needs one, or a value the argument does
// not take is one line naming the argument and what it takes. Pure functions.

#include <string>

#include "base/NameValueList.h"

namespace kalverin {

// The first fault of `arguments` as one line ("kalverin: mssql_port=x is not
// valid: mssql_port takes ..."), or empty when every argument is fine. Names
// the table does not know (checked elsewhere) are left alone.
std::string CheckArgumentValues(const TNameValueList& arguments);

}  // namespace kalverin
