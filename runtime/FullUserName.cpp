/*
 * Names the process's real user from the password database: full name, else login name, else
 * `USER` when the lookup fails.
 */
#include "runtime/FullUserName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString fullUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // `sysconf` may give -1 for no fixed limit; the strings `found` points to live in this buffer.
    std::vector<char> buffer(bufferSize > 0 ? std::size_t(bufferSize) : 16384);
    // A missing entry returns 0 too, leaving `found` null.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString::fromLocal8Bit(qgetenv("USER"));
    // GECOS holds "full name,room,work phone,home phone,other"; only the name is wanted.
    const QString fullName = QString::fromUtf8(found->pw_gecos ? found->pw_gecos : "").section(',', 0, 0).trimmed();
    return fullName.isEmpty() ? QString::fromUtf8(found->pw_name) : fullName;
}
