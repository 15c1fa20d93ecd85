#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

/// The interface files of the program: named builders that make a view tree for an owner and connect its outlets
/// (properties of the owner named after them). A view with an interface file loads the one named after its class.
class InterfaceFile {
public:
    /// Makes the file's top-level objects for the owner, connecting the outlets as it goes.
    using Builder = std::function<QList<QObject*>(QObject* owner)>;

    /// Adds a file to the program's files; answers true so that a file can register itself at start-up.
    static bool add(const QString& name, Builder builder);
    /// Whether a file of that name exists.
    static bool exists(const QString& name);
    /// The top-level objects of the named file made for the owner; empty when there is no such file.
    static QList<QObject*> load(const QString& name, QObject* owner);
};
