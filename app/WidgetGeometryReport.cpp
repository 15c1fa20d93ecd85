/*
 * A repeating timer looks at the application's visible top-level windows, turns them into one JSON
 * document and replaces the file when its bytes differ from those last written. For each window
 * the walk goes through its widgets at every depth and sorts the visible ones into hunk views,
 * item views and plain widgets, then adds the menu bar's actions. Positions are worked out in
 * local coordinates, clipped where a view scrolls, and moved to global ones last. The bytes last
 * written are the only state kept between looks.
 */
#include "app/WidgetGeometryReport.h"

#include "hunkview/EditorHunkTextView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextEdit>
#include <QWidget>

namespace {

// In milliseconds, as QTimer takes it; a change can wait about this long before it reaches the
// file.
constexpr int updateInterval = 100;

// Takes the object by value, so a caller can hand in a braced list and get it back with its place
// added. The rectangle must already be in global coordinates.
QJsonObject placed(QJsonObject object, const QRect& globalRect)
{
    object.insert(QStringLiteral("x"), globalRect.x());
    object.insert(QStringLiteral("y"), globalRect.y());
    object.insert(QStringLiteral("width"), globalRect.width());
    object.insert(QStringLiteral("height"), globalRect.height());
    return object;
}

// Only the corner is mapped: going from widget to screen moves a rectangle without resizing it.
QRect globalRect(const QWidget& widget, const QRect& localRect)
{
    return QRect(widget.mapToGlobal(localRect.topLeft()), localRect.size());
}

/// The row's text, or what it says to assistive tools where a widget of its own shows it.
QString rowText(const QModelIndex& index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    return text.isEmpty() ? index.data(Qt::AccessibleTextRole).toString() : text;
}

/// Each row of the view's first column whose middle is in sight.
QJsonArray describeRows(const QAbstractItemView& view)
{
    QJsonArray rows;
    const QAbstractItemModel* model = view.model();
    if (!model)
        return rows;
    // visualRect() answers in the viewport's coordinates, so the viewport, not the view with its
    // frame and headers, is both what rows are clipped to and what they are mapped from.
    const QRect visible = view.viewport()->rect();
    // Counts the direct children of the view's root index, so rows nested deeper in a tree are not
    // listed.
    for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view.rootIndex());
        const QRect rect = view.visualRect(index);
        // In a viewport 100 high, a row 20 high at y 85 has its middle at 94 and is listed with a
        // height of 15; at y 95 the middle is at 104 and the row is left out.
        if (!visible.contains(rect.center()))
            continue;
        const bool selected = view.selectionModel() && view.selectionModel()->isSelected(index);
        QJsonObject object{{QStringLiteral("row"), row},
                           {QStringLiteral("text"), rowText(index)},
                           {QStringLiteral("selected"), selected}};
        rows.append(placed(object, globalRect(*view.viewport(), rect.intersected(visible))));
    }
    return rows;
}

/// Each line of the hunk's text that crosses the part of the view in sight.
QJsonArray describeHunkLines(EditorHunkTextView& view)
{
    QJsonArray lines;
    const QStringList texts = view.string().split(QLatin1Char('\n'));
    for (const auto& [index, info] : view.viewportLineInfoByIndex()) {
        // The line information and the text are fetched separately; an index past the last line
        // would read outside the list.
        if (index >= texts.size())
            continue;
        // toAlignedRect() rounds outwards, so an edge at 10.4 becomes 10 and one at 20.2 becomes
        // 21, before the part out of sight is cut off.
        const QRect rect = info.firstRowRect.toAlignedRect().intersected(view.viewportBounds());
        if (!rect.isEmpty())
            lines.append(placed({{QStringLiteral("line"), index}, {QStringLiteral("text"), texts[index]}},
                                globalRect(view, rect)));
    }
    return lines;
}

// Button text keeps the ampersand that marks its mnemonic. A widget of another kind, a label for
// instance, gives an empty string.
QString textOf(const QWidget& widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(&widget))
        return line->text();
    if (const auto* text = qobject_cast<const QTextEdit*>(&widget))
        return text->toPlainText();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&widget))
        return plain->toPlainText();
    return {};
}

// Flattens the menus depth first into one array: an action that opens a submenu is replaced by
// that submenu's actions and does not appear itself.
void describeActions(const QList<QAction*>& actions, QJsonArray& into)
{
    for (const QAction* action : actions) {
        if (action->isSeparator())
            continue;
        if (const QMenu* menu = action->menu()) {
            describeActions(menu->actions(), into);
            continue;
        }
        // PortableText spells a shortcut the same way in every language, such as "Ctrl+S".
        into.append(QJsonObject{{QStringLiteral("text"), action->text()},
                                {QStringLiteral("enabled"), action->isEnabled()},
                                {QStringLiteral("shortcut"), action->shortcut().toString(QKeySequence::PortableText)}});
    }
}

