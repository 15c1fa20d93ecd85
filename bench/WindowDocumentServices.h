/*
 * Opens a repository in the program's own window for a benchmark and reads how much memory the
 * process holds. The services come first and go into a document controller; their window factory
 * builds the window and fills its areas, and openAndShow then sizes and shows it. Failures surface
 * as std::runtime_error.
 */
#pragma once

#include "app/QuilvoDocumentController.h"
#include "app/RepositoryAreas.h"
#include "app/RepositoryDocument.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QFile>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace bench {

/// The process's resident size, in megabytes.
inline double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/statm");
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages: 25,600 pages of 4,096 bytes give 104.9, a megabyte
    // being a million bytes here. A missing field reads as 0.
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

/// Services that give each opened document the program's whole window, timeline and editor included.
inline DocumentServices windowDocumentServices()
{
    DocumentServices services;
    services.notificationCenter = std::make_shared<NotificationCenter>();
    services.scheduler = std::make_shared<EventLoopScheduler>();
    // The factory holds both shared pointers by value, so they live as long as it does, and the
    // windows it makes share them.
    services.makeWindow = [notificationCenter = services.notificationCenter,
                           scheduler = services.scheduler](RepositoryDocument& document) {
        RepositoryWindowController* window = makeRepositoryWindow(document);
        installRepositoryAreas(*window->repositoryViewController(), notificationCenter, scheduler);
        return window;
    };
    return services;
}

/// Opens the folder as the program does and shows its window at that size.
inline std::shared_ptr<RepositoryDocument> openAndShow(QuilvoDocumentController& controller, const QString& path,
                                                       QSize size)
{
    std::shared_ptr<RepositoryDocument> document;
    controller.openRepository(QUrl::fromLocalFile(path), true, true,
                              [&](const std::shared_ptr<RepositoryDocument>& opened, bool, std::exception_ptr) {
                                  document = opened;
                              });
    // The callback must have run before openRepository returns, since it writes to a local by
    // reference.
    if (!document || !document->window())
        throw std::runtime_error("the repository did not open: " + path.toStdString());
    document->window()->resize(size);
    document->window()->show();
    return document;
}

} // namespace bench
