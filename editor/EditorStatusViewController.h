#pragma once

#include "editor/EditorSubject.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

/// The band at the top of the commit editor: the subject's status symbol, main line, supplementary line, a help
/// button that shows the instructions, and on the right the subject's action bar. It only displays what it is given.
class EditorStatusViewController : public QWidget {
    Q_OBJECT
public:
    /// What the strip shows. The action view is handed over with it: the strip owns it from then on.
    struct Subject {
        EditorSubjectStatus status;
        QWidget* actionView = nullptr;
    };

    explicit EditorStatusViewController(QWidget* parent = nullptr);

    const EditorSubjectStatus& status() const { return m_status; }
    /// Replaces the whole display; a previous action bar goes away.
    void setSubject(Subject subject);

    QLabel* statusImage() const { return m_statusImage; }
    QLabel* descriptionField() const { return m_descriptionField; }
    QLabel* descriptionSupplementField() const { return m_descriptionSupplementField; }
    QToolButton* helpButton() const { return m_helpButton; }
    QWidget* actionViewContainer() const { return m_actionViewContainer; }
    QWidget* actionView() const { return m_actionView.data(); }

    /// Shows the instructions in a popup under the help button and returns it; the popup deletes itself on close.
    QWidget* showAdditionalInformation();

private:
    EditorSubjectStatus m_status;
    QLabel* m_statusImage = nullptr;
    QLabel* m_descriptionField = nullptr;
    QLabel* m_descriptionSupplementField = nullptr;
    QToolButton* m_helpButton = nullptr;
    QWidget* m_actionViewContainer = nullptr;
    QPointer<QWidget> m_actionView;
};
