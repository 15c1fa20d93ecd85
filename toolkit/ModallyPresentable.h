#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <optional>

/// A dialog that runs as a sheet on its presenter's window and finishes itself with a result of its own.
/// Adopters derive from QDialog and from this, and set `presentationResult` before they close.
template <typename PresentationResult>
class ModallyPresentable {
public:
    std::optional<PresentationResult> presentationResult;

    /// Runs the dialog window-modally on the presenter's window until it finishes, and returns its result.
    /// Nothing, without showing anything, when another modal window is already up or there is no window.
    std::optional<PresentationResult> presentModally(QWidget* presenter)
    {
        if (QApplication::activeModalWidget())
            return std::nullopt;
        QWidget* window = presenter ? presenter->window() : nullptr;
        if (!window)
            return std::nullopt;
        QDialog& dialog = modalDialog();
        dialog.setParent(window, Qt::Dialog);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.exec();
        return presentationResult;
    }

protected:
    ~ModallyPresentable() = default;
    virtual QDialog& modalDialog() = 0;
};
