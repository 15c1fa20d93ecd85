/*
 * Runs the program as a real X11 process with a home of its own and works it from outside, with
 * pointer and keys sent through xdotool. launch() sets the path of a JSON report and passes it to
 * the program in the environment, so it has to come before anything that reads the report. The
 * queries parse that file afresh on every call, and a ScreenReport is a snapshot of one window
 * from it, so it goes stale as soon as the program moves on. Sending input does not wait for the
 * program to react; waitForScreen() and waitUntil() bridge that gap by polling.
 */
#include "ProgramDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

// In milliseconds, for waitUntil().
constexpr int pollInterval = 50;
// Small steps with pauses let the toolkit see a drag start and follow the pointer as a person's hand would.
constexpr int dragSteps = 12;
// In seconds, and text because it goes straight onto the xdotool command line. A drag pauses 12
// times on the way and twice at the target, so about 0.42 seconds in all.
constexpr const char* dragStepPause = "0.03";

// A missing key or a value of another kind gives an empty array, so callers can loop without
// checking first.
QJsonArray arrayOf(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toArray();
}

// Numbers that are missing read as 0, so an entry without geometry gives an empty rectangle at the
// origin rather than an error.
QRect rectOf(const QJsonObject& object)
{
    return QRect(object.value(QLatin1String("x")).toInt(), object.value(QLatin1String("y")).toInt(),
                 object.value(QLatin1String("width")).toInt(), object.value(QLatin1String("height")).toInt());
}

// The first list of that name wins. A list that is present but has no rows is still returned,
// which screen() relies on to recognise its window.
std::optional<QJsonObject> listNamed(const QJsonObject& window, const QString& name)
{
    for (const QJsonValue list : arrayOf(window, "lists")) {
        if (list.toObject().value(QLatin1String("name")).toString() == name)
            return list.toObject();
    }
    return std::nullopt;
}

QString text(const QJsonValue& value)
{
    return value.toObject().value(QLatin1String("text")).toString();
}

