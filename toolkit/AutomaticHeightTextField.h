#pragma once

#include <QString>
#include <QTextEdit>

#include <optional>

/// A wrapping, editable text field whose height follows its text at its current width. It has no width of its
/// own; it measures again only when its width, its text, its font or its style change, and asks for a new layout
/// only when the height it needs changes.
class AutomaticHeightTextField : public QTextEdit {
    Q_OBJECT
public:
    explicit AutomaticHeightTextField(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text) { setPlainText(text); }

    /// The height that fits the whole text at the field's width.
    int intrinsicHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// Forgets the measured height and measures again; asks for a new layout only when the height changed.
    /// Nothing happens when nothing was measured yet.
    void invalidateCachedIntrinsicSize();

signals:
    /// Return or Enter was pressed: the field takes no line breaks.
    void returnPressed();

protected:
    /// The height that fits the text at the given width of the field, frame included.
    virtual int measureHeight(int fieldWidth, const QString& text) const;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    struct Measurement {
        int width;
        QString text;
        int height;
    };
    void textDidChange();
    void layoutDidChangeSize();

    mutable std::optional<Measurement> m_measurement;
};
