#pragma once

#include <QMargins>
#include <QWidget>

class QGridLayout;

/// The base of views whose content is drawn up in the interface file named after their class (a subclass's own
/// name, never the base's). The most derived class calls `loadContentView` at the end of its constructor: only
/// then does the object have its final class and the outlets that the file connects.
class NibLoadedView : public QWidget {
    Q_OBJECT
public:
    /// The name of the interface file the view loaded; empty before.
    const QString& interfaceName() const { return m_interfaceName; }
    QWidget* contentView() const { return m_contentView; }
    /// The distances of the content's edges from the view's edges (all 0 at first).
    QMargins contentInsets() const;
    void setContentInsets(const QMargins& insets);

protected:
    explicit NibLoadedView(QWidget* parent = nullptr);

    /// Loads the file named after the object's class and ties the content's four edges to the view's edges.
    /// The file must exist and hold a top-level view.
    virtual void loadContentView();
    bool event(QEvent* event) override;

private:
    QString m_interfaceName;
    QWidget* m_contentView = nullptr;
    QGridLayout* m_contentLayout = nullptr;
};
