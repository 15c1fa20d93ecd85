#pragma once

#include <QIcon>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

/// A file's name plate in its header: the icon, the path relative to the working directory with the folder part
/// subdued, and a chevron that pops up the file's action menu. While that menu is open `isMenuOpen` says so, so
/// that the editor's file commands apply to this file.
class FileButton : public QWidget {
    Q_OBJECT
public:
    explicit FileButton(QWidget* parent = nullptr);

    std::optional<QUrl> fileURL;
    std::optional<QUrl> baseURL;
    /// Where icons come from; the desktop's icon of the file by default.
    std::function<QIcon(const QUrl& fileURL)> iconForFile;

    /// Shows `fileURL` relative to `baseURL`; the icon is fetched again only for another file.
    void updateContents();
    /// The menu the chevron shows; not owned.
    QMenu* actionMenu() const { return m_actionMenu; }
    void setActionMenu(QMenu* menu) { m_actionMenu = menu; }
    /// Pops the menu up below the chevron and returns when it closes.
    void showActionMenu();
    bool isMenuOpen() const { return m_isMenuOpen; }

    QLabel* iconImage() const { return m_iconImage; }
    QLabel* pathLabel() const { return m_pathLabel; }
    QToolButton* actionButton() const { return m_actionButton; }
    /// The path as shown, before eliding: its folder part and its name.
    const QString& pathText() const { return m_pathText; }
    int folderLength() const { return m_folderLength; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUpSubviews();
    /// Fits the path into the label, cutting at the head.
    void updatePathLabel();

    QLabel* m_iconImage = nullptr;
    QLabel* m_pathLabel = nullptr;
    QToolButton* m_actionButton = nullptr;
    QMenu* m_actionMenu = nullptr;
    bool m_isMenuOpen = false;
    std::optional<QUrl> m_iconImageCurrentURL;
    QString m_pathText;
    int m_folderLength = 0;
};
