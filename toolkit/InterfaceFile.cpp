#include "toolkit/InterfaceFile.h"

#include <QHash>

namespace {

QHash<QString, InterfaceFile::Builder>& files()
{
    // Built on first use, so that files registering themselves during static start-up find it.
    static QHash<QString, InterfaceFile::Builder> files;
    return files;
}

}  // namespace

bool InterfaceFile::add(const QString& name, Builder builder)
{
    Q_ASSERT(!files().contains(name));
    files().insert(name, std::move(builder));
    return true;
}

bool InterfaceFile::exists(const QString& name)
{
    return files().contains(name);
}

QList<QObject*> InterfaceFile::load(const QString& name, QObject* owner)
{
    const auto file = files().constFind(name);
    if (file == files().cend())
        return {};
    return (*file)(owner);
}
