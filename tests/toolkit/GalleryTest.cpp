/*
 * Builds each control from a table of makers, grabs it in a frame of its own, saves the picture
 * and finally stacks the pictures on one sheet; a second test saves an error alert with its
 * details open. The fixture's parameter picks the palette, which is installed before a widget is
 * made and taken back afterwards. The checks cover only that windows appear, that grabs are not
 * empty and that files are written; how the controls look is left to the eye.
 */
#include "toolkit/AlertDialog.h"
#include "toolkit/AutomaticHeightTextField.h"
#include "toolkit/AutomaticHeightTextView.h"
#include "toolkit/BadgeView.h"
#include "toolkit/CommitTagView.h"
#include "toolkit/ContrastingCheckbox.h"
#include "toolkit/FlatButton.h"
#include "toolkit/IncreasedBackgroundContrastView.h"
#include "toolkit/LinkButton.h"
#include "toolkit/SegmentedControlToolbarItemGroup.h"
#include "toolkit/TintedButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

// Draws every control offscreen in the light and the dark palette and writes the pictures to
// <build>/tests/toolkit/gallery, for a person to look at.

namespace {

// Starts from the style's own palette and overrides only the active and inactive groups, so
// disabled controls keep the standard colours. Both groups are set because a window may be grabbed
// without having become the active one.
QPalette darkPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    const auto set = [&](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    };
    set(QPalette::Window, QColor(46, 46, 48));
    set(QPalette::WindowText, QColor(228, 228, 230));
    set(QPalette::Base, QColor(30, 30, 32));
    set(QPalette::AlternateBase, QColor(40, 40, 42));
    set(QPalette::Text, QColor(228, 228, 230));
    set(QPalette::Button, QColor(64, 64, 66));
    set(QPalette::ButtonText, QColor(228, 228, 230));
    set(QPalette::Highlight, QColor(10, 95, 200));
    set(QPalette::HighlightedText, Qt::white);
    set(QPalette::Link, QColor(90, 170, 255));
    set(QPalette::Light, QColor(90, 90, 92));
    set(QPalette::Mid, QColor(55, 55, 57));
    set(QPalette::Dark, QColor(25, 25, 27));
    return palette;
}

QIcon sampleIcon()
{
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined content, so it is cleared before the circle is drawn. The circle
    // is 24 wide, which leaves a margin of 4 on each side of the 32.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(240, 120, 40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 24, 24);
    return QIcon(pixmap);
}

using Maker = std::function<QWidget*(QWidget* frame)>;

// The name becomes part of the picture's file name, so it has to be unique in the table and fit
// for a path. The maker returns one control, which the test then adds to the frame's layout; the
// frame owns it from there and deletes it when it goes out of scope.
struct GalleryItem {
    const char* name;
    Maker make;
};

const std::vector<GalleryItem> galleryItems = {
    {"TintedButton",
     [](QWidget* frame) {
         auto* button = new TintedButton(frame);
         button->setText(QStringLiteral("Accent tint"));
         return button;
     }},
    {"TintedButtonCustom",
     [](QWidget* frame) {
         auto* button = new TintedButton(frame);
         button->setText(QStringLiteral("Custom tint"));
         button->setTint(TintedButton::Custom{QColor(30, 170, 90)});
         return button;
     }},
    {"BadgeCount",
     [](QWidget* frame) {
         auto* badge = new BadgeView(frame);
         badge->setText(QStringLiteral("12"));
         return badge;
     }},
    {"BadgeConflict",
     [](QWidget* frame) {
         auto* badge = new BadgeView(frame);
         badge->setText(QStringLiteral("conflict"));
         badge->setTint(TintedButton::Custom{QColor(230, 180, 0)});
         return badge;
     }},
    {"FlatButton",
     [](QWidget* frame) {
         auto* button = new FlatButton(frame);
         button->setTitle(QStringLiteral("Open Example Repository"));
         button->setImage(sampleIcon());
         return button;
     }},
    {"FlatButtonEmphasized",
     [](QWidget* frame) {
         auto* button = new FlatButton(frame);
         button->setTitle(QStringLiteral("Open Example Repository"));
         button->setImage(sampleIcon());
         button->setEmphasized(true);
         return button;
     }},
    {"LinkButton",
     [](QWidget* frame) {
         return new LinkButton(QStringLiteral("SSH authentication help ⏵"), QUrl(QStringLiteral("https://example.org")),
                               frame);
     }},
    {"ContrastingCheckbox",
     [](QWidget* frame) {
         auto* checkbox = new ContrastingCheckbox(QStringLiteral("Staged"), frame);
         checkbox->setChecked(true);
         return checkbox;
     }},
    {"ContrastingCheckboxSelectedRow",
     [](QWidget* frame) {
         // The frame fills its own background, so this role paints it as a selected row. The
         // checkbox is told separately, with setEmphasizedBackground().
         frame->setBackgroundRole(QPalette::Highlight);
         auto* checkbox = new ContrastingCheckbox(QStringLiteral("Staged"), frame);
         checkbox->setChecked(true);
         checkbox->setEmphasizedBackground(true);
         return checkbox;
     }},
    {"ContrastingCheckboxMixedSelectedRow",
     [](QWidget* frame) {
         frame->setBackgroundRole(QPalette::Highlight);
         auto* checkbox = new ContrastingCheckbox(QStringLiteral("Partly staged"), frame);
         checkbox->setTristate(true);
         checkbox->setCheckState(Qt::PartiallyChecked);
         checkbox->setEmphasizedBackground(true);
         return checkbox;
     }},
    {"SegmentedControlToolbarItemGroup",
     [](QWidget* frame) {
         auto* toolbar = new QToolBar(frame);
         // One segment gets an image and the other none, so both kinds show side by side.
         auto* group = new SegmentedControlToolbarItemGroup(
             QStringLiteral("pullPush"),
             {{QStringLiteral("pull"), QStringLiteral("pullBranch"), QStringLiteral("Pull"), sampleIcon()},
              {QStringLiteral("push"), QStringLiteral("pushBranch"), QStringLiteral("Push"), std::nullopt}},
             toolbar);
         toolbar->addAction(group);
         return toolbar;
     }},
    {"CommitTagView",
     [](QWidget* frame) {
         auto* tag = new CommitTagView(frame);
         tag->titleField()->setText(QStringLiteral("v1.2.0"));
         return tag;
     }},
    {"IncreasedBackgroundContrastView",
     [](QWidget* frame) {
         // On a selected row, whose content takes the highlighted text's colour.
         frame->setBackgroundRole(QPalette::Highlight);
         auto* view = new IncreasedBackgroundContrastView(frame);
         auto* layout = new QHBoxLayout(view);
         layout->addWidget(new QLabel(QStringLiteral("Content set off from the background"), view));
         return view;
     }},
    {"AutomaticHeightTextView",
     [](QWidget* frame) {
         auto* view = new AutomaticHeightTextView(frame);
         view->setPlainText(QStringLiteral("A text view whose height follows its wrapped text: this line is long "
                                           "enough to wrap at the gallery's width.\nA second paragraph."));
         // The fixed width makes the long line wrap, and the height is left for the view to work
         // out.
         view->setFixedWidth(260);
         return view;
     }},
    {"AutomaticHeightTextField",
     [](QWidget* frame) {
         auto* field = new AutomaticHeightTextField(frame);
         field->setText(QStringLiteral("Fix the wrapping of long commit titles in the editor's metadata pane"));
         // Holds the field narrow, so that a title this long has to wrap and the picture shows how
         // the height follows.
         field->setFixedWidth(260);
         return field;
     }},
};

