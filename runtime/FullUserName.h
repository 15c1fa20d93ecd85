#pragma once

#include <QString>

/// The user's full name as the account gives it (the first field of its GECOS entry), else the login name.
QString fullUserName();
