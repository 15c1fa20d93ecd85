/*
 * Checks the JSON description of the windows on screen, both as returned directly and as written
 * to a file named by an environment variable. A small window with known contents is shown, its
 * entry is looked up by title, and the reported rows, states and positions are compared with what
 * the widgets themselves say. The lookup helpers return an empty object when nothing matches, so a
 * test can assert on that or try again.
 */
#include "app/WidgetGeometryReport.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Returns the first window with this title. Bytes that are no valid JSON give an empty document
// and so an empty object too, which lets the file test below poll while the report is still being
// written.
QJsonObject windowTitled(const QByteArray& description, const QString& title)
{
    for (const QJsonValue window : QJsonDocument::fromJson(description).object().value("windows").toArray()) {
        if (window.toObject().value("title").toString() == title)
            return window.toObject();
    }
    return {};
}

QJsonObject entryWith(const QJsonArray& entries, const char* key, const QString& value)
{
    for (const QJsonValue entry : entries) {
        if (entry.toObject().value(QLatin1String(key)).toString() == value)
            return entry.toObject();
    }
    return {};
}

// An absent coordinate reads as 0, so compare the result with a position other than the origin.
QPoint topLeft(const QJsonObject& entry)
{
    return QPoint(entry.value("x").toInt(), entry.value("y").toInt());
}

/// A window with a list of three rows, the second selected, and a disabled button.
class ReportedWindow : public QWidget {
public:
    ReportedWindow()
    {
        setWindowTitle(QStringLiteral("Reported"));
        auto* layout = new QVBoxLayout(this);
        // The object name is what the test finds the list by in the report.
        list->setObjectName(QStringLiteral("rows"));
        list->addItems({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")});
        list->setCurrentRow(1);
        button->setEnabled(false);
        layout->addWidget(list);
        layout->addWidget(button);
        // Away from the screen's origin, so positions within the window differ from global ones
        // and can't be mistaken for them.
        move(40, 30);
        resize(300, 200);
    }
    // Made before the constructor's body runs, which is why the body can already fill them. The
    // window owns both as their parent.
    QListWidget* list = new QListWidget(this);
    QPushButton* button = new QPushButton(QStringLiteral("Go"), this);
};

} // namespace

TEST(WidgetGeometryReport, DescribesRowsAndButtonsWhereTheyAreOnScreen)
{
    ReportedWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QJsonObject described = windowTitled(WidgetGeometryReport::describeScreen(), QStringLiteral("Reported"));
    ASSERT_FALSE(described.isEmpty());
    const QJsonObject list = entryWith(described.value("lists").toArray(), "name", QStringLiteral("rows"));
    const QJsonArray rows = list.value("rows").toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject second = rows.at(1).toObject();
    EXPECT_EQ(second.value("text").toString(), "second");
    EXPECT_TRUE(second.value("selected").toBool());
    EXPECT_FALSE(rows.at(0).toObject().value("selected").toBool());
    const QRect secondRect = window.list->visualItemRect(window.list->item(1));
    // visualItemRect is relative to the viewport, not to the list with its frame, so the viewport
    // has to do the mapping.
    EXPECT_EQ(topLeft(second), window.list->viewport()->mapToGlobal(secondRect.topLeft()));

    const QJsonObject button = entryWith(described.value("widgets").toArray(), "text", QStringLiteral("Go"));
    EXPECT_EQ(button.value("class").toString(), "QPushButton");
    EXPECT_FALSE(button.value("enabled").toBool());
    EXPECT_EQ(topLeft(button), window.button->mapToGlobal(QPoint(0, 0)));
}

TEST(WidgetGeometryReport, WritesTheFileOnlyWhenTheEnvironmentNamesIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("screen.json"));
    QObject owner;
    qunsetenv(WidgetGeometryReport::environmentVariable);
    WidgetGeometryReport::installFromEnvironment(&owner);
    // Whatever the report installs would hang on the owner, so no children means that nothing was
    // started.
    EXPECT_TRUE(owner.children().isEmpty());

    qputenv(WidgetGeometryReport::environmentVariable, path.toUtf8());
    WidgetGeometryReport::installFromEnvironment(&owner);
    // The path must have been taken during the install, since the file is expected although the
    // variable is gone again. Clearing it here also keeps it from later tests.
    qunsetenv(WidgetGeometryReport::environmentVariable);
    ReportedWindow window;
    window.show();
    // The wait keeps the event loop running so the report can be written. An absent file, half a
    // file or one without this window yet just means another try.
    EXPECT_TRUE(QTest::qWaitFor([&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && !windowTitled(file.readAll(), QStringLiteral("Reported")).isEmpty();
    }));
}
