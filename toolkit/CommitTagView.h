#pragma once

#include "toolkit/NibLoadedView.h"

#include <QLabel>
#include <QPointer>

/// The tag label of a commit row, drawn up in its interface file "CommitTagView".
class CommitTagView : public NibLoadedView {
    Q_OBJECT
    Q_PROPERTY(QLabel* titleField READ titleField WRITE setTitleField)
public:
    explicit CommitTagView(QWidget* parent = nullptr);

    QLabel* titleField() const { return m_titleField; }
    void setTitleField(QLabel* field) { m_titleField = field; }

protected:
    void loadContentView() override;

private:
    QPointer<QLabel> m_titleField;
};