QJsonObject describeWindow(QWidget& window)
{
    QJsonArray widgets;
    QJsonArray lists;
    QJsonArray hunkLines;
    // The search is recursive and returns a flat list, so skipping a view below skips only the
    // view itself; editors or buttons inside it still get their own turn.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        // False also when an ancestor is hidden, which leaves out the pages of a tab widget that
        // are not in front.
        if (!child->isVisible())
            continue;
        if (auto* hunk = qobject_cast<EditorHunkTextView*>(child)) {
            for (const QJsonValue line : describeHunkLines(*hunk))
                hunkLines.append(line);
            continue;
        }
        if (const auto* view = qobject_cast<const QAbstractItemView*>(child)) {
            lists.append(placed({{QStringLiteral("name"), view->objectName()},
                                 {QStringLiteral("class"), QString::fromLatin1(view->metaObject()->className())},
                                 {QStringLiteral("rows"), describeRows(*view)}},
                                globalRect(*view, view->rect())));
            continue;
        }
        // Qt gives its internal helper widgets names that begin with "qt_"; they count as unnamed
        // here.
        const bool named = !child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_"));
        const bool editable = qobject_cast<QLineEdit*>(child) || qobject_cast<QTextEdit*>(child)
                              || qobject_cast<QPlainTextEdit*>(child);
        // Buttons and text fields are reported even without a name; other widgets need one.
        if (!named && !editable && !qobject_cast<QAbstractButton*>(child))
            continue;
        widgets.append(placed({{QStringLiteral("name"), child->objectName()},
                               {QStringLiteral("class"), QString::fromLatin1(child->metaObject()->className())},
                               {QStringLiteral("text"), textOf(*child)},
                               {QStringLiteral("enabled"), child->isEnabled()},
                               {QStringLiteral("focused"), child->hasFocus()}},
                              globalRect(*child, child->rect())));
    }
    QJsonArray actions;
    if (const QMenuBar* menuBar = window.findChild<QMenuBar*>())
        describeActions(menuBar->actions(), actions);
    // The title as the window manager shows it, the edited mark filled in.
    const QString title = window.windowHandle() ? window.windowHandle()->title() : window.windowTitle();
    // A window's frameGeometry() is already in screen coordinates and includes the title bar and
    // borders, so it is not mapped again.
    return placed({{QStringLiteral("title"), title},
                   {QStringLiteral("class"), QString::fromLatin1(window.metaObject()->className())},
                   {QStringLiteral("active"), window.isActiveWindow()},
                   {QStringLiteral("modal"), window.isModal()},
                   {QStringLiteral("widgets"), widgets},
                   {QStringLiteral("lists"), lists},
                   {QStringLiteral("hunkLines"), hunkLines},
                   {QStringLiteral("actions"), actions}},
                  window.frameGeometry());
}

} // namespace

// An empty variable counts as unset. No pointer is kept: the owner deletes the report as its
// QObject child.
void WidgetGeometryReport::installFromEnvironment(QObject* owner)
{
    const QString path = qEnvironmentVariable(environmentVariable);
    if (!path.isEmpty())
        new WidgetGeometryReport(path, owner);
}

// Nothing is written here; the first look comes one interval later, once an event loop runs.
WidgetGeometryReport::WidgetGeometryReport(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    connect(&m_timer, &QTimer::timeout, this, &WidgetGeometryReport::update);
    m_timer.start(updateInterval);
}

QByteArray WidgetGeometryReport::describeScreen()
{
    QJsonArray windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // An open menu is a top-level widget too; it is named under "openMenu" instead of being
        // described as a window.
        if (window->isVisible() && !qobject_cast<QMenu*>(window))
            windows.append(describeWindow(*window));
    }
    const QWidget* focus = QApplication::focusWidget();
    // Class and object name with a space between, as in "QLineEdit filter"; empty when no widget
    // has the focus.
    const QString focusDescription =
        focus ? QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ') + focus->objectName()
              : QString();
    // The menu open on screen, by its title.
    const auto* popup = qobject_cast<const QMenu*>(QApplication::activePopupWidget());
    // QJsonObject keeps its keys sorted, so the order of insertion does not affect the bytes that
    // update() compares.
    return QJsonDocument(QJsonObject{{QStringLiteral("windows"), windows},
                                     {QStringLiteral("focus"), focusDescription},
                                     {QStringLiteral("openMenu"), popup ? popup->title() : QString()}})
        .toJson(QJsonDocument::Indented);
}

void WidgetGeometryReport::update()
{
    QByteArray description = describeScreen();
    if (description == m_written)
        return;
    // Written whole and then renamed, so a reader never sees half of it.
    QSaveFile file(m_path);
    // Leaving before the commit discards the temporary file and keeps the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(description) != description.size() || !file.commit())
        return;
    // Set only after a successful commit, so a failed write is tried again at the next tick.
    m_written = std::move(description);
}
