/*
 * Builds a small window of pop-ups that change the appearance of a running repository window. A
 * table of materials feeds both the list of adjustable values and the list of names handed out, so
 * the two agree in order. The constructor makes one pop-up for each value, and choosing an entry
 * looks up the repository window at that moment and sets the material on its sidebar background.
 */
#include "app/DebugWindowController.h"

#include "toolkit/ViewExtensions.h"
#include "toolkit/VisualEffectView.h"

#include <QComboBox>
#include <QSplitter>

#include <any>
#include <vector>

namespace {

/// A value that can be adjusted: its name, the options and their names, and how to apply one.
struct ControllableValue {
    QString name;
    std::function<void(const std::any& value)> setValue;
    // Entry i here belongs to entry i of optionNames. Each must hold the exact type that setValue
    // casts to, or std::any_cast throws.
    std::vector<std::any> options;
    QStringList optionNames;
};

struct NamedMaterial {
    const char* name;
    VisualEffectMaterial material;
};

constexpr NamedMaterial sidebarMaterials[] = {
    {"titlebar", VisualEffectMaterial::titlebar},
    {"selection", VisualEffectMaterial::selection},
    {"menu", VisualEffectMaterial::menu},
    {"popover", VisualEffectMaterial::popover},
    {"sidebar", VisualEffectMaterial::sidebar},
    {"headerView", VisualEffectMaterial::headerView},
    {"sheet", VisualEffectMaterial::sheet},
    {"windowBackground", VisualEffectMaterial::windowBackground},
    {"hudWindow", VisualEffectMaterial::hudWindow},
    {"fullScreenUI", VisualEffectMaterial::fullScreenUI},
    {"toolTip", VisualEffectMaterial::toolTip},
    {"contentBackground", VisualEffectMaterial::contentBackground},
    {"underWindowBackground", VisualEffectMaterial::underWindowBackground},
    {"underPageBackground", VisualEffectMaterial::underPageBackground},
};

std::vector<ControllableValue> controllableValues(const std::function<QWidget*()>& frontmostRepositoryWindow)
{
    ControllableValue sidebar;
    sidebar.name = QStringLiteral("Sidebar material");
    for (const NamedMaterial& entry : sidebarMaterials) {
        sidebar.options.emplace_back(entry.material);
        sidebar.optionNames.append(QString::fromLatin1(entry.name));
    }
    // The function is captured by copy, because this callback is kept by the pop-up's connection
    // long after the call has returned.
    sidebar.setValue = [frontmostRepositoryWindow](const std::any& value) {
        QWidget* window = frontmostRepositoryWindow ? frontmostRepositoryWindow() : nullptr;
        if (!window)
            return;
        auto* split = firstDescendant<QSplitter>(window);
        auto* background = split ? firstDescendant<VisualEffectView>(split) : nullptr;
        if (background)
            background->setMaterial(std::any_cast<VisualEffectMaterial>(value));
    };
    return {sidebar};
}

} // namespace

DebugWindowController::DebugWindowController(std::function<QWidget*()> frontmostRepositoryWindow, QObject* parent)
    : QObject(parent)
    , m_window(new QWidget(nullptr, Qt::Window))
{
    m_window->setObjectName(QStringLiteral("DebugWindow"));
    m_window->setWindowTitle(QStringLiteral("Debug"));
    m_window->resize(500, 500);
    const std::vector<ControllableValue> values = controllableValues(frontmostRepositoryWindow);
    for (size_t index = 0; index < values.size(); ++index) {
        auto* popup = new QComboBox(m_window);
        // There is no layout: row 0 sits at y 0, row 1 at y 30, and the rows keep their width when
        // the window is resized.
        popup->setGeometry(0, int(index) * 30, 500, 30);
        popup->setToolTip(values[index].name);
        popup->addItems(values[index].optionNames);
        // Nothing is applied until the user picks an entry.
        connect(popup, &QComboBox::activated, this, [value = values[index]](int option) {
            // The lambda owns a copy of the value, since the local list ends with the constructor.
            if (option >= 0 && size_t(option) < value.options.size())
                value.setValue(value.options[size_t(option)]);
        });
    }
}

DebugWindowController::~DebugWindowController()
{
    // The controller is no widget and cannot be the window's parent, so the window is deleted by
    // hand, and its pop-ups go with it.
    delete m_window;
}

void DebugWindowController::showWindow()
{
    m_window->show();
    // Showing a window that is already visible does not bring it forward, hence the raise.
    m_window->raise();
}

QStringList DebugWindowController::sidebarMaterialNames()
{
    QStringList names;
    for (const NamedMaterial& entry : sidebarMaterials)
        names.append(QString::fromLatin1(entry.name));
    return names;
}