// The X window ids of the windows with exactly this title, as xdotool finds them.
QStringList windowsTitled(const QString& title)
{
    // When xdotool cannot start or finds nothing, the output is empty and so is the list. The
    // title is escaped because xdotool reads it as a pattern: "a.b" becomes "^a\.b$" and does not
    // match "axb".
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--name"),
                  QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    search.waitForFinished(10000);
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

QString ScreenReport::title() const
{
    return m_window.value(QLatin1String("title")).toString();
}

bool ScreenReport::isActive() const
{
    return m_window.value(QLatin1String("active")).toBool();
}

// An empty result means either that the list has no rows or that the window has no such list.
QStringList ScreenReport::rowTexts(const QString& listName) const
{
    QStringList texts;
    if (const std::optional<QJsonObject> list = listNamed(m_window, listName)) {
        for (const QJsonValue row : arrayOf(*list, "rows"))
            texts.append(text(row));
    }
    return texts;
}

QStringList ScreenReport::selectedRowTexts(const QString& listName) const
{
    QStringList texts;
    if (const std::optional<QJsonObject> list = listNamed(m_window, listName)) {
        for (const QJsonValue row : arrayOf(*list, "rows")) {
            if (row.toObject().value(QLatin1String("selected")).toBool())
                texts.append(text(row));
        }
    }
    return texts;
}

// With several rows of the same text, the first in the report is returned. The match is on the
// whole text, not a part of it.
std::optional<QRect> ScreenReport::row(const QString& listName, const QString& rowText) const
{
    if (const std::optional<QJsonObject> list = listNamed(m_window, listName)) {
        for (const QJsonValue row : arrayOf(*list, "rows")) {
            if (text(row) == rowText)
                return rectOf(row.toObject());
        }
    }
    return std::nullopt;
}

std::optional<QRect> ScreenReport::hunkLine(const QString& lineText) const
{
    for (const QJsonValue line : arrayOf(m_window, "hunkLines")) {
        if (text(line) == lineText)
            return rectOf(line.toObject());
    }
    return std::nullopt;
}

// Disabled buttons are passed over, so a later enabled one with the same text is still found. Only
// the exact class name QPushButton counts, not a subclass reported under its own name.
std::optional<QRect> ScreenReport::enabledButton(const QString& buttonText) const
{
    for (const QJsonValue widget : arrayOf(m_window, "widgets")) {
        const QJsonObject object = widget.toObject();
        if (object.value(QLatin1String("class")).toString() == QLatin1String("QPushButton")
            && text(widget) == buttonText
            && object.value(QLatin1String("enabled")).toBool())
            return rectOf(object);
    }
    return std::nullopt;
}

std::optional<QRect> ScreenReport::widget(const QString& objectName) const
{
    for (const QJsonValue widget : arrayOf(m_window, "widgets")) {
        if (widget.toObject().value(QLatin1String("name")).toString() == objectName)
            return rectOf(widget.toObject());
    }
    return std::nullopt;
}

// Empty when no widget has the focus, and also when the focused one has no name.
QString ScreenReport::focusedWidget() const
{
    for (const QJsonValue widget : arrayOf(m_window, "widgets")) {
        if (widget.toObject().value(QLatin1String("focused")).toBool())
            return widget.toObject().value(QLatin1String("name")).toString();
    }
    return {};
}

// No value means that no enabled action has this shortcut, which differs from an enabled action
// whose text is empty.
std::optional<QString> ScreenReport::enabledActionText(const QString& shortcut) const
{
    for (const QJsonValue action : arrayOf(m_window, "actions")) {
        const QJsonObject object = action.toObject();
        if (object.value(QLatin1String("shortcut")).toString() == shortcut
            && object.value(QLatin1String("enabled")).toBool())
            return text(action);
    }
    return std::nullopt;
}

// Asks the program to end first and kills it only if it is still there after five seconds. The
// last wait collects the killed process; after a normal end it returns at once.
ProgramDriver::~ProgramDriver()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Starts from the test's own environment, so that settings such as PATH and DISPLAY still reach
// the program. Both launch() and runAnotherStart() use it, which gives the two processes the same
// home and runtime folder.
QProcessEnvironment ProgramDriver::environment() const
{
    const QString home = m_home.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A home of its own: no settings, recent documents or running copy of the person's reach the program.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // xdotool and the close message work on X11 windows, so the program must not pick another
    // platform, even in a Wayland session.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("QUILVO_WIDGET_GEOMETRY_REPORT"), m_reportPath);
    return environment;
}

bool ProgramDriver::launch(const QString& program, const QString& folder)
{
    // Must be set before environment() is called below, which copies it for the program.
    m_reportPath = m_home.path() + QStringLiteral("/screen.json");
    // TMPDIR points here, and programs expect that folder to exist already.
    QDir(m_home.path()).mkpath(QStringLiteral("tmp"));
    m_process.setProcessEnvironment(environment());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Without a folder the program gets no argument at all, not an empty one. A true result says
    // only that the process started, not that a window is up.
    m_process.start(program, folder.isEmpty() ? QStringList() : QStringList{folder});
    return m_process.waitForStarted(10000);
}

// Succeeds once a window with a timeline has this title, so a window with the right title alone is
// not enough. After a timeout the program keeps running, and diagnostics() can still tell what it
// did.
bool ProgramDriver::start(const QString& program, const QString& folder, const QString& title)
{
    if (!launch(program, folder))
        return false;
    return waitForScreen([&title](const ScreenReport& screen) { return screen.title() == title; }, 30000);
}

// Gives the exit code of a second process, or no value when it did not start, ran out of time or
// crashed. The output is filled in for all of these, so a failing test can show it.
std::optional<int> ProgramDriver::runAnotherStart(const QString& program, const QString& folder,
                                                  int timeoutMilliseconds, QString* output) const
{
    QProcess another;
    QProcessEnvironment anotherEnvironment = environment();
    // Only the first start reports its windows.
    anotherEnvironment.remove(QStringLiteral("QUILVO_WIDGET_GEOMETRY_REPORT"));
    // It hands over and ends without a window of its own.
    anotherEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    another.setProcessEnvironment(anotherEnvironment);
    another.setProcessChannelMode(QProcess::MergedChannels);
    another.start(program, {folder});
    const bool finished = another.waitForStarted(10000) && another.waitForFinished(timeoutMilliseconds);
    if (!finished) {
        another.kill();
        another.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromLocal8Bit(another.readAll());
    if (!finished || another.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return another.exitCode();
}

// No value stands for both a timeout and a crash. The state is checked first because
// waitForFinished() returns false for a process that has already ended, which would look like a
// timeout.
std::optional<int> ProgramDriver::waitForExit(int timeoutMilliseconds)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMilliseconds))
        return std::nullopt;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

// Looks below the XDG_STATE_HOME set in environment(). A folder that was never created gives an
// empty list.
QStringList ProgramDriver::crashReports() const
{
    return QDir(m_home.path() + QStringLiteral("/state/quilvo/crashes")).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

// The open menu stands at the top level of the report, not inside a window, so it is read here and
// not through ScreenReport.
QString ProgramDriver::openMenu() const
{
    QFile file(m_reportPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("openMenu")).toString();
}

// Lists every window in the report, including alerts that screen() passes over.
QStringList ProgramDriver::windowTitles() const
{
    QFile file(m_reportPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList titles;
    for (const QJsonValue window : arrayOf(QJsonDocument::fromJson(file.readAll()).object(), "windows"))
        titles.append(window.toObject().value(QLatin1String("title")).toString());
    return titles;
}

// True means that at least one window was sent the request, not that it closed: the program may
// still ask a question or refuse. Follow it with a wait, such as waitForExit().
bool ProgramDriver::closeWindowAsTheWindowManagerDoes(const QString& title)
{
    const QStringList found = windowsTitled(title);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool asked = false;
    for (const QString& id : found) {
        const Window window = Window(id.toULong());
        // Only the window that takes part in the close protocol is the program's top-level window.
        Atom* supported = nullptr;
        int count = 0;
        bool takesPart = false;
        if (XGetWMProtocols(display, window, &supported, &count)) {
            takesPart = std::find(supported, supported + count, deleteWindow) != supported + count;
            XFree(supported);
        }
        if (!takesPart)
            continue;
        XEvent event{};
        // This is the standard WM_DELETE_WINDOW message: format 32 means the data is read as
        // longs, with the protocol first and the time second. With an empty event mask the X
        // server delivers it to the client that created the window.
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        asked = true;
    }
    // XSendEvent only queues the request on this side; flushing passes it to the server.
    XFlush(display);
    XCloseDisplay(display);
    return asked;
}

void ProgramDriver::activate(const QString& title)
{
    const QStringList found = windowsTitled(title);
    for (const QString& id : found) {
        // With a window manager it activates the window; without one, raising and focusing does.
        xdotool({QStringLiteral("windowraise"), id});
        // The three calls run one after another, as xdotool() waits for each. The activation may
        // fail without a window manager, and that result is ignored.
        xdotool({QStringLiteral("windowfocus"), id});
        xdotool({QStringLiteral("windowactivate"), id});
    }
}

// Reading the output uses it up, so a second call shows only what the program wrote since the
// first.
QString ProgramDriver::diagnostics()
{
    QFile report(m_reportPath);
    const QByteArray description = report.open(QIODevice::ReadOnly) ? report.readAll() : QByteArray("(no report)");
    // Both texts go into one arg() call, so a "%2" within the program's output is not taken for a
    // placeholder.
    return QStringLiteral("Program output:\n%1\nLast report:\n%2")
        .arg(QString::fromLocal8Bit(m_process.readAll()), QString::fromUtf8(description));
}

// A report that is absent or not valid JSON gives an empty ScreenReport, the same as when no
// window has a timeline. Polling callers just try again.
ScreenReport ProgramDriver::screen() const
{
    QFile file(m_reportPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // The repository window is the one with a timeline; alerts and sheets come and go beside it.
    for (const QJsonValue window : arrayOf(root, "windows")) {
        if (listNamed(window.toObject(), QStringLiteral("timelineTable")))
            return ScreenReport(window.toObject());
    }
    return {};
}

ScreenReport ProgramDriver::window(const QString& title) const
{
    QFile file(m_reportPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QJsonValue window : arrayOf(QJsonDocument::fromJson(file.readAll()).object(), "windows")) {
        if (window.toObject().value(QLatin1String("title")).toString() == title)
            return ScreenReport(window.toObject());
    }
    return {};
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. A slow condition can overrun the limit, since the time is checked only between tests.
bool ProgramDriver::waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMilliseconds)
            return false;
        QThread::msleep(pollInterval);
    }
    return true;
}

// Takes a new snapshot for each test. The condition also sees empty reports, so one that waits for
// something to be gone, such as a row, holds on those too unless it checks the title as well.
bool ProgramDriver::waitForScreen(const std::function<bool(const ScreenReport&)>& condition,
                                  int timeoutMilliseconds) const
{
    return waitUntil([&] { return condition(screen()); }, timeoutMilliseconds);
}

// Waits for xdotool to end, so calls take effect in the order they are made. Its messages go to
// the test's own output, and failure is not returned.
void ProgramDriver::xdotool(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(30000);
}

// The point is in screen coordinates, as mousemove is given no window to measure from.
void ProgramDriver::click(const QPoint& point) const
{
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// The whole drag is one xdotool command line, so the button stays down and the pauses stay even.
// The modifier is pressed after the button and let go after the drop, so it counts for the drop
// but not for the press.
void ProgramDriver::drag(const QPoint& from, const QPoint& to, const QString& modifier) const
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("mousedown"), QStringLiteral("1")};
    if (!modifier.isEmpty())
        arguments << QStringLiteral("keydown") << modifier;
    for (int step = 1; step <= dragSteps; ++step) {
        // Multiplying before dividing keeps the steps even and ends exactly on the target: from x
        // 100 to 220, step 1 gives 110 and step 12 gives 220.
        const QPoint point = from + (to - from) * step / dragSteps;
        arguments << QStringLiteral("sleep") << QLatin1String(dragStepPause) << QStringLiteral("mousemove")
                  << QString::number(point.x()) << QString::number(point.y());
    }
    // A last small move at the target makes sure the drop place is taken from it.
    arguments << QStringLiteral("sleep") << QLatin1String(dragStepPause) << QStringLiteral("mousemove")
              << QString::number(to.x() + 1) << QString::number(to.y()) << QStringLiteral("sleep")
              << QLatin1String(dragStepPause) << QStringLiteral("mouseup") << QStringLiteral("1");
    if (!modifier.isEmpty())
        arguments << QStringLiteral("keyup") << modifier;
    xdotool(arguments);
}

// Modifiers still held down are lifted while the keys are sent, so they cannot turn the
// combination into another one.
void ProgramDriver::key(const QString& combination) const
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combination});
}

// Goes to whichever window has the focus, with 10 milliseconds between the keys.
void ProgramDriver::type(const QString& text) const
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), text});
}

// Window 0 stands for the whole screen, so other windows are in the picture too. Needs a
// QGuiApplication in the test process; the ending of the path chooses the image format.
bool ProgramDriver::screenshot(const QString& path)
{
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    return !picture.isNull() && picture.save(path);
}
