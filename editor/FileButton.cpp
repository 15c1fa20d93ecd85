/*
 * Shows a file's icon and relative path beside a button that pops up a menu. The owner sets the
 * public URLs and then calls updateContents(), which keeps the whole path and its folder length;
 * updatePathLabel() cuts a fresh copy of these to the label's width, there and on each resize. The
 * menu runs in a nested event loop, so showActionMenu() returns only once it closes.
 */
#include "editor/FileButton.h"

#include "editor/EditorFileCellParts.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {

constexpr int iconSize = 16;

QIcon desktopIcon(const QUrl& fileURL)
{
    static QFileIconProvider iconProvider;
    // A deleted file has no icon of its own.
    QIcon icon = iconProvider.icon(QFileInfo(fileURL.toLocalFile()));
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = iconProvider.icon(QFileIconProvider::File);
    return icon;
}

} // namespace

FileButton::FileButton(QWidget* parent)
    : QWidget(parent)
    , iconForFile(desktopIcon)
{
    setObjectName(QStringLiteral("FileButton"));
    setUpSubviews();
}

void FileButton::setUpSubviews()
{
    m_iconImage = new QLabel(this);
    m_iconImage->setFixedSize(iconSize, iconSize);
    m_pathLabel = new QLabel(this);
    m_pathLabel->setTextFormat(Qt::RichText);
    // The label gives way before the chevron does.
    m_pathLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pathLabel->setMinimumWidth(0);
    m_actionButton = new QToolButton(this);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setArrowType(Qt::DownArrow);
    m_actionButton->setAutoRaise(true);
    m_actionButton->setIconSize(QSize(8, 8));
    m_actionButton->setFocusPolicy(Qt::NoFocus);
    m_actionButton->setAccessibleName(QStringLiteral("Actions"));
    m_actionButton->setToolTip(QStringLiteral("Actions"));
    // The menu opens on the press, as menus do.
    connect(m_actionButton, &QToolButton::pressed, this, [this] {
        // The open menu takes the mouse release, so without this the button would stay drawn as
        // pressed.
        m_actionButton->setDown(false);
        showActionMenu();
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_iconImage);
    layout->addSpacing(5);
    layout->addWidget(m_pathLabel, 1);
    layout->addSpacing(9);
    layout->addWidget(m_actionButton);
    updateContents();
}

void FileButton::updateContents()
{
    if (!fileURL) {
        m_iconImage->clear();
        // Forgetting the URL makes the next file fetch its icon, even if it is the same one as
        // before.
        m_iconImageCurrentURL.reset();
        m_pathText.clear();
        m_folderLength = 0;
        updatePathLabel();
        return;
    }
    // A new iconForFile alone does not change the icon shown while the URL stays the same.
    if (fileURL != m_iconImageCurrentURL) {
        m_iconImageCurrentURL = fileURL;
        m_iconImage->setPixmap(iconForFile(*fileURL).pixmap(iconSize, iconSize));
    }
    const AttributedText path = relativePathAttributedString(*fileURL, baseURL, QTextCharFormat());
    m_pathText = path.text;
    // The first format run is taken as the folder part; a path without runs has none.
    m_folderLength = path.formats.isEmpty() ? 0 : path.formats.first().length;
    m_pathLabel->setToolTip(m_pathText);
    updatePathLabel();
}

void FileButton::updatePathLabel()
{
    const int available = m_pathLabel->width();
    const QString elided = available > 0 ? m_pathLabel->fontMetrics().elidedText(m_pathText, Qt::ElideLeft, available) : m_pathText;
    // The cut takes from the front, so from the folder part first; the ellipsis stands for what went.
    int folderLength = m_folderLength;
    if (elided != m_pathText) {
        // The ellipsis is one character that was not in the path. If "src/editor/View.cpp" (19,
        // folder 11) becomes "…tor/View.cpp" (13), then 19 - 12 = 7 are gone and the subdued part
        // is 1 + 4 = 5, "…tor/". Once the cut reaches the name, only the ellipsis is subdued.
        const int removed = int(m_pathText.size() - (elided.size() - 1));
        folderLength = 1 + std::max(0, m_folderLength - removed);
    }
    AttributedText shown {elided, {}};
    if (folderLength > 0)
        shown.formats.append({0, folderLength, QTextCharFormat()});
    m_pathLabel->setText(relativePathMarkup(shown, palette().color(QPalette::PlaceholderText)));
}

void FileButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePathLabel();
}

void FileButton::showActionMenu()
{
    if (!m_actionMenu)
        return;
    // Set before exec(), since a chosen action runs before that returns and may ask isMenuOpen().
    m_isMenuOpen = true;
    // A change of the working directory seen while the menu is open may delete the button inside the menu's loop.
    const QPointer<FileButton> self(this);
    m_actionMenu->exec(mapToGlobal(QPoint(m_actionButton->x(), height())));
    if (self)
        m_isMenuOpen = false;
}
