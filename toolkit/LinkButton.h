#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>
#include <optional>

/// A text that looks and acts like a web link: small link-coloured text, a pointing-hand cursor, and a click that
/// opens its address.
class LinkButton : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString urlString READ urlString WRITE setURLString)
public:
    explicit LinkButton(QWidget* parent = nullptr);
    /// A link with a title and an address; made this way, the address gives no tooltip.
    LinkButton(const QString& title, std::optional<QUrl> url, QWidget* parent = nullptr);

    const std::optional<QUrl>& url() const { return m_url; }
    /// Stores the address and shows it as the tooltip (an empty tooltip without one).
    void setURL(std::optional<QUrl> url);
    /// The address as text for interface files: empty without one; text that is no valid address gives none.
    QString urlString() const;
    void setURLString(const QString& text);

    void setTitle(const QString& title) { setText(title); }

    /// Opens an address; the desktop's default application unless replaced (tests record instead).
    std::function<void(const QUrl&)> onOpenURL;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyLinkStyle();

    std::optional<QUrl> m_url;
};