// A true parameter means dark. The palette belongs to the whole application, so a test that left
// it changed would colour the tests after it.
class Gallery : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_previous = QApplication::palette();
        QApplication::setPalette(GetParam() ? darkPalette() : QApplication::style()->standardPalette());
        // Delivers the posted palette events now, so that none is still waiting when the first
        // control is made.
        QCoreApplication::sendPostedEvents();
        m_folder = QStringLiteral(QT_TESTCASE_BUILDDIR "/gallery");
        QDir().mkpath(m_folder);
    }
    void TearDown() override
    {
        QApplication::setPalette(m_previous);
        QCoreApplication::sendPostedEvents();
    }

    // The palette is part of the name, so the two runs do not overwrite each other: BadgeCount
    // gives BadgeCount-light.png and BadgeCount-dark.png.
    QString pathFor(const QString& name) const
    {
        return m_folder + u'/' + name + (GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
    }

private:
    QPalette m_previous;
    QString m_folder;
};

}  // namespace

TEST_P(Gallery, DrawsEveryControl)
{
    QList<QImage> images;
    for (const GalleryItem& item : galleryItems) {
        QWidget frame;
        // Makes the frame paint in its background role, which some makers set to the highlight
        // colour.
        frame.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&frame);
        layout->setContentsMargins(12, 12, 12, 12);
        QWidget* control = item.make(&frame);
        layout->addWidget(control);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame)) << item.name;
        // Done only once the window is on screen: the frame is fitted to its control, and the
        // events that follow let the layout settle before the grab.
        frame.adjustSize();
        QApplication::processEvents();

        const QImage image = frame.grab().toImage();
        ASSERT_FALSE(image.isNull()) << item.name;
        const QString path = pathFor(QString::fromLatin1(item.name));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        images.append(image);
    }

    // All of them on one sheet, one under the other.
    int width = 0, height = 0;
    // The sheet is as wide as the widest picture and as high as all of them together: 100 x 40 and
    // 280 x 60 give 280 x 100.
    for (const QImage& image : images) {
        width = std::max(width, image.width());
        height += image.height();
    }
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::gray);
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage& image : images) {
        painter.drawImage(0, y, image);
        y += image.height();
    }
    // Ends the painting before the image is saved; left alone, the painter would stay active on
    // the sheet until the end of the function.
    painter.end();
    EXPECT_TRUE(sheet.save(pathFor(QStringLiteral("AllControls"))));
}

TEST_P(Gallery, DrawsTheErrorAlertWithItsDetailsOpen)
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.messageText = QStringLiteral("Couldn't perform action.");
    alert.informativeText = QStringLiteral("Restore the previous state to continue.");
    alert.details = QStringLiteral("Failed to write the working directory.\n\nYour changes are kept in the recovery "
                                   "journal.");
    alert.buttonTitles = {QStringLiteral("Restore")};
    AlertDialog dialog(alert);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The events after the click let the dialog lay itself out with the opened details before it
    // is grabbed.
    dialog.detailsDisclosure()->click();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().toImage().save(pathFor(QStringLiteral("ErrorAlert"))));
}

// Every test of the fixture runs twice, as Light for false and Dark for true.
INSTANTIATE_TEST_SUITE_P(Palettes, Gallery, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Dark" : "Light"); });
