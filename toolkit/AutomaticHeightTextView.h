#pragma once

#include <QSizeF>
#include <QString>
#include <QTextEdit>

#include <optional>

/// A text view whose height follows its wrapped text at its current width, so that layouts stack it without a
/// scroll view. It has no width of its own and measures at most once per width and text, and again when the
/// text's layout changes for another reason (a font, style sheet, format or text option).
class AutomaticHeightTextView : public QTextEdit {
    Q_OBJECT
public:
    struct CachedIntrinsicSize {
        QSizeF value;        // width -1: no width of its own
        qreal inputWidth;    // the view's width when measured
        QString inputString; // the view's text when measured
    };

    explicit AutomaticHeightTextView(QWidget* parent = nullptr);

    /// The measured size: no width of its own, the height of the laid-out text rounded up.
    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// Forgets the measured size and measures again; asks for a new layout only when the height changed.
    /// Nothing happens when nothing was measured yet.
    void invalidateCachedIntrinsicSize();

protected:
    /// Lays out the text at the view's width and measures the bottom of its last line.
    virtual CachedIntrinsicSize computeIntrinsicSize() const;
    void resizeEvent(QResizeEvent* event) override;

private:
    void textDidChange();
    void layoutDidChangeSize();
    void invalidateIntrinsicContentSize();

    mutable std::optional<CachedIntrinsicSize> m_cachedIntrinsicSize;
};
