#pragma once

#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

/// What the running program last reported of its main window: places are global screen coordinates.
class ScreenReport {
public:
    ScreenReport() = default;
    explicit ScreenReport(QJsonObject window)
        : m_window(std::move(window))
    {
    }

    bool isEmpty() const { return m_window.isEmpty(); }
    QString title() const;
    /// Whether the window is the active one, the one that takes the keys.
    bool isActive() const;
    /// The texts of the rows in sight of the list with the object name, top to bottom.
    QStringList rowTexts(const QString& listName) const;
    /// The texts of the selected rows in sight of the list.
    QStringList selectedRowTexts(const QString& listName) const;
    /// The place of the first row in sight of the list whose text is `text`.
    std::optional<QRect> row(const QString& listName, const QString& text) const;
    /// The place of the first hunk line in sight whose text is `text`.
    std::optional<QRect> hunkLine(const QString& text) const;
    /// The place of a visible, enabled button with the text.
    std::optional<QRect> enabledButton(const QString& text) const;
    /// The place of a visible widget with the object name.
    std::optional<QRect> widget(const QString& objectName) const;
    /// The object name of the widget with the keyboard focus, when it is one that is reported.
    QString focusedWidget() const;
    /// The text of the menu action with the shortcut (portable text), while it is enabled.
    std::optional<QString> enabledActionText(const QString& shortcut) const;

private:
    QJsonObject m_window;
};

/// The real program, started on a folder on the current X display in a home of its own, driven by synthetic X input
/// (xdotool) and watched through the description of its window that it keeps in a file.
class ProgramDriver {
public:
    ~ProgramDriver();

    /// Starts the program on the folder and waits until its window with `title` shows; false when it did not.
    bool start(const QString& program, const QString& folder, const QString& title);
    /// Starts the program on the folder (on none when empty) and returns at once; false when it could not be
    /// started.
    bool launch(const QString& program, const QString& folder);
    /// Starts the program once more, as the same user in the same home, waits up to the timeout for it to end and
    /// answers its exit code; none when it did not end in time (it is killed then). Its output goes to `output`.
    std::optional<int> runAnotherStart(const QString& program, const QString& folder, int timeoutMilliseconds,
                                       QString* output = nullptr) const;
    /// Waits for the program to end; its exit code when it ended normally in time.
    std::optional<int> waitForExit(int timeoutMilliseconds = 15000);
    /// The program's home, where its settings, socket and lock are.
    QString home() const { return m_home.path(); }
    /// The crash reports the program left in its home.
    QStringList crashReports() const;
    /// The title of the menu open on screen, as the program last reported it; empty when none is open.
    QString openMenu() const;
    /// The titles of the program's visible windows, as it last reported them.
    QStringList windowTitles() const;
    /// Closes the window with the title as a window manager does: it asks the window to close
    /// (WM_DELETE_WINDOW); false when no such window was found.
    static bool closeWindowAsTheWindowManagerDoes(const QString& title);
    /// Raises the window with the title and gives it the keyboard, as a click on its frame does.
    static void activate(const QString& title);
    /// Why the last wait failed, with what the program wrote so far.
    QString diagnostics();

    ScreenReport screen() const;
    /// What the program last reported of its visible window with the title; empty when there is none.
    ScreenReport window(const QString& title) const;
    /// Polls the condition until it holds or the time is up; answers whether it held.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 15000);
    /// Waits until the condition on the reported window holds.
    bool waitForScreen(const std::function<bool(const ScreenReport&)>& condition,
                       int timeoutMilliseconds = 15000) const;

    void click(const QPoint& point) const;
    void click(const QRect& rect) const { click(rect.center()); }
    /// Presses the first button at `from`, moves in small steps to `to` and releases it there, with `modifier`
    /// ("ctrl", say) held from the first step on.
    void drag(const QPoint& from, const QPoint& to, const QString& modifier = {}) const;
    /// Presses a key combination in xdotool's words ("ctrl+e").
    void key(const QString& combination) const;
    void type(const QString& text) const;

    /// Saves a picture of the whole screen.
    static bool screenshot(const QString& path);

private:
    static void xdotool(const QStringList& arguments);
    QProcessEnvironment environment() const;

    QTemporaryDir m_home;
    QString m_reportPath;
    QProcess m_process;
};
