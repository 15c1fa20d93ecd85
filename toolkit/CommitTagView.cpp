/*
 * Registers a builder for the tag's box and label under the name "CommitTagView", and has the
 * constructor load the content and set its top inset.
 */
#include "toolkit/CommitTagView.h"

#include "toolkit/FilledBox.h"
#include "toolkit/InterfaceFile.h"
#include "toolkit/SystemFont.h"

#include <QHBoxLayout>

namespace {

QList<QObject*> buildCommitTagView(QObject* owner)
{
    auto* box = new FilledBox;
    // An alpha of 64 out of 255 lets about three quarters of the background through.
    box->setFillColor(QColor(128, 128, 128, 64));
    box->setCornerRadius(4);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(5, 1, 5, 1);
    auto* title = new QLabel(box);
    title->setFont(smallSystemFont());
    layout->addWidget(title);
    // The name must match the owner's Q_PROPERTY, or setTitleField is not called.
    owner->setProperty("titleField", QVariant::fromValue(title));
    return {box};
}

const bool interfaceFileAdded = InterfaceFile::add(QStringLiteral("CommitTagView"), buildCommitTagView);

}  // namespace

CommitTagView::CommitTagView(QWidget* parent)
    : NibLoadedView(parent)
{
    Q_UNUSED(interfaceFileAdded);
    // Within this constructor the virtual call reaches the override below; from the base
    // constructor it would not.
    loadContentView();
}

void CommitTagView::loadContentView()
{
    NibLoadedView::loadContentView();
    // The tag sits 2 points lower than the row's top; the other edges stay flush.
    QMargins insets = contentInsets();
    insets.setTop(2);
    setContentInsets(insets);
}
