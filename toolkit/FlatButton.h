#pragma once

#include "toolkit/FilledBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include <optional>

class QGraphicsOpacityEffect;

/// A button drawn entirely by the view tree of the interface file "FlatButtonAppearance": a filled box with an
/// image and a label, dimmed unless emphasized.
class FlatButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool emphasized READ isEmphasized WRITE setEmphasized)
    Q_PROPERTY(FilledBox* appearanceBackgroundBox READ appearanceBackgroundBox WRITE setAppearanceBackgroundBox)
    Q_PROPERTY(QLabel* appearanceImage READ appearanceImage WRITE setAppearanceImage)
    Q_PROPERTY(QLabel* appearanceLabel READ appearanceLabel WRITE setAppearanceLabel)
public:
    static constexpr qreal restingOpacity = 0.6;
    static constexpr qreal pressedOpacity = 0.8;
    static constexpr qreal emphasizedRestingOpacity = 1.0;
    static constexpr qreal emphasizedPressedOpacity = 0.9;

    explicit FlatButton(QWidget* parent = nullptr);

    bool isEmphasized() const { return m_emphasized; }
    void setEmphasized(bool emphasized);
    void setTitle(const QString& title);
    void setImage(const QIcon& image);

    FilledBox* appearanceBackgroundBox() const { return m_appearanceBackgroundBox; }
    void setAppearanceBackgroundBox(FilledBox* box) { m_appearanceBackgroundBox = box; }
    QLabel* appearanceImage() const { return m_appearanceImage; }
    void setAppearanceImage(QLabel* image) { m_appearanceImage = image; }
    QLabel* appearanceLabel() const { return m_appearanceLabel; }
    void setAppearanceLabel(QLabel* label) { m_appearanceLabel = label; }
    QWidget* appearanceView() const { return m_appearanceView; }

    /// The opacity of the background box (and all it holds).
    qreal boxOpacity() const;

    /// Shows the emphasis, the title and the image on the appearance views.
    virtual void updateAppearance();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setBoxOpacity(qreal opacity);

    bool m_emphasized = false;
    QWidget* m_appearanceView = nullptr;
    QPointer<FilledBox> m_appearanceBackgroundBox;
    QPointer<QLabel> m_appearanceImage;
    QPointer<QLabel> m_appearanceLabel;
    std::optional<QColor> m_baseAppearanceBackgroundBoxFill;
    QGraphicsOpacityEffect* m_boxOpacity = nullptr;
};
