#pragma once

#include <QString>
#include <QWidget>

/// A file's relative path on one line: its folder part in the secondary colour, its name in the text's, cut off at the
/// right when narrower. Drawn as plain text: a rich-text label builds a document for every row it shows.
class RelativePathField : public QWidget {
    Q_OBJECT
public:
    explicit RelativePathField(QWidget* parent = nullptr);

    /// The path as shown.
    const QString& text() const { return m_text; }
    /// Shows the text, its first `folderLength` characters as its folder part.
    void setText(const QString& text, qsizetype folderLength = 0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    qsizetype m_folderLength = 0;
};
